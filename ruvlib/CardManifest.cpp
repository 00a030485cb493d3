/*
 * Turns the text of a card manifest into a CardManifest and writes that as a card image.
 * ParseManifest splits the text into lines and tokens, and a CLineParser for the line checks its
 * values and throws CManifestError with the line number. BuildCardImage then takes the recordings
 * in order: PlanFrames lays out the frames, the writer stores them, and DescribeRecording fills in
 * from those frames what the manifest left open. Planned frames hold bare pointers into the
 * manifest and the CMediaCache, so both must outlive them. Media files are opened while building,
 * not while parsing.
 */
#include "ruvlib/CardManifest.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <sstream>

#include "device/FileInfoRecord.h"
#include "platform/LocalTime.h"
#include "ruvlib/H264AccessUnits.h"

namespace card {
namespace {

constexpr size_t kAudioBlockBytes = 4000;  // 2000 samples of s16le mono
// With 2000 samples a block, 4 blocks a second means 8000 samples a second. Changing one of the
// two constants alone shifts audio against video in the merge.
constexpr uint32_t kAudioBlocksPerSecond = 4;
constexpr uint32_t kMaxGenerated = 1000000;

// ---- Parsing helpers ----

class CLineParser {
 public:
  CLineParser(int line, std::vector<std::string> tokens) : m_line(line), m_tokens(std::move(tokens)) {}

  [[noreturn]] void Error(const std::string& message) const { throw CManifestError(m_line, message); }

  size_t Count() const { return m_tokens.size(); }
  const std::string& Token(size_t i) const { return m_tokens[i]; }

  // Counts the values after the statement word: "fps 30 15" has three tokens and passes for n = 2.
  // Arg indexes the tokens unchecked, so this has to run first.
  void ExpectArgs(size_t n) const {
    if (m_tokens.size() != n + 1) {
      Error("'" + m_tokens[0] + "' takes " + std::to_string(n) + " value(s), got " +
            std::to_string(m_tokens.size() - 1));
    }
  }

  // A decimal integer within [low, high].
  int64_t Integer(const std::string& text, const std::string& what, int64_t low, int64_t high) const {
    if (text.empty()) Error("missing value for " + what);
    // strtoll sets errno on overflow but does not clear it on success, so an old error would make
    // a good number fail.
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, 10);
    // The whole text must be one base 10 number: "010" is ten, while "0x10" stops at the x and is
    // refused.
    if (errno != 0 || *end != '\0' || end == text.c_str()) Error("bad number '" + text + "' for " + what);
    if (v < low || v > high) {
      Error(what + " " + text + " is out of range (" + std::to_string(low) + " to " +
            std::to_string(high) + ")");
    }
    return v;
  }

  // The range of T is the allowed range, so the cast loses nothing: for uint8_t 255 passes and 256
  // is an error. T must fit in int64_t; the maximum of uint64_t would turn into -1 here and refuse
  // every value.
  template <typename T>
  T Arg(size_t i, const std::string& what) const {
    return static_cast<T>(Integer(m_tokens[i], what, std::numeric_limits<T>::min(),
                                  static_cast<int64_t>(std::numeric_limits<T>::max())));
  }

  // key=value options from token `from` on; every key must be in `allowed`.
  std::map<std::string, std::string> Options(size_t from, std::initializer_list<const char*> allowed) const {
    // Callers ask count() before they use [] on the result, because [] adds an empty entry for a
    // key that was left out. For required numbers they use [] at once and let Integer report the
    // empty text.
    std::map<std::string, std::string> options;
    for (size_t i = from; i < m_tokens.size(); ++i) {
      const std::string& t = m_tokens[i];
      // The first '=' splits, so a value may hold more of them: "front=a=b" gives the value "a=b".
      const size_t eq = t.find('=');
      if (eq == std::string::npos || eq == 0) Error("expected key=value, got '" + t + "'");
      std::string key = t.substr(0, eq);
      if (std::find_if(allowed.begin(), allowed.end(), [&](const char* a) { return key == a; }) ==
          allowed.end()) {
        Error("unknown option '" + key + "' for '" + m_tokens[0] + "'");
      }
      // emplace leaves an existing entry alone and returns false, which is how a repeated key
      // shows.
      if (!options.emplace(key, t.substr(eq + 1)).second) Error("option '" + key + "' given twice");
    }
    return options;
  }

