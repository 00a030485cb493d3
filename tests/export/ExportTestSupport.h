#pragma once
// What the export tests share, and only they: an AVI reader that walks a written file
// by its index, H.264 access units, files that act in the middle of an export, and a
// test over one card of the stand-in library. Temporary folders, files, child
// processes, card images, ffprobe and a disk that fills up come from tests/support,
// which the tests include themselves.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "device/RuvBinding.h"
#include "export/AviWriter.h"
#include "export/ExportJob.h"
#include "export/FileSystem.h"
#include "export/RunConverter.h"
#include "tests/support/FakeFiles.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

namespace exporttest {

namespace fs = std::filesystem;

// One recording (a run of one, its name accepted by the job's checks) converted into
// AVI files of `folder` through the two writers, as the export job converts it.
RecordingResult ConvertOne(CRuvLib& lib, CAVIWriter& front, CAVIWriter& rear,
                           const fs::path& folder, const std::string& name);

// The listed name of every recording of `report` that was not saved, in job order.
std::vector<std::string> NamesNotSaved(const ExportReport& report);

// The settings of an export of `format` into `folder`, joined or not.
ExportSettings Settings(const fs::path& folder, ExportFormat format = ExportFormat::Avi,
                        bool join = false);

// Exports `recordings` as `settings` say, the files written through `makeFile`.
ExportReport Export(CRuvLib& lib, const std::vector<ListedRecording>& recordings,
                    const ExportSettings& settings, ExportProgress& progress,
                    FileFactory makeFile = {});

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

// A payload that starts like an H.264 access unit; byte 4 decides the AVI writer's
// key-frame rule.
std::vector<uint8_t> VideoPayload(uint8_t nalHeader, size_t size);

// The access units of an H.264 Annex B stream as x264 writes it (one slice per frame).
std::vector<std::vector<uint8_t>> SplitAccessUnits(const std::vector<uint8_t>& stream);

// A disk that fills up, for the AVI and the MP4 tests alike.
using testsupport::DiskBudget;
using testsupport::FullBehindBufferFile;
using testsupport::LimitedFile;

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
  bool Open(const fs::path& path, const char* mode) override;
  int64_t Write(const void* data, int64_t count) override;

 private:
  std::shared_ptr<WriteTrigger> m_trigger;
  bool m_watched = false;
};

// A test over one card image served by the stand-in library from the build's bin
// folder. RUVLIB_CARD names the image for the test's whole run and is restored after.
class StandInCardTest : public testing::Test {
 protected:
  // Builds the card from manifest text and binds the library to it (again: a new card).
  void UseCard(const std::string& manifest);
  // Makes `image` the card and binds the library to it (again: a new card).
  void UseCardImage(const fs::path& image);

  testsupport::TempDir m_dir;
  fs::path m_card = m_dir / "card.img";
  testsupport::ScopedEnv m_cardEnv{"RUVLIB_CARD", m_card.string()};
  CRuvLib m_lib;
};

}  // namespace exporttest
