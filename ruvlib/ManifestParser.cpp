/*
 * Turns manifest text into a CardManifest, one line at a time. ParseManifest cuts a line into
 * tokens, looks the first one up in kStatements and runs that row's function with a LineParser
 * over the tokens and the ParseState shared by the whole parse. Rows write card-wide values,
 * append recordings, or add to the recording that ParseState::current points at, so the order of
 * lines matters. Values are checked as they are read, and the first bad one ends the parse with a
 * ManifestError carrying its line number. Media files are only named here, not opened.
 */
#include "ruvlib/ManifestParser.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>
#include <map>
#include <sstream>
#include <type_traits>

#include "platform/LocalTime.h"

namespace card {
namespace {

constexpr uint32_t kMaxGenerated = 1000000;     // recordings of one `generate`
constexpr uint32_t kMaxGeneratedFrames = 1000;  // frames of each
constexpr uint32_t kDefaultGeneratedFrames = 2;
constexpr int64_t kMaxPadBytes = 64 * 1024 * 1024;  // zeros after one frame's data
constexpr uint8_t kOpeningFlag = 1;                 // the flag of a recording's first video frame

// ---- One line ----

class LineParser {
 public:
  LineParser(int line, std::vector<std::string> tokens)
      : m_line(line), m_tokens(std::move(tokens)) {}

  // Does not return, so code after a failed check may rely on the checked condition.
  [[noreturn]] void Error(const std::string& message) const {
    throw ManifestError(m_line, message);
  }

  size_t Count() const { return m_tokens.size(); }
  const std::string& Token(size_t i) const { return m_tokens[i]; }

  // Token and Arg index without a bounds check, so statements with a fixed number of values call
  // this first. Token 0 is the statement's word, hence n + 1.
  void ExpectArgs(size_t n) const {
    if (m_tokens.size() != n + 1) {
      Error("'" + m_tokens[0] + "' takes " + std::to_string(n) + " value(s), got " +
            std::to_string(m_tokens.size() - 1));
    }
  }

  // A decimal integer within [low, high].
  int64_t Integer(const std::string& text, const std::string& what, int64_t low,
                  int64_t high) const {
    if (text.empty()) Error("missing value for " + what);
    // strtoll sets errno on overflow but does not clear it on success, so a stale value would
    // reject a good number.
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, 10);
    // Catches overflow, trailing characters ("12x") and text without digits. Base 10 makes "0x10"
    // stop at the x and fail, while "010" is read as 10.
    if (errno != 0 || *end != '\0' || end == text.c_str())
      Error("bad number '" + text + "' for " + what);
    if (v < low || v > high) {
      Error(what + " " + text + " is out of range (" + std::to_string(low) + " to " +
            std::to_string(high) + ")");
    }
    return v;
  }

  // The range is that of T, so the cast loses nothing: uint8_t accepts 0 to 255, and -1 or 256 is
  // an error. T's maximum must fit int64_t; that of uint64_t would turn into -1 and leave no valid
  // range.
  template <typename T>
  T Arg(size_t i, const std::string& what) const {
    return static_cast<T>(Integer(m_tokens[i], what, std::numeric_limits<T>::min(),
                                  static_cast<int64_t>(std::numeric_limits<T>::max())));
  }

  // key=value options from token `from` on; every key must be in `allowed`.
  std::map<std::string, std::string> Options(size_t from,
                                             std::initializer_list<const char*> allowed) const {
    std::map<std::string, std::string> options;
    for (size_t i = from; i < m_tokens.size(); ++i) {
      const std::string& t = m_tokens[i];
      // Splits at the first '=', so a value may itself hold one: "front=a=b" gives the key "front"
      // and the value "a=b". An empty value is kept as an empty string.
      const size_t eq = t.find('=');
      if (eq == std::string::npos || eq == 0) Error("expected key=value, got '" + t + "'");
      std::string key = t.substr(0, eq);
      if (std::find_if(allowed.begin(), allowed.end(), [&](const char* a) { return key == a; }) ==
          allowed.end()) {
        Error("unknown option '" + key + "' for '" + m_tokens[0] + "'");
      }
      if (!options.emplace(key, t.substr(eq + 1)).second) Error("option '" + key + "' given twice");
    }
    return options;
  }

