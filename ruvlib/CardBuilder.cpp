#include "ruvlib/CardBuilder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>

#include "device/FileInfoRecord.h"
#include "ruvlib/H264AccessUnits.h"

namespace card {
namespace {

// Four blocks of 2000 samples make 8000 samples a second; this and kAudioBlocksPerSecond must
// change together, or sound drifts against the pictures in the merge.
constexpr size_t kAudioBlockBytes = 4000;  // 2000 samples of s16le mono
constexpr uint32_t kAudioBlocksPerSecond = 4;
constexpr uint8_t kOpeningFlag = 1;  // the flag of a video frame that begins with an SPS

// The units are offsets and lengths into `bytes`, not copies.
struct LoadedFile {
  std::vector<uint8_t> bytes;
  std::vector<AccessUnit> units;  // for video files
};

// Reads each path once, however many recordings use it. A std::map leaves its entries in place as
// others are added, so the references and payload pointers handed out last as long as the cache.
class MediaCache {
 public:
  const LoadedFile& Video(const std::string& path, int line) {
    auto& f = Load(path, line);
    // Split at the first use as video, so a file used only as sound needs no start code.
    if (!f.split) {
      f.file.units = SplitAccessUnits(f.file.bytes.data(), f.file.bytes.size());
      if (f.file.units.empty()) throw ManifestError(line, path + ": no H.264 start code found");
      f.split = true;
    }
    return f.file;
  }
  const LoadedFile& Audio(const std::string& path, int line) { return Load(path, line).file; }

