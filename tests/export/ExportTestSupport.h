#pragma once
// Helpers shared by the export tests: H.264 access units, a disk that fills up, and an
// AVI reader that walks a written file by its index. Temporary folders, files, child
// processes, card images and ffprobe come from tests/support.

#ifndef _WIN32
#include <sys/types.h>
#endif

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "device/RuvBinding.h"
#include "export/ExportJob.h"
#include "export/FileSystem.h"
#include "tests/support/CardImages.h"
#include "tests/support/Files.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

namespace exporttest {

namespace fs = std::filesystem;
using namespace testsupport;

#ifndef _WIN32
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
  ProcessResult Wait();        // until the program ends; once

 private:
  TempDir m_scratch;
  std::string m_outPath;
  std::string m_errPath;
  pid_t m_pid = -1;
  std::string m_startError;
};
#endif

// Runs a program with `environment` added to this process's own and waits for it.
ProcessResult Run(const std::vector<std::string>& argv,
                  const std::vector<std::string>& environment = {});

// Builds a card image with mkcard from manifest text; fails the test when mkcard does.
fs::path BuildCard(const TempDir& dir, const std::string& manifest,
                   const std::string& name = "card.img");

// The listed name of every recording of `report` that was not saved, in job order.
std::vector<std::string> NamesNotSaved(const ExportReport& report);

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


fs::path BinDir();
fs::path TestDataDir();

// A test over one card image served by the stand-in library from the build's bin
// folder. RUVLIB_CARD names the image for the test's whole run and is restored after.
class StandInCardTest : public testing::Test {
 protected:
  // Builds the card from manifest text and binds the library to it.
  void UseCard(const std::string& manifest);
  // Makes `image` the card and binds the library to it.
  void UseCardImage(const fs::path& image);

  TempDir m_dir;
  fs::path m_card = m_dir / "card.img";
  ScopedEnv m_cardEnv{"RUVLIB_CARD", m_card.string()};
  CRuvLib m_lib;
};

}  // namespace exporttest
