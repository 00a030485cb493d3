#include "ExportTestSupport.h"

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include <gtest/gtest.h>

#include "common/LittleEndian.h"
#include "tests/support/BuildFolders.h"
#include "tests/support/CardImages.h"
#include "tests/support/Files.h"

namespace exporttest {

namespace {

// The little-endian T at `at`; throws std::out_of_range past the end, as vector::at does.
template <typename T>
T ValueAt(const std::vector<uint8_t>& b, size_t at) {
  if (at > b.size() || b.size() - at < sizeof(T)) throw std::out_of_range("read past the end of the file");
  return ReadLittleEndian<T>(b.data() + at);
}

}  // namespace

RecordingResult ConvertOne(CRuvLib& lib, CAVIWriter& front, CAVIWriter& rear,
                           const fs::path& folder, const std::string& name) {
  AviCameraSink frontSink(front), rearSink(rear);
  const std::optional<RecordingCategory> category = CategoryOfName(name);
  EXPECT_TRUE(category.has_value()) << name << " names no category";
  const std::vector<RecordingResult> results =
      ConvertRun(lib, {&frontSink, &rearSink}, ExportFormat::Avi, folder,
                 {RunRecording{name, category.value_or(RecordingCategory::Event)}});
  EXPECT_EQ(results.size(), 1u);
  return results.empty() ? RecordingResult{} : results.front();
}

std::vector<std::string> NamesNotSaved(const ExportReport& report) {
  std::vector<std::string> names;
  for (const RecordingResult& r : report.recordings) {
    if (r.outcome != RecordingOutcome::Saved) names.push_back(r.name);
  }
  return names;
}

uint32_t U32At(const std::vector<uint8_t>& b, size_t at) { return ValueAt<uint32_t>(b, at); }

uint16_t U16At(const std::vector<uint8_t>& b, size_t at) { return ValueAt<uint16_t>(b, at); }

std::string FourccAt(const std::vector<uint8_t>& b, size_t at) {
  if (at + 4 > b.size()) return "";
  return std::string(reinterpret_cast<const char*>(&b[at]), 4);
}

std::vector<AviChunk> ReadAviChunks(const fs::path& file) {
  std::vector<AviChunk> chunks;
  const std::vector<uint8_t> b = testsupport::ReadBytes(file);
  if (b.size() < 416 || FourccAt(b, 0) != "RIFF" || FourccAt(b, 404) != "movi") {
    ADD_FAILURE() << file << " is no AVI file of the writer's layout";
    return chunks;
  }
  const size_t indexAt = 8 + size_t{U32At(b, 400)} + 396;  // after the movi list
  if (FourccAt(b, indexAt) != "idx1") {
    ADD_FAILURE() << file << ": no idx1 after the movi list";
    return chunks;
  }
  const uint32_t entries = U32At(b, indexAt + 4) / 16;
  for (uint32_t i = 0; i < entries; ++i) {
    const size_t e = indexAt + 8 + size_t{i} * 16;
    AviChunk chunk;
    chunk.id = FourccAt(b, e);
    chunk.flags = U32At(b, e + 4);
    const size_t at = 404 + size_t{U32At(b, e + 8)};
    const uint32_t padded = U32At(b, e + 12);
    if (FourccAt(b, at) != chunk.id || at + 8 + padded > indexAt) {
      ADD_FAILURE() << file << ": index entry " << i << " points at no " << chunk.id << " chunk";
      return chunks;
    }
    const uint32_t length = U32At(b, at + 4);
    if ((length + 1) / 2 * 2 != padded) {
      ADD_FAILURE() << file << ": chunk " << i << " length " << length << " vs index " << padded;
    }
    chunk.payload.assign(b.begin() + static_cast<long>(at + 8),
                         b.begin() + static_cast<long>(at + 8 + length));
    chunks.push_back(std::move(chunk));
  }
  return chunks;
}

namespace {

struct Nal {
  size_t start;  // position of the start code
  int type;
};

std::vector<Nal> FindNals(const std::vector<uint8_t>& s) {
  std::vector<Nal> nals;
  for (size_t i = 0; i + 3 < s.size(); ++i) {
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
      const size_t start = (i > 0 && s[i - 1] == 0) ? i - 1 : i;
      nals.push_back({start, s[i + 3] & 0x1f});
      i += 2;
    }
  }
  return nals;
}

}  // namespace

