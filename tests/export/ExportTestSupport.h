#pragma once
// Helpers shared by the export tests: temporary folders, whole-file reads, external
// tools (ffprobe, ffmpeg, mkcard), H.264 access units, a disk that fills up, and an
// AVI reader that walks a written file by its index.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "export/FileSystem.h"

namespace exporttest {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return m_path; }
  fs::path operator/(const std::string& name) const { return m_path / name; }

 private:
  fs::path m_path;
};

std::vector<uint8_t> ReadBytes(const fs::path& file);
void WriteText(const fs::path& file, const std::string& text);
std::vector<std::string> ListFolder(const fs::path& folder);  // sorted file names

struct CommandResult {
  int status = -1;     // exit status, -1 when it did not exit normally
  std::string output;  // standard output
  std::string errors;  // standard error
};
// Runs argv without a shell; optional extra environment as NAME=VALUE.
CommandResult Run(const std::vector<std::string>& argv,
                  const std::vector<std::string>& environment = {});

// A program started like Run and left running: its output can be read and it can be
// signalled while it runs. A program still running at destruction is killed.
class BackgroundCommand {
 public:
  BackgroundCommand(const std::vector<std::string>& argv,
                    const std::vector<std::string>& environment = {});
  ~BackgroundCommand();
  BackgroundCommand(const BackgroundCommand&) = delete;
  BackgroundCommand& operator=(const BackgroundCommand&) = delete;

  std::string Output() const;  // standard output so far
  std::string Errors() const;  // standard error so far
  void Signal(int signal);
  CommandResult Wait();        // until the program ends; once

 private:
  TempDir m_scratch;
  std::string m_outPath;
  std::string m_errPath;
  pid_t m_pid = -1;
  std::string m_startError;
};

// Polls `condition` until it holds; false when it still does not after `maxSeconds`
// (a bound against a hung test, not a measure of speed).
bool WaitUntil(const std::function<bool()>& condition, int maxSeconds = 300);

// Little-endian reads from a byte vector.
uint32_t U32At(const std::vector<uint8_t>& bytes, size_t at);
uint16_t U16At(const std::vector<uint8_t>& bytes, size_t at);
std::string FourccAt(const std::vector<uint8_t>& bytes, size_t at);

// One chunk of an AVI file, found through its idx1 entry.
struct AviChunk {
  std::string id;      // "00dc", "01wb", "02tx"
  uint32_t flags = 0;  // index flags
  std::vector<uint8_t> payload;
};
// The chunks of a file written by the writer, in index order; checks that each index
// entry points at a chunk with the same id. Fails the current test on a bad layout.
std::vector<AviChunk> ReadAviChunks(const fs::path& file);

// The access units of an H.264 Annex B stream as x264 writes it (one slice per frame).
std::vector<std::vector<uint8_t>> SplitAccessUnits(const std::vector<uint8_t>& stream);

// ffprobe's view of one stream: codec, picture size or sample rate and channels.
struct ProbedStream {
  std::string codecType;
  std::string codecName;
  int width = 0;
  int height = 0;
  int sampleRate = 0;
  int channels = 0;
  long packets = -1;
};
std::vector<ProbedStream> Probe(const fs::path& file);
// `ffmpeg -v error -i F -f null -`: the error output (empty when the file decodes).
std::string DecodeErrors(const fs::path& file);
// Number of decoded video frames.
long DecodedVideoFrames(const fs::path& file);

// A disk that holds a fixed number of bytes, shared by every file opened on it:
// writes beyond it come back short, as on a full disk.
struct DiskBudget {
  int64_t remaining;
};
class LimitedFile : public VFileSystem {
 public:
  explicit LimitedFile(std::shared_ptr<DiskBudget> budget);
  ~LimitedFile() override;
  bool Open(const char* path, const char* mode) override;
  int32_t Write(const void* data, int32_t count) override;
  bool Close() override;
  int32_t Seek(int32_t offset, int origin) override;
  bool IsOpen() const override { return m_inner.IsOpen(); }

 private:
  std::shared_ptr<DiskBudget> m_budget;
  CFSNormal m_inner{false};
  bool m_shortWrite = false;
};

// An action run once in the middle of an export: the first time the output files whose
// path contains `pathPart` have had more than `afterBytes` written to them (to pull the
// card or stop the export mid-recording). The action runs on the job's thread.
struct WriteTrigger {
  std::string pathPart;
  int64_t afterBytes = 0;
  std::function<void()> action;
  int64_t written = 0;             // job's thread only
  std::atomic<bool> fired{false};  // set by the job's thread, read by the test
};
class TriggeringFile : public CFSNormal {
 public:
  explicit TriggeringFile(std::shared_ptr<WriteTrigger> trigger);
  bool Open(const char* path, const char* mode) override;
  int32_t Write(const void* data, int32_t count) override;

 private:
  std::shared_ptr<WriteTrigger> m_trigger;
  bool m_watched = false;
};

// Builds a card image with mkcard from manifest text; fails the test when mkcard does.
fs::path BuildCard(const TempDir& dir, const std::string& manifest, const std::string& name = "card.img");
fs::path BinDir();
fs::path TestDataDir();

}  // namespace exporttest