  int Line() const { return m_line; }

 private:
  int m_line;
  std::vector<std::string> m_tokens;
};

std::vector<std::string> Tokenize(const std::string& line) {
  std::vector<std::string> tokens;
  std::string current;
  // A '#' cuts the line wherever it stands, even inside a token, so a name has to spell it \x23,
  // and a space \x20. Without a '#', find returns npos and substr keeps the whole line.
  for (char c : line.substr(0, line.find('#'))) {
    // The carriage return counts as a blank so that lines ending in CR LF parse like the others.
    if (c == ' ' || c == '\t' || c == '\r') {
      if (!current.empty()) tokens.push_back(std::move(current));
      // A moved-from string has an unspecified value, so it is cleared before it collects the next
      // token.
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) tokens.push_back(std::move(current));
  return tokens;
}

// Returns -1 for anything but a hex digit; callers test for that before they combine two digits.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A name with \xNN escapes (and \\ for a backslash) as raw bytes, at most 40 of them.
std::array<char, 40> ParseName(const CLineParser& p, const std::string& text) {
  std::string bytes;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      bytes.push_back(text[i]);
    } else if (i + 1 < text.size() && text[i + 1] == '\\') {
      bytes.push_back('\\');
      ++i;
    } else if (i + 3 < text.size() && text[i + 1] == 'x' && HexDigit(text[i + 2]) >= 0 &&
               HexDigit(text[i + 3]) >= 0) {
      // "\x41" gives 4 * 16 + 1 = 65, a single byte. The 3 added to i and the loop's own step
      // together pass the four characters of the escape.
      bytes.push_back(static_cast<char>(HexDigit(text[i + 2]) * 16 + HexDigit(text[i + 3])));
      i += 3;
    } else {
      p.Error("bad escape in name '" + text + "' (use \\xNN or \\\\)");
    }
  }
  if (bytes.size() > 40) p.Error("name '" + text + "' is " + std::to_string(bytes.size()) + " bytes; at most 40");
  // Shorter names are filled up with zeros, so a NUL inside one would look like its end. A name of
  // exactly 40 bytes has no zero after it.
  if (bytes.find('\0') != std::string::npos) p.Error("name '" + text + "' holds a NUL byte");
  std::array<char, 40> name{};
  std::copy(bytes.begin(), bytes.end(), name.begin());
  return name;
}

// Two digits make a byte, high one first: "0a1f" gives 10 and 31, and empty text gives no bytes.
// Checking for an even length first keeps text[i + 1] in range.
std::vector<uint8_t> ParseHex(const CLineParser& p, const std::string& text) {
  if (text.size() % 2 != 0) p.Error("hex data '" + text + "' has an odd number of digits");
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < text.size(); i += 2) {
    int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) p.Error("bad hex data '" + text + "'");
    bytes.push_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  return bytes;
}

// Puts the folder before a relative path: "clips" and "a.h264" give "clips/a.h264". A path with a
// leading slash stays as written, as does any path when the folder is empty.
std::string ResolvePath(const std::string& base, const std::string& path) {
  if (path.empty() || path[0] == '/' || base.empty()) return path;
  return base + "/" + path;
}

ExplicitFrame ParseFrame(const CLineParser& p) {
  auto o = p.Options(1, {"ch", "kind", "flag", "data", "pad", "size", "value"});
  ExplicitFrame f;
  // ch and kind are required: when left out they read as empty text, which Integer refuses.
  // Leaving out data is allowed and gives an empty payload.
  f.channel = static_cast<uint8_t>(p.Integer(o["ch"], "ch", 0, 255));
  f.kind = static_cast<uint8_t>(p.Integer(o["kind"], "kind", 0, 255));
  f.flag = o.count("flag") ? static_cast<uint8_t>(p.Integer(o["flag"], "flag", 0, 255)) : 0;
  f.payload = ParseHex(p, o["data"]);
  if (o.count("pad")) {
    // A payload stays within what one frame region entry can describe.
    const int64_t pad = p.Integer(o["pad"], "pad", 0, 64 * 1024 * 1024);
    // The zeros go behind the data: data=0102 with pad=3 gives a payload of 5 bytes.
    f.payload.resize(f.payload.size() + static_cast<size_t>(pad), 0);
  }
  if (o.count("size")) {
    // Changes the size the header declares, not the payload, so the two may differ and the
    // declared one may even be negative.
    f.declaredSize = static_cast<int32_t>(p.Integer(o["size"], "size", INT32_MIN, INT32_MAX));
  }
  if (o.count("value")) f.value = static_cast<uint32_t>(p.Integer(o["value"], "value", 0, UINT32_MAX));
  return f;
}