  int Line() const { return m_line; }

 private:
  int m_line;
  std::vector<std::string> m_tokens;
};

// Splits at spaces, tabs and the '\r' of CRLF line ends. A '#' starts a comment even inside a
// word, and there is no quoting, so a name holding a space or '#' needs \x20 or \x23. A blank or
// comment-only line gives no tokens.
std::vector<std::string> Tokenize(const std::string& line) {
  std::vector<std::string> tokens;
  std::string current;
  for (char c : line.substr(0, line.find('#'))) {
    if (c == ' ' || c == '\t' || c == '\r') {
      if (!current.empty()) tokens.push_back(std::move(current));
      // A moved-from string has an unspecified value; clearing it makes the next token start
      // empty.
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) tokens.push_back(std::move(current));
  return tokens;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A name with \xNN escapes (and \\ for a backslash) as raw bytes, at most 40 of them.
std::array<char, ruv::kNameBytes> ParseName(const LineParser& p, const std::string& text) {
  std::string bytes;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      bytes.push_back(text[i]);
    } else if (i + 1 < text.size() && text[i + 1] == '\\') {
      bytes.push_back('\\');
      ++i;
    } else if (i + 3 < text.size() && text[i + 1] == 'x' && HexDigit(text[i + 2]) >= 0 &&
               HexDigit(text[i + 3]) >= 0) {
      // "\x41" gives 4 * 16 + 1 = 65, the byte 'A'. The i += 3 skips the x and both digits; the
      // loop's own ++i passes the backslash.
      bytes.push_back(static_cast<char>(HexDigit(text[i + 2]) * 16 + HexDigit(text[i + 3])));
      i += 3;
    } else {
      p.Error("bad escape in name '" + text + "' (use \\xNN or \\\\)");
    }
  }
  if (bytes.size() > ruv::kNameBytes) {
    p.Error("name '" + text + "' is " + std::to_string(bytes.size()) + " bytes; at most " +
            std::to_string(ruv::kNameBytes));
  }
  // The name is NUL-padded and read up to its first NUL, so one written as \x00 would cut it
  // short.
  if (bytes.find('\0') != std::string::npos) p.Error("name '" + text + "' holds a NUL byte");
  std::array<char, ruv::kNameBytes> name{};
  std::copy(bytes.begin(), bytes.end(), name.begin());
  return name;
}

// Two digits per byte, high one first: "1f" gives 1 * 16 + 15 = 31. Empty text gives no bytes,
// which is how a frame without data= gets an empty payload.
std::vector<uint8_t> ParseHex(const LineParser& p, const std::string& text) {
  if (text.size() % 2 != 0) p.Error("hex data '" + text + "' has an odd number of digits");
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < text.size(); i += 2) {
    int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) p.Error("bad hex data '" + text + "'");
    bytes.push_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  return bytes;
}

std::string ResolvePath(const std::string& base, const std::string& path) {
  const std::filesystem::path given = std::filesystem::u8path(path);
  // An empty path stays empty, because MediaFrames uses that to mark a stream as left out. A path
  // with a root is not joined to the base folder.
  if (path.empty() || given.has_root_path() || base.empty()) return path;
  return (std::filesystem::u8path(base) / given).u8string();
}