std::vector<std::vector<uint8_t>> SplitAccessUnits(const std::vector<uint8_t>& s) {
  std::vector<std::vector<uint8_t>> units;
  const std::vector<Nal> nals = FindNals(s);
  size_t unitStart = 0;
  bool unitHasSlice = false;
  for (size_t n = 0; n < nals.size(); ++n) {
    const int type = nals[n].type;
    const bool isSlice = type == 1 || type == 5;
    const bool beginsUnit = type == 7 || type == 8 || type == 6 || type == 9 || isSlice;
    if (unitHasSlice && beginsUnit && n > 0) {
      units.emplace_back(s.begin() + static_cast<long>(unitStart),
                         s.begin() + static_cast<long>(nals[n].start));
      unitStart = nals[n].start;
      unitHasSlice = false;
    }
    unitHasSlice = unitHasSlice || isSlice;
  }
  if (unitStart < s.size() && !nals.empty()) {
    units.emplace_back(s.begin() + static_cast<long>(unitStart), s.end());
  }
  return units;
}

LimitedFile::LimitedFile(std::shared_ptr<DiskBudget> budget) : m_budget(std::move(budget)) {}

LimitedFile::~LimitedFile() = default;

bool LimitedFile::Open(const char* path, const char* mode) {
  m_shortWrite = false;
  return m_inner.Open(path, mode);
}

int32_t LimitedFile::Write(const void* data, int32_t count) {
  if (count <= 0) return 0;
  const int32_t allowed =
      static_cast<int32_t>(std::min<int64_t>(count, std::max<int64_t>(m_budget->remaining, 0)));
  const int32_t written = allowed > 0 ? m_inner.Write(data, allowed) : 0;
  m_budget->remaining -= written;
  if (written < count) {
    m_shortWrite = true;
    errno = ENOSPC;
  }
  return written;
}

// A full disk also makes the final flush fail.
bool LimitedFile::Close() {
  const bool closed = m_inner.Close();
  if (m_shortWrite) errno = ENOSPC;
  return closed && !m_shortWrite;
}

int32_t LimitedFile::Seek(int32_t offset, int origin) { return m_inner.Seek(offset, origin); }

TriggeringFile::TriggeringFile(std::shared_ptr<WriteTrigger> trigger)
    : CFSNormal(false), m_trigger(std::move(trigger)) {}

bool TriggeringFile::Open(const char* path, const char* mode) {
  m_watched = std::string(path).find(m_trigger->pathPart) != std::string::npos;
  return CFSNormal::Open(path, mode);
}

int32_t TriggeringFile::Write(const void* data, int32_t count) {
  if (m_watched && !m_trigger->fired.load()) {
    m_trigger->written += count;
    if (m_trigger->written > m_trigger->afterBytes) {
      m_trigger->fired.store(true);
      m_trigger->action();
    }
  }
  return CFSNormal::Write(data, count);
}

void StandInCardTest::UseCard(const std::string& manifest) {
  UseCardImage(testsupport::MakeCard(m_dir.Path(), manifest, m_card.filename().string()));
}

void StandInCardTest::UseCardImage(const fs::path& image) {
  // The library reads the variable, and the image, at each call: a new image is a new card.
  m_cardEnv.Set(image.string());
  if (m_lib.IsBound()) return;
  ASSERT_EQ(m_lib.Load(testsupport::BinDir().string()), 1) << m_lib.LastError();
}

}  // namespace exporttest