MediaFrames ParseMedia(const CLineParser& p, const std::string& base) {
  auto o = p.Options(1, {"front", "rear", "audio", "max-seconds", "audio-channel"});
  MediaFrames m;
  // Kept for the build, where a file that cannot be opened is reported against this line.
  m.line = p.Line();
  if (!o.count("front")) p.Error("media needs front=FILE");
  m.front = ResolvePath(base, o["front"]);
  if (o.count("rear")) m.rear = ResolvePath(base, o["rear"]);
  if (o.count("audio")) m.audio = ResolvePath(base, o["audio"]);
  if (o.count("max-seconds")) {
    // A limit of 0 keeps no units at all, unlike leaving the option out, which sets no limit.
    m.maxSeconds = static_cast<uint32_t>(p.Integer(o["max-seconds"], "max-seconds", 0, 1000000));
  }
  if (o.count("audio-channel")) {
    m.audioChannel = static_cast<uint8_t>(p.Integer(o["audio-channel"], "audio-channel", 0, 255));
  }
  return m;
}

// `generate`: many small recordings with distinct recorder-style names.
void Generate(const CLineParser& p, CardManifest& manifest, uint32_t* generatedSoFar) {
  auto o = p.Options(1, {"count", "category", "letter", "frames"});
  const auto count = static_cast<uint32_t>(p.Integer(o["count"], "count", 1, kMaxGenerated));
  const auto category = static_cast<uint8_t>(p.Integer(o["category"], "category", 0, 4));
  if (o["letter"].size() != 1) p.Error("letter= takes one character");
  const char letter = o["letter"][0];
  const auto frames = o.count("frames") ? static_cast<uint32_t>(p.Integer(o["frames"], "frames", 0, 1000)) : 2u;
  // Tested for the whole count up front, so a line that asks for too many fails before it adds a
  // recording.
  if (manifest.recordings.size() + count > kMaxRecordings) p.Error("too many recordings");

  const time_t base = 1767225600;  // 2026-01-01 00:00:00 UTC
  for (uint32_t k = 0; k < count; ++k) {
    // The numbering runs on across generate lines: after one with count=3 the next starts at n =
    // 3, which is 201 seconds past the base and gives a name ending in _000321.
    const uint32_t n = *generatedSoFar + k;
    const time_t when = base + static_cast<time_t>(n) * 67;  // distinct seconds for every n
    const std::tm t = ToUtcTime(when);
    // Room for 40 name bytes and the terminator that snprintf writes; the copy into r.name leaves
    // the terminator out.
    char name[41] = {};
    std::snprintf(name, sizeof name, "%c%04d%02d%02d_%02d%02d%02d", letter, t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    RecordingSpec r;
    r.line = p.Line();
    r.category = category;
    std::copy(name, name + std::strlen(name), r.name.begin());
    // Made up from n, not from the frames: n = 501 gives 2 * 1048576 + 501 = 2097653. The largest
    // result, 500 * 1048576 + 999, fits in 32 bits.
    r.sizeBytes = (n % 500 + 1) * 1048576u + n % 1000;
    // Runs from 10 to 60 seconds and is back at 10 for n = 51.
    r.seconds = static_cast<int32_t>(10 + n % 51);
    r.fps = {30, 15};
    r.width = {1280, 640};
    r.height = {720, 480};
    for (uint32_t f = 0; f < frames; ++f) {
      ExplicitFrame frame;
      frame.kind = ruv::kKindVideo;
      frame.flag = f == 0 ? 1 : 0;
      frame.payload = f == 0 ? std::vector<uint8_t>{0, 0, 0, 1, 0x67, 0x42, 0, 0x1e}
                             : std::vector<uint8_t>{0, 0, 0, 1, 0x41, 0x9a};
      r.sources.push_back(FrameSource{frame, std::nullopt});
    }
    manifest.recordings.push_back(std::move(r));
  }
  *generatedSoFar += count;
}

// ---- Building ----

struct LoadedFile {
  // The units hold offsets into these bytes and planned frames point at them, so they must stay
  // unchanged once loaded.
  std::vector<uint8_t> bytes;
  std::vector<AccessUnit> units;  // for video files
};

// Reads a path from disk once and keeps it until the cache goes away. The references it hands out
// stay valid while more files are added, because a std::map does not move its elements; a
// container that does would break the planned frames.
class CMediaCache {
 public:
  const LoadedFile& Video(const std::string& path, int line) {
    auto& f = Load(path, line);
    // Splitting waits until a file is first used as video, so a file used just for audio needs no
    // start code.
    if (!f.split) {
      f.file.units = SplitAccessUnits(f.file.bytes.data(), f.file.bytes.size());
      if (f.file.units.empty()) throw CManifestError(line, path + ": no H.264 start code found");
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
    if (!in) throw CManifestError(line, "cannot open " + path + ": " + std::strerror(errno));
    Entry e;
    e.file.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) throw CManifestError(line, "cannot read " + path);
    // Stored after the read is done, so a file that failed to open leaves no entry behind.
    return m_files.emplace(path, std::move(e)).first->second;
  }
  std::map<std::string, Entry> m_files;
};

// A frame as laid out in the image: header plus a view of its payload.
struct PlannedFrame {
  FrameHeader header;
  // Not owned: points into the cached file for media, into the manifest's own payload for an
  // explicit frame.
  const uint8_t* payload = nullptr;
  std::optional<uint32_t> value;  // given in the manifest
};

// Media streams merged by presentation time (front, rear, audio on ties).
void AddMediaFrames(const MediaFrames& m, const RecordingSpec& r, CMediaCache& cache,
                    std::vector<PlannedFrame>& out) {
  // One input of the merge. The units are a copy of the cached ones, so max-seconds can trim them
  // without touching other recordings that use the same file.
  struct Stream {
    const uint8_t* bytes = nullptr;
    std::vector<AccessUnit> units;  // video units, or audio blocks
    uint64_t perSecond = 1;         // units per second
    uint8_t channel = 0;
    uint8_t kind = 0;
    // The index of the next unit to emit; next / perSecond is its time in seconds.
    size_t next = 0;
  };
  // The order of insertion decides ties in the merge, so front has to go in before rear, and audio
  // last.
  std::vector<Stream> streams;
  auto addVideo = [&](const std::string& path, int camera) {
    if (path.empty()) return;
    // Without a rate a unit has no time. The test sits here and not in the parser, so the fps line
    // may come after the media line.
    if (r.fps[camera] == 0) {
      throw CManifestError(m.line, std::string(camera == 0 ? "front" : "rear") +
                                       " video needs its frame rate (an 'fps' line with a non-zero value)");
    }
    const LoadedFile& f = cache.Video(path, m.line);
    // The camera index, 0 front and 1 rear, is also the channel number in the frame header.
    Stream s{f.bytes.data(), f.units, r.fps[camera], static_cast<uint8_t>(camera), ruv::kKindVideo, 0};
    streams.push_back(std::move(s));
  };
  addVideo(m.front, 0);
  addVideo(m.rear, 1);
  if (!m.audio.empty()) {
    const LoadedFile& f = cache.Audio(m.audio, m.line);
    Stream s{f.bytes.data(), {}, kAudioBlocksPerSecond, m.audioChannel, ruv::kKindAudio, 0};
    // The last block may be short: 10000 bytes give blocks of 4000, 4000 and 2000.
    for (size_t at = 0; at < f.bytes.size(); at += kAudioBlockBytes) {
      s.units.push_back(AccessUnit{at, std::min(kAudioBlockBytes, f.bytes.size() - at), false});
    }
    streams.push_back(std::move(s));
  }
  if (m.maxSeconds) {
    for (Stream& s : streams) {
      // With max-seconds=10, a 30 fps stream keeps 300 units and audio keeps 40 blocks. Streams
      // that are already shorter are left alone, since resize would add empty units.
      const uint64_t keep = static_cast<uint64_t>(*m.maxSeconds) * s.perSecond;
      if (s.units.size() > keep) s.units.resize(static_cast<size_t>(keep));
    }
  }

  // Takes the earliest pending unit until the streams run out. The strict comparison keeps the
  // stream found first on equal times: with front at 30 and rear at 15 fps the order is F0 R0 F1
  // F2 R1 F3, as F2 and R1 both fall at 1/15 second.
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
    // Set on a video unit that begins with a sequence parameter set; audio blocks get 0.
    f.header.flag = earliest->kind == ruv::kKindVideo && u.startsWithSps ? 1 : 0;
    f.header.payloadLength = static_cast<uint32_t>(u.length);
    // The field is signed 32 bit, so a longer unit is capped instead of wrapping to a negative
    // size.
    f.header.declaredSize = static_cast<int32_t>(std::min<size_t>(u.length, INT32_MAX));
    f.payload = earliest->bytes + u.offset;
    out.push_back(f);
  }
}