ExplicitFrame ParseFrame(const LineParser& p) {
  auto o = p.Options(1, {"ch", "kind", "flag", "data", "pad", "size", "value"});
  // Indexing the map with an absent key yields an empty string, which Integer reports as a missing
  // value; this makes ch and kind mandatory. Optional keys are tested with count() first, since
  // indexing would insert them.
  ExplicitFrame f;
  f.channel = static_cast<uint8_t>(p.Integer(o["ch"], "ch", 0, 255));
  f.kind = static_cast<uint8_t>(p.Integer(o["kind"], "kind", 0, 255));
  f.flag = o.count("flag") ? static_cast<uint8_t>(p.Integer(o["flag"], "flag", 0, 255)) : 0;
  f.payload = ParseHex(p, o["data"]);
  if (o.count("pad")) {
    // A payload stays within what one frame region entry can describe.
    const int64_t pad = p.Integer(o["pad"], "pad", 0, kMaxPadBytes);
    // The zeros go after the data bytes: data=0001 with pad=3 makes a payload of 5 bytes.
    f.payload.resize(f.payload.size() + static_cast<size_t>(pad), 0);
  }
  if (o.count("size")) {
    // Independent of the payload's real length and may be negative, so a manifest can declare a
    // size that does not match.
    f.declaredSize = static_cast<int32_t>(p.Integer(o["size"], "size", INT32_MIN, INT32_MAX));
  }
  if (o.count("value"))
    f.value = static_cast<uint32_t>(p.Integer(o["value"], "value", 0, UINT32_MAX));
  return f;
}

MediaFrames ParseMedia(const LineParser& p, const std::string& base) {
  auto o = p.Options(1, {"front", "rear", "audio", "max-seconds", "audio-channel"});
  MediaFrames m;
  m.line = p.Line();
  if (!o.count("front")) p.Error("media needs front=FILE");
  m.front = ResolvePath(base, o["front"]);
  if (o.count("rear")) m.rear = ResolvePath(base, o["rear"]);
  if (o.count("audio")) m.audio = ResolvePath(base, o["audio"]);
  if (o.count("max-seconds")) {
    m.maxSeconds = static_cast<uint32_t>(p.Integer(o["max-seconds"], "max-seconds", 0, 1000000));
  }
  if (o.count("audio-channel")) {
    m.audioChannel = static_cast<uint8_t>(p.Integer(o["audio-channel"], "audio-channel", 0, 255));
  }
  return m;
}

