#pragma once
// Helpers shared by the export tests: H.264 access units, a disk that fills up, and an
// AVI reader that walks a written file by its index. Temporary folders, files, child
// processes, card images and ffprobe come from tests/support.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "device/RuvLib.h"
#include "export/FileSystem.h"
#include "tests/support/CardImages.h"
#include "tests/support/Files.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

namespace exporttest {

namespace fs = std::filesystem;
using namespace testsupport;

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