// Sources keep their manifest order: a media statement is merged within itself and its frames go
// where it stands among the explicit ones.
std::vector<PlannedFrame> PlanFrames(const RecordingSpec& r, CMediaCache& cache) {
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
    f.header.declaredSize = e.declaredSize.value_or(static_cast<int32_t>(e.payload.size()));
    // Held back until the loop below, which numbers media and explicit frames together. Three
    // frames, the second with value=7, get 0, 7 and 2.
    f.value = e.value;
    f.payload = e.payload.data();
    frames.push_back(f);
  }
  // Unless given, a frame's value is its index in the recording.
  for (size_t i = 0; i < frames.size(); ++i) {
    frames[i].header.value = frames[i].value.value_or(static_cast<uint32_t>(i));
  }
  return frames;
}

// Caps at the 32-bit maximum, so an oversized total does not wrap round to a small one.
uint32_t Clamp32(uint64_t v) { return static_cast<uint32_t>(std::min<uint64_t>(v, UINT32_MAX)); }

// A value given in the manifest wins; otherwise it is worked out from the planned frames. The
// index is the place among all recordings, so the default start parameter of the third one is
// 1002.
RecordingEntry DescribeRecording(const RecordingSpec& r, size_t index, const std::vector<PlannedFrame>& frames) {
  uint64_t allBytes = 0;
  std::array<uint64_t, 2> videoFrames{}, videoBytes{};
  for (const PlannedFrame& f : frames) {
    allBytes += f.header.payloadLength;
    // The channel indexes arrays of two, so video on a higher channel counts toward the total
    // bytes but toward neither camera.
    if (f.header.kind == ruv::kKindVideo && f.header.channel < 2) {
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
  // Whole seconds of front video, rounded down: 95 frames at 30 fps give 3. A front rate of 0
  // gives 0 instead of a division by zero.
  e.seconds = r.seconds.value_or(r.fps[0] ? static_cast<int32_t>(videoFrames[0] / r.fps[0]) : 0);

  FileInfoRecord info;
  std::copy(r.name.begin(), r.name.end(), info.bytes.begin());  // the name leads the record
  info.setStartParam(r.startParam.value_or(static_cast<uint32_t>(1000 + index)));
  for (int c = 0; c < 2; ++c) {
    info.setFps(c, r.fps[c]);
    // The count is 16 bits wide, so 70000 frames are recorded as 65535.
    info.setCount(c, r.count[c].value_or(static_cast<uint16_t>(std::min<uint64_t>(videoFrames[c], 65535))));
    info.setSizeBytes(c, r.cameraBytes[c].value_or(Clamp32(videoBytes[c])));
    info.setWidth(c, r.width[c]);
    info.setHeight(c, r.height[c]);
  }
  info.setGSensor(r.gSensor);
  e.fileInfo = info.bytes;
  return e;
}

}  // namespace

CardManifest ParseManifest(const std::string& text, const std::string& baseFolder) {
  CardManifest manifest;
  // Points into manifest.recordings, which may move its elements when it grows, so it has to be
  // set anew or dropped after each addition.
  RecordingSpec* current = nullptr;
  uint32_t generated = 0;
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    // Blank and comment lines count too, so errors name the line as an editor shows it, starting
    // at 1.
    ++number;
    std::vector<std::string> tokens = Tokenize(line);
    if (tokens.empty()) continue;
    CLineParser p(number, tokens);
    const std::string& word = tokens[0];

    if (word == "partition" || word == "flags") {
      p.ExpectArgs(5);
      for (int c = 0; c < 5; ++c) {
        if (word == "partition") manifest.header.partitionSizes[c] = p.Arg<int32_t>(c + 1, "partition size");
        else manifest.header.flags[c] = p.Arg<uint8_t>(c + 1, "flag");
      }
      continue;
    }
    if (word == "recording") {
      p.ExpectArgs(2);
      if (manifest.recordings.size() >= kMaxRecordings) p.Error("too many recordings");
      RecordingSpec r;
      r.line = number;
      r.category = static_cast<uint8_t>(p.Integer(tokens[1], "category", 0, 4));
      r.name = ParseName(p, tokens[2]);
      manifest.recordings.push_back(std::move(r));
      current = &manifest.recordings.back();
      continue;
    }
    if (word == "generate") {
      Generate(p, manifest, &generated);
      // Generate may have moved the recordings. It also means that size, media and the like cannot
      // attach to a generated recording.
      current = nullptr;
      continue;
    }

    if (!current) p.Error("'" + word + "' must follow a 'recording' line");
    RecordingSpec& r = *current;
    if (word == "size") {
      p.ExpectArgs(1);
      r.sizeBytes = p.Arg<uint32_t>(1, "size");
    } else if (word == "seconds") {
      p.ExpectArgs(1);
      r.seconds = p.Arg<int32_t>(1, "seconds");
    } else if (word == "first") {
      p.ExpectArgs(1);
      r.first = p.Arg<uint32_t>(1, "first");
    } else if (word == "fps") {
      p.ExpectArgs(2);
      r.fps = {p.Arg<uint8_t>(1, "front fps"), p.Arg<uint8_t>(2, "rear fps")};
    } else if (word == "picture") {
      p.ExpectArgs(4);
      // The values come as width and height for front, then for rear: "picture 1280 720 640 480"
      // gives the widths 1280 and 640.
      r.width = {p.Arg<uint16_t>(1, "front width"), p.Arg<uint16_t>(3, "rear width")};
      r.height = {p.Arg<uint16_t>(2, "front height"), p.Arg<uint16_t>(4, "rear height")};
    } else if (word == "count") {
      p.ExpectArgs(2);
      r.count = {p.Arg<uint16_t>(1, "front count"), p.Arg<uint16_t>(2, "rear count")};
    } else if (word == "camera-bytes") {
      p.ExpectArgs(2);
      r.cameraBytes = {p.Arg<uint32_t>(1, "front bytes"), p.Arg<uint32_t>(2, "rear bytes")};
    } else if (word == "gsensor") {
      p.ExpectArgs(1);
      r.gSensor = p.Arg<int32_t>(1, "gsensor");
    } else if (word == "start-param") {
      p.ExpectArgs(1);
      r.startParam = p.Arg<uint32_t>(1, "start-param");
    } else if (word == "end") {
      p.ExpectArgs(1);
      r.endResult = p.Arg<int32_t>(1, "end");
    } else if (word == "media") {
      // media and frame append, so they may be repeated and their order counts, while a repeated
      // size or fps replaces the earlier one.
      r.sources.push_back(FrameSource{std::nullopt, ParseMedia(p, baseFolder)});
    } else if (word == "frame") {
      r.sources.push_back(FrameSource{ParseFrame(p), std::nullopt});
    } else {
      p.Error("unknown statement '" + word + "'");
    }
  }
  return manifest;
}

void BuildCardImage(const CardManifest& manifest, const std::string& outPath) {
  std::string error;
  CCardImageWriter writer;
  if (!writer.Open(outPath, &error)) throw CManifestError(0, error);
  writer.SetHeader(manifest.header);
  // Lives across the loop, so recordings that share a media file read and split it once, at the
  // cost of keeping the loaded files in memory.
  CMediaCache cache;
  for (size_t i = 0; i < manifest.recordings.size(); ++i) {
    const RecordingSpec& r = manifest.recordings[i];
    // Planned before BeginRecording, so a bad media file is reported before the writer starts on
    // this recording.
    const std::vector<PlannedFrame> frames = PlanFrames(r, cache);
    if (!writer.BeginRecording(&error)) throw CManifestError(r.line, error);
    for (const PlannedFrame& f : frames) {
      if (!writer.AddFrame(f.header, f.payload, &error)) throw CManifestError(r.line, error);
    }
    if (!writer.EndRecording(DescribeRecording(r, i, frames), &error)) throw CManifestError(r.line, error);
  }
  if (!writer.Finish(&error)) throw CManifestError(0, error);
}

}  // namespace card