// `generate`: many small recordings with distinct recorder-style names.
void Generate(const LineParser& p, CardManifest& manifest, uint32_t* generatedSoFar) {
  auto o = p.Options(1, {"count", "category", "letter", "frames"});
  const auto count = static_cast<uint32_t>(p.Integer(o["count"], "count", 1, kMaxGenerated));
  const auto category =
      static_cast<uint8_t>(p.Integer(o["category"], "category", 0, kLastCategory));
  // Counts bytes, so a non-ASCII character in UTF-8 is refused.
  if (o["letter"].size() != 1) p.Error("letter= takes one character");
  const char letter = o["letter"][0];
  const auto frames =
      o.count("frames")
          ? static_cast<uint32_t>(p.Integer(o["frames"], "frames", 0, kMaxGeneratedFrames))
          : kDefaultGeneratedFrames;
  // Checked before anything is built. One statement's maximum of 1000000 fits under kMaxRecordings
  // (1048576), but two such statements do not.
  if (manifest.recordings.size() + count > kMaxRecordings) p.Error("too many recordings");

  const time_t base = 1767225600;  // 2026-01-01 00:00:00 UTC
  for (uint32_t k = 0; k < count; ++k) {
    // Numbering continues from earlier `generate` statements, so their names do not repeat even
    // with the same letter.
    const uint32_t n = *generatedSoFar + k;
    const time_t when = base + static_cast<time_t>(n) * 67;  // distinct seconds for every n
    const std::tm t = ToUtcTime(when);
    char name[ruv::kNameBytes + 1] = {};
    // With letter A, n = 1 is 67 seconds past the base and gives "A20260101_000107". These 16
    // characters fit the field, and the rest of r.name stays zero as padding.
    std::snprintf(name, sizeof name, "%c%04d%02d%02d_%02d%02d%02d", letter, t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    RecordingSpec r;
    r.line = p.Line();
    r.category = category;
    std::copy(name, name + std::strlen(name), r.name.begin());
    // Sizes run from 1 MiB to 500 MiB plus at most 999 bytes, which fits 32 bits: n = 501 gives 2
    // * 1048576 + 501 = 2097653. The durations below run from 10 to 60 seconds.
    r.sizeBytes = (n % 500 + 1) * 1048576u + n % 1000;
    r.seconds = static_cast<int32_t>(10 + n % 51);
    r.fps = {30, 15};
    r.width = {1280, 640};
    r.height = {720, 480};
    for (uint32_t f = 0; f < frames; ++f) {
      // The value and declared size stay unset and so take their defaults. With frames=0 the
      // recording has no sources at all.
      ExplicitFrame frame;
      frame.kind = ruv::kKindVideo;
      frame.flag = f == 0 ? kOpeningFlag : 0;
      frame.payload = f == 0 ? std::vector<uint8_t>{0, 0, 0, 1, 0x67, 0x42, 0, 0x1e}
                             : std::vector<uint8_t>{0, 0, 0, 1, 0x41, 0x9a};
      r.sources.push_back(FrameSource{frame, std::nullopt});
    }
    manifest.recordings.push_back(std::move(r));
  }
  *generatedSoFar += count;
}

// ---- The statements ----

// What the statements of one manifest build up, line by line.
struct ParseState {
  CardManifest manifest;
  // Points into manifest.recordings, so growing that vector can leave it dangling. Whatever
  // appends a recording must set it again or clear it.
  RecordingSpec* current = nullptr;  // the recording the per-recording statements add to
  uint32_t generated = 0;            // recordings made by `generate` so far
  std::string baseFolder;
};

// One statement of the manifest: its word, whether it belongs to the recording above
// it, and what it does.
struct Statement {
  const char* word;
  // When true, ParseManifest makes sure `current` is set before calling `apply`, which therefore
  // uses it without a check.
  bool perRecording;
  void (*apply)(const LineParser& p, ParseState& state);
};

// Strips std::optional from a field's type, because Arg needs the plain number type for its
// limits: std::optional<uint32_t> becomes uint32_t.
template <typename T>
struct ValueOf {
  using Type = T;
};
template <typename T>
struct ValueOf<std::optional<T>> {
  using Type = T;
};

// A per-recording statement that sets one field from its one value; a bad value is
// reported under the statement's own word.
template <auto Field>
void SetField(const LineParser& p, ParseState& s) {
  using Value = typename ValueOf<std::remove_reference_t<decltype(s.current->*Field)>>::Type;
  p.ExpectArgs(1);
  // Assigns, so a repeated statement replaces the earlier value; `frame` and `media` append
  // instead.
  s.current->*Field = p.Arg<Value>(1, p.Token(0));
}

// Per-camera values ("F R") of a per-recording statement.
template <typename T>
std::array<T, ruv::kCameraCount> Cameras(const LineParser& p, size_t first, const char* what) {
  return {p.Arg<T>(first, std::string("front ") + what),
          p.Arg<T>(first + 1, std::string("rear ") + what)};
}

// The table follows docs/mkcard.md, in its order.
const Statement kStatements[] = {
    {"partition", false,
     [](const LineParser& p, ParseState& s) {
       p.ExpectArgs(kRecordingCategoryCount);
       for (int c = 0; c < kRecordingCategoryCount; ++c) {
         // Card-wide statements leave `current` alone, so per-recording lines after this one still
         // go to the recording above it.
         s.manifest.header.partitionSizes[c] = p.Arg<int32_t>(c + 1, "partition size");
       }
     }},
    {"flags", false,
     [](const LineParser& p, ParseState& s) {
       p.ExpectArgs(kRecordingCategoryCount);
       for (int c = 0; c < kRecordingCategoryCount; ++c)
         s.manifest.header.flags[c] = p.Arg<uint8_t>(c + 1, "flag");
     }},
    {"recording", false,
     [](const LineParser& p, ParseState& s) {
       p.ExpectArgs(2);  // CAT NAME
       if (s.manifest.recordings.size() >= kMaxRecordings) p.Error("too many recordings");
       RecordingSpec r;
       r.line = p.Line();
       r.category = static_cast<uint8_t>(p.Integer(p.Token(1), "category", 0, kLastCategory));
       r.name = ParseName(p, p.Token(2));
       s.manifest.recordings.push_back(std::move(r));
       // Taken after push_back, which may have moved the whole vector.
       s.current = &s.manifest.recordings.back();
     }},
    {"size", true, &SetField<&RecordingSpec::sizeBytes>},
    {"seconds", true, &SetField<&RecordingSpec::seconds>},
    {"first", true, &SetField<&RecordingSpec::first>},
    {"fps", true,
     [](const LineParser& p, ParseState& s) {
       p.ExpectArgs(ruv::kCameraCount);
       s.current->fps = Cameras<uint8_t>(p, 1, "fps");
     }},
    {"picture", true,
     [](const LineParser& p, ParseState& s) {
       p.ExpectArgs(2 * ruv::kCameraCount);  // front width and height, rear width and height
       // The values come camera by camera but are stored by dimension: "1280 720 640 480" gives
       // widths {1280, 640} and heights {720, 480}.
       s.current->width = {p.Arg<uint16_t>(1, "front width"), p.Arg<uint16_t>(3, "rear width")};
       s.current->height = {p.Arg<uint16_t>(2, "front height"), p.Arg<uint16_t>(4, "rear height")};
     }},
    {"count", true,
     [](const LineParser& p, ParseState& s) {
       p.ExpectArgs(ruv::kCameraCount);
       s.current->count = {p.Arg<uint16_t>(1, "front count"), p.Arg<uint16_t>(2, "rear count")};
     }},
    {"camera-bytes", true,
     [](const LineParser& p, ParseState& s) {
       p.ExpectArgs(ruv::kCameraCount);
       s.current->cameraBytes = {p.Arg<uint32_t>(1, "front bytes"),
                                 p.Arg<uint32_t>(2, "rear bytes")};
     }},
    {"gsensor", true, &SetField<&RecordingSpec::gSensor>},
    {"start-param", true, &SetField<&RecordingSpec::startParam>},
    {"end", true,
     [](const LineParser& p, ParseState& s) {
       p.ExpectArgs(1);
       // "loop" is another spelling of -1, the value of kEndResultLoops, so `end -1` has the same
       // effect.
       s.current->endResult =
           p.Token(1) == "loop" ? kEndResultLoops : p.Arg<int32_t>(1, p.Token(0));
     }},
    {"media", true,
     [](const LineParser& p, ParseState& s) {
       // Shares one list with `frame`, so sources keep the order of the manifest's lines.
       s.current->sources.push_back(FrameSource{std::nullopt, ParseMedia(p, s.baseFolder)});
     }},
    {"frame", true,
     [](const LineParser& p, ParseState& s) {
       s.current->sources.push_back(FrameSource{ParseFrame(p), std::nullopt});
     }},
    {"generate", false,
     [](const LineParser& p, ParseState& s) {
       Generate(p, s.manifest, &s.generated);
       // Appending may have moved the earlier recordings. Clearing the pointer also makes a
       // per-recording line after `generate` an error until the next `recording`.
       s.current = nullptr;
     }},
};

const Statement* FindStatement(const std::string& word) {
  for (const Statement& statement : kStatements) {
    if (word == statement.word) return &statement;
  }
  return nullptr;
}

}  // namespace

CardManifest ParseManifest(const std::string& text, const std::string& baseFolder) {
  ParseState state;
  state.baseFolder = baseFolder;
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    // Counts blank and comment lines too, so reported numbers match the text.
    ++number;
    std::vector<std::string> tokens = Tokenize(line);
    if (tokens.empty()) continue;
    const LineParser p(number, tokens);
    const Statement* statement = FindStatement(tokens[0]);
    if (!statement) p.Error("unknown statement '" + tokens[0] + "'");
    if (statement->perRecording && !state.current) {
      p.Error("'" + tokens[0] + "' must follow a 'recording' line");
    }
    statement->apply(p, state);
  }
  // A member of a local is not moved implicitly on return; without std::move every recording and
  // payload would be copied.
  return std::move(state.manifest);
}

}  // namespace card