 private:
  struct Entry {
    LoadedFile file;
    bool split = false;
  };
  Entry& Load(const std::string& path, int line) {
    auto it = m_files.find(path);
    if (it != m_files.end()) return it->second;
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ManifestError(line, "cannot open " + path + ": " + std::strerror(errno));
    Entry e;
    e.file.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) throw ManifestError(line, "cannot read " + path);
    return m_files.emplace(path, std::move(e)).first->second;
  }
  std::map<std::string, Entry> m_files;
};

// A frame as laid out in the image: header plus a view of its payload.
struct PlannedFrame {
  // The pointer is borrowed; `header.payloadLength` says how many bytes it covers.
  FrameHeader header;
  const uint8_t* payload = nullptr;
  std::optional<uint32_t> value;  // given in the manifest
};

// Media streams merged by presentation time (front, rear, audio on ties).
void AddMediaFrames(const MediaFrames& m, const RecordingSpec& r, MediaCache& cache,
                    std::vector<PlannedFrame>& out) {
  // Unit n of a stream is due at n / perSecond, counted from 0 for each media source.
  struct Stream {
    const uint8_t* bytes = nullptr;
    std::vector<AccessUnit> units;  // video units, or audio blocks
    uint64_t perSecond = 1;         // units per second
    uint8_t channel = 0;
    uint8_t kind = 0;
    size_t next = 0;
  };
  std::vector<Stream> streams;
  auto addVideo = [&](const std::string& path, int camera) {
    if (path.empty()) return;
    // The rate places the frames in time, so a stream without one cannot be merged.
    if (r.fps[camera] == 0) {
      throw ManifestError(m.line,
                          std::string(camera == ruv::kChannelFront ? "front" : "rear") +
                              " video needs its frame rate (an 'fps' line with a non-zero value)");
    }
    const LoadedFile& f = cache.Video(path, m.line);
    // Copies the units, so cutting them to `maxSeconds` below leaves the cached list whole for
    // other recordings.
    Stream s{f.bytes.data(),  f.units, r.fps[camera], static_cast<uint8_t>(camera),
             ruv::kKindVideo, 0};
    streams.push_back(std::move(s));
  };
  addVideo(m.front, ruv::kChannelFront);
  addVideo(m.rear, ruv::kChannelRear);
  if (!m.audio.empty()) {
    const LoadedFile& f = cache.Audio(m.audio, m.line);
    Stream s{f.bytes.data(), {}, kAudioBlocksPerSecond, m.audioChannel, ruv::kKindAudio, 0};
    // The last block may be short: 9000 bytes give 4000, 4000 and 1000. An empty file gives none.
    for (size_t at = 0; at < f.bytes.size(); at += kAudioBlockBytes) {
      s.units.push_back(AccessUnit{at, std::min(kAudioBlockBytes, f.bytes.size() - at), false});
    }
    streams.push_back(std::move(s));
  }
  if (m.maxSeconds) {
    for (Stream& s : streams) {
      // A limit of 2 s keeps 60 units of a 30 fps camera and 8 sound blocks.
      const uint64_t keep = static_cast<uint64_t>(*m.maxSeconds) * s.perSecond;
      if (s.units.size() > keep) s.units.resize(static_cast<size_t>(keep));
    }
  }

  // Each round takes the unit due first. Beside a 30 fps front camera, sound block 1 (0.25 s)
  // follows frame 7, as 1 * 30 < 7 * 4 fails, and precedes frame 8, as 30 < 32 holds. The strict
  // comparison leaves a tie with the stream added first.
  for (;;) {
    Stream* earliest = nullptr;
    for (Stream& s : streams) {
      if (s.next >= s.units.size()) continue;
      // s.next / s.perSecond < e.next / e.perSecond, without rounding.
      if (!earliest || s.next * earliest->perSecond < earliest->next * s.perSecond) earliest = &s;
    }
    if (!earliest) break;
    const AccessUnit& u = earliest->units[earliest->next++];
    PlannedFrame f;
    f.header.channel = earliest->channel;
    f.header.kind = earliest->kind;
    f.header.flag = earliest->kind == ruv::kKindVideo && u.startsWithSps ? kOpeningFlag : 0;
    f.header.payloadLength = static_cast<uint32_t>(u.length);
    f.header.declaredSize = static_cast<int32_t>(std::min<size_t>(u.length, INT32_MAX));
    f.payload = earliest->bytes + u.offset;
    out.push_back(f);
  }
}

// Sources follow one another in manifest order; only the streams inside one media source are
// interleaved.
std::vector<PlannedFrame> PlanFrames(const RecordingSpec& r, MediaCache& cache) {
  std::vector<PlannedFrame> frames;
  for (const FrameSource& source : r.sources) {
    if (source.media) {
      AddMediaFrames(*source.media, r, cache, frames);
      continue;
    }
    const ExplicitFrame& e = *source.frame;
    PlannedFrame f;
    f.header.channel = e.channel;
    f.header.kind = e.kind;
    f.header.flag = e.flag;
    f.header.payloadLength = static_cast<uint32_t>(e.payload.size());
    // A manifest may declare a size that differs from the payload; `payloadLength` keeps the real
    // one, which the writer goes by.
    f.header.declaredSize = e.declaredSize.value_or(static_cast<int32_t>(e.payload.size()));
    f.value = e.value;
    f.payload = e.payload.data();
    frames.push_back(f);
  }
  // Unless given, a frame's value is its index in the recording.
  for (size_t i = 0; i < frames.size(); ++i) {
    // Numbered after the sources are joined, and a given value does not shift the rest: the third
    // frame gets 2 even if the second was given 90.
    frames[i].header.value = frames[i].value.value_or(static_cast<uint32_t>(i));
  }
  return frames;
}

uint32_t Clamp32(uint64_t v) { return static_cast<uint32_t>(std::min<uint64_t>(v, UINT32_MAX)); }

// A value given in the manifest wins over the one computed from the frames. Frame count and region
// are left to EndRecording, which knows what was written.
RecordingEntry DescribeRecording(const RecordingSpec& r, size_t index,
                                 const std::vector<PlannedFrame>& frames) {
  uint64_t allBytes = 0;
  std::array<uint64_t, ruv::kCameraCount> videoFrames{}, videoBytes{};
  for (const PlannedFrame& f : frames) {
    allBytes += f.header.payloadLength;
    // Payloads of other kinds or channels count in the recording's size but in no camera's.
    if (f.header.kind == ruv::kKindVideo && f.header.channel < ruv::kCameraCount) {
      ++videoFrames[f.header.channel];
      videoBytes[f.header.channel] += f.header.payloadLength;
    }
  }
  RecordingEntry e;
  e.category = r.category;
  e.endResult = r.endResult;
  e.name = r.name;
  e.first = r.first;
  e.sizeBytes = r.sizeBytes.value_or(Clamp32(allBytes));
  // Whole seconds of the front camera only: 95 frames at 30 fps give 3. Without a front rate it is
  // 0, which also avoids dividing by zero.
  e.seconds = r.seconds.value_or(r.fps[0] ? static_cast<int32_t>(videoFrames[0] / r.fps[0]) : 0);

  FileInfoRecord info;
  std::copy(r.name.begin(), r.name.end(), info.bytes.begin());  // the name leads the record
  // Adding the index gives recordings without a start parameter of their own different defaults.
  info.setStartParam(r.startParam.value_or(static_cast<uint32_t>(kFirstStartParam + index)));
  for (int c = 0; c < ruv::kCameraCount; ++c) {
    info.setFps(c, r.fps[c]);
    // The field has 16 bits, so 70000 frames are listed as 65535 rather than wrapping to 4464.
    const uint64_t count = std::min<uint64_t>(videoFrames[c], std::numeric_limits<uint16_t>::max());
    info.setCount(c, r.count[c].value_or(static_cast<uint16_t>(count)));
    info.setSizeBytes(c, r.cameraBytes[c].value_or(Clamp32(videoBytes[c])));
    info.setWidth(c, r.width[c]);
    info.setHeight(c, r.height[c]);
  }
  info.setGSensor(r.gSensor);
  e.fileInfo = info.bytes;
  return e;
}

}  // namespace

// When anything throws before Finish has taken over the file, the writer's destructor removes the
// partial one, and `outPath` is not touched.
void BuildCardImage(const CardManifest& manifest, const std::string& outPath) {
  std::string error;
  CardImageWriter writer;
  if (!writer.Open(outPath, &error)) throw ManifestError(0, error);
  writer.SetHeader(manifest.header);
  // Outside the loop, so that recordings naming the same media share one load.
  MediaCache cache;
  for (size_t i = 0; i < manifest.recordings.size(); ++i) {
    const RecordingSpec& r = manifest.recordings[i];
    const std::vector<PlannedFrame> frames = PlanFrames(r, cache);
    if (!writer.BeginRecording(&error)) throw ManifestError(r.line, error);
    for (const PlannedFrame& f : frames) {
      if (!writer.AddFrame(f.header, f.payload, &error)) throw ManifestError(r.line, error);
    }
    // Comes after the frames, because the writer measures the region by what has been written
    // since BeginRecording.
    if (!writer.EndRecording(DescribeRecording(r, i, frames), &error))
      throw ManifestError(r.line, error);
  }
  if (!writer.Finish(&error)) throw ManifestError(0, error);
}

}  // namespace card
