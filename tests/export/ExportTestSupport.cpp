#include "ExportTestSupport.h"

#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>

#include <stdexcept>

#include "common/H264.h"
#include "common/LittleEndian.h"
#include "export/AviCameraSink.h"
#include "tests/support/BuildFolders.h"
#include "tests/support/CardImages.h"
#include "tests/support/Files.h"

namespace exporttest {

namespace {

// The little-endian T at `at`; throws std::out_of_range past the end, as vector::at does.
template <typename T>
T ValueAt(const std::vector<uint8_t>& b, size_t at) {
  // The first comparison keeps the subtraction from wrapping around when `at` lies past the end.
  if (at > b.size() || b.size() - at < sizeof(T))
    throw std::out_of_range("read past the end of the file");
  return ReadLittleEndian<T>(b.data() + at);
}

}  // namespace

RecordingResult ConvertOne(CRuvLib& lib, CAVIWriter& front, CAVIWriter& rear,
                           const fs::path& folder, const std::string& name) {
  AviCameraSink frontSink(front), rearSink(rear);
  const std::optional<RecordingCategory> category = CategoryOfName(name);
  // A non-fatal check, as the function must return a result: a name without a category fails the
  // test but is still converted, as an event.
  EXPECT_TRUE(category.has_value()) << name << " names no category";
  const std::vector<RecordingResult> results =
      ConvertRun(lib, {&frontSink, &rearSink}, ExportFormat::Avi, folder,
                 {RunRecording{name, category.value_or(RecordingCategory::Event)}});
  EXPECT_EQ(results.size(), 1u);
  return results.empty() ? RecordingResult{} : results.front();
}

// An Annex B start code, the NAL header and 0xAB filler; a size below 5 cuts the start short, so 3
// gives just 00 00 00.
std::vector<uint8_t> VideoPayload(uint8_t nalHeader, size_t size) {
  std::vector<uint8_t> p(size, 0xAB);
  const uint8_t start[] = {0, 0, 0, 1, nalHeader};
  std::memcpy(p.data(), start, std::min(size, sizeof start));
  return p;
}

ExportSettings Settings(const fs::path& folder, ExportFormat format, bool join) {
  ExportSettings settings;
  settings.folder = folder;
  settings.format = format;
  settings.join = join;
  return settings;
}

// Each call makes its own job, so no writer state passes from one call to the next.
ExportReport Export(CRuvLib& lib, const std::vector<ListedRecording>& recordings,
                    const ExportSettings& settings, ExportProgress& progress,
                    FileFactory makeFile) {
  ExportJob job(lib, std::move(makeFile));
  return job.Run(ExportRequest{recordings, settings}, progress);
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

// Gives an empty string past the end where U32At throws, so a comparison with an expected code
// just fails.
std::string FourccAt(const std::vector<uint8_t>& b, size_t at) {
  if (at + 4 > b.size()) return "";
  return std::string(reinterpret_cast<const char*>(&b[at]), 4);
}

std::vector<AviChunk> ReadAviChunks(const fs::path& file) {
  std::vector<AviChunk> chunks;
  const std::vector<uint8_t> b = testsupport::ReadBytes(file);
  // The fixed header ends with "movi" at 404 to 407; 416 leaves room for the 8-byte head of an
  // index after an empty list.
  if (b.size() < 416 || FourccAt(b, 0) != "RIFF" || FourccAt(b, 404) != "movi") {
    ADD_FAILURE() << file << " is no AVI file of the writer's layout";
    return chunks;
  }
  // The list size counts from "movi": a size of 4, an empty list, puts the index at 8 + 4 + 396 =
  // 408.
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
    // Index offsets also count from "movi", so the first chunk has offset 4 and lies at 408.
    const size_t at = 404 + size_t{U32At(b, e + 8)};
    const uint32_t padded = U32At(b, e + 12);
    if (FourccAt(b, at) != chunk.id || at + 8 + padded > indexAt) {
      ADD_FAILURE() << file << ": index entry " << i << " points at no " << chunk.id << " chunk";
      return chunks;
    }
    const uint32_t length = U32At(b, at + 4);
    // The index holds the length rounded up to even, the chunk its true length: 7 is indexed as 8,
    // and the payload leaves the padding byte out.
    if ((length + 1) / 2 * 2 != padded) {
      ADD_FAILURE() << file << ": chunk " << i << " length " << length << " vs index " << padded;
    }
    chunk.payload.assign(b.begin() + static_cast<long>(at + 8),
                         b.begin() + static_cast<long>(at + 8 + length));
    chunks.push_back(std::move(chunk));
  }
  return chunks;
}

// Cuts a stream before the first parameter set, SEI, delimiter or slice that follows a slice. SPS,
// PPS, slice, slice gives two units: the first three NAL units, then the last slice. This holds
// for one slice per picture; a picture of several slices would be split.
std::vector<std::vector<uint8_t>> SplitAccessUnits(const std::vector<uint8_t>& s) {
  std::vector<std::vector<uint8_t>> units;
  size_t unitStart = 0;
  bool unitHasSlice = false;
  bool first = true;
  for (const h264::NalUnit& nal : h264::SplitNalUnits(s.data(), s.size())) {
    const int type = nal.type;
    if (type < 0) continue;  // a start code that ends the stream
    const bool isSlice = h264::IsSlice(type);
    const bool beginsUnit = type == h264::kNalSps || type == h264::kNalPps ||
                            type == h264::kNalSei || type == h264::kNalAud || isSlice;
    if (unitHasSlice && beginsUnit && !first) {
      units.emplace_back(s.begin() + static_cast<long>(unitStart),
                         s.begin() + static_cast<long>(nal.startCode));
      unitStart = nal.startCode;
      unitHasSlice = false;
    }
    first = false;
    unitHasSlice = unitHasSlice || isSlice;
  }
  // The last unit has no successor to close it; a stream without a typed NAL unit yields nothing.
  if (unitStart < s.size() && !first) {
    units.emplace_back(s.begin() + static_cast<long>(unitStart), s.end());
  }
  return units;
}

TriggeringFile::TriggeringFile(std::shared_ptr<WriteTrigger> trigger)
    : CFSNormal(false), m_trigger(std::move(trigger)) {}

bool TriggeringFile::Open(const fs::path& path, const char* mode) {
  // A substring match, so a temporary name built around the final one is watched too.
  m_watched = path.u8string().find(m_trigger->pathPart) != std::string::npos;
  return CFSNormal::Open(path, mode);
}

int64_t TriggeringFile::Write(const void* data, int64_t count) {
  if (m_watched && !m_trigger->fired.load()) {
    // The count lives in the shared trigger, so it adds up over all watched files that share it.
    m_trigger->written += count;
    if (m_trigger->written > m_trigger->afterBytes) {
      // Set before the action runs, so that a write caused by the action cannot fire it again. The
      // action comes before the bytes that cross the limit are written: with a limit of 20000, a
      // total of exactly 20000 does not fire.
      m_trigger->fired.store(true);
      m_trigger->action();
    }
  }
  return CFSNormal::Write(data, count);
}

void StandInCardTest::UseCard(const std::string& manifest) {
  // The image takes m_card's file name because tests damage or rename the card through that path.
  UseCardImage(testsupport::MakeCard(m_dir.Path(), manifest, m_card.filename().string()));
}

void StandInCardTest::UseCardImage(const fs::path& image) {
  // The library reads the variable, and the image, at each call: a new image is a new card.
  m_cardEnv.Set(image.string());
  // One load serves the whole test; later cards need only the variable set above.
  if (m_lib.IsBound()) return;
  ASSERT_EQ(m_lib.Load(testsupport::BinDir().string()), 1) << m_lib.LastError();
}

}  // namespace exporttest
