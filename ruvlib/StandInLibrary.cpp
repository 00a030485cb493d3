// The stand-in for the recorder maker's device library (libRUVLib.so on Linux, RUVLib.dll
// on Windows). It serves a card image (named by RUVLIB_CARD) through the maker's 31
// entry points.
//
// Threading: the program calls in from its watch, list-loading, export and UI threads
// on one handle at once. One mutex guards the card cache and the handle table and is
// held only for lookups; each handle's playback has its own mutex, so a long export
// never holds up RUV_Check_Ruv_Device.

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>

#include "device/RecordingCategory.h"
#include "device/RuvEntryPoints.h"
#include "platform/DriveDiscovery.h"
#include "platform/DynamicLibrary.h"
#include "platform/Environment.h"
#include "platform/OutputFile.h"
#include "platform/ReadOnlyFile.h"
#include "platform/TextEncoding.h"
#include "ruvlib/CardImage.h"

// Windows exports the plain names through RUVLib.def; elsewhere the version script
// keeps exactly these symbols visible.
#ifdef _WIN32
#define RUV_EXPORT extern "C"
#else
#define RUV_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

using card::CardHeader;
using card::CardImage;
using card::FrameCursor;
using card::RecordingEntry;

// The first line of RUVLib.card in `folder`: the card's path, absolute or relative to
// the folder, in UTF-8 or (on Windows) the ANSI code page; empty when there is none.
std::filesystem::path ReadCardSetting(const std::filesystem::path& folder) {
  ReadOnlyFile file;
  if (!file.Open(folder / "RUVLib.card")) return {};
  const std::optional<FileVersion> version = file.Version();
  // The first line is all that counts: a path is far shorter than this.
  std::string line(static_cast<size_t>(std::min<uint64_t>(version ? version->size : 0, 65536)),
                   '\0');
  if (line.empty() || !file.ReadAt(0, line.data(), line.size())) return {};
  line.resize(std::min(line.find('\n'), line.size()));
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  const std::filesystem::path card = PathFromFileText(line);
  return card.empty() ? card : folder / card;
}

// The card named in RUVLib.card beside the library. Read once. It serves where the
// environment does not reach the library, as for a program that Windows starts
// elevated with a fresh environment. A file that cannot be read names no card.
std::filesystem::path CardPathFromSettingFile() {
  static const std::filesystem::path path = []() -> std::filesystem::path {
    try {
      const std::filesystem::path library =
          ModuleFileContaining(reinterpret_cast<const void*>(&CardPathFromSettingFile));
      return library.empty() ? library : ReadCardSetting(library.parent_path());
    } catch (const std::exception&) {
      return {};
    }
  }();
  return path;
}

// Runs an entry point's body; any exception becomes the entry point's failure result,
// since none may cross into the program, which is not C++ on the maker's side.
template <typename Result, typename Body>
Result Guarded(Result failure, Body body) noexcept {
  try {
    return body();
  } catch (...) {
    return failure;
  }
}

// RUVLIB_CARD when set, else RUVLib.card beside the library.
std::filesystem::path CardPathFromEnvironment() {
  std::filesystem::path path = EnvironmentPath("RUVLIB_CARD");
  return EnvironmentText("RUVLIB_CARD") ? path : CardPathFromSettingFile();
}

// The drive number to report for a present card: RUVLIB_CARD_DRIVE, 1 by default;
// "auto" reports the physical drive number of the disk that holds the image, so a
// card image kept on a real SD card names that card's drive (1 when it lies on a disk
// that is no counted disk, or on disk 0, which the program reads as no card).
uint8_t DriveNumberFromEnvironment(const std::filesystem::path& cardPath) {
  const std::optional<std::string> setting = EnvironmentText("RUVLIB_CARD_DRIVE");
  if (!setting || setting->empty()) return 1;
  const char* text = setting->c_str();
  if (std::strcmp(text, "auto") == 0) {
    const int number = PhysicalDriveNumberOfFile(cardPath);
    return number >= 1 && number <= 255 ? static_cast<uint8_t>(number) : 1;
  }
  char* end = nullptr;
  errno = 0;
  long value = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || value < 0 || value > 255) return 1;
  return static_cast<uint8_t>(value);
}

// The card speed to pace frame reads at, in bytes a second: RUVLIB_CARD_MBPS in
// megabytes (10^6 bytes) a second, so that a benchmark sees a real card's read time
// (an SD card reads about 90 MB/s); 0, the default, reads as fast as the image file.
double CardBytesPerSecondFromEnvironment() {
  const std::optional<std::string> setting = EnvironmentText("RUVLIB_CARD_MBPS");
  if (!setting || setting->empty()) return 0;
  char* end = nullptr;
  errno = 0;
  const double megabytes = std::strtod(setting->c_str(), &end);
  if (errno != 0 || *end != '\0' || !(megabytes > 0) || megabytes > 1e6) return 0;
  return megabytes * 1e6;
}

// Holds a playback's frame reads to a card's speed: each frame is delivered no sooner
// than the bytes delivered so far would take the card to read.
class ReadPace {
 public:
  void Start() {
    m_bytesPerSecond = CardBytesPerSecondFromEnvironment();
    m_started = std::chrono::steady_clock::now();
    m_bytes = 0;
  }
  void Delivered(size_t bytes) {
    if (m_bytesPerSecond <= 0) return;
    m_bytes += bytes;
    const auto due = m_started + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                     std::chrono::duration<double>(m_bytes / m_bytesPerSecond));
    std::this_thread::sleep_until(due);
  }

 private:
  double m_bytesPerSecond = 0;
  std::chrono::steady_clock::time_point m_started;
  double m_bytes = 0;
};

// RUVLIB_CALL_LOG names a file that gets one line per call of the entry points that
// start a recording's reading, "RUV_Get_File_Info C NAME" or "RUV_PB_Start C NAME" (the
// recording the start parameter found, "-" for none), so that a test can count how often
// an export asks the card for each recording. Unset or empty: nothing is written.
void LogCall(const char* entryPoint, uint8_t category, std::string_view name) {
  const std::filesystem::path path = EnvironmentPath("RUVLIB_CALL_LOG");
  if (path.empty()) return;
  static std::mutex logLock;
  std::lock_guard<std::mutex> guard(logLock);
  std::string line = std::string(entryPoint) + ' ' + std::to_string(category) + ' ';
  line += name.empty() ? std::string_view("-") : name;
  line += '\n';
  AppendToFile(path, line);
}

// Rejections are silent unless RUVLIB_VERBOSE is set: the program reads "no card" only.
void ReportRejectedImage(const std::filesystem::path& path, const std::string& why) {
  if (EnvironmentText("RUVLIB_VERBOSE"))
    std::fprintf(stderr, "RUVLib: %s: %s\n", path.u8string().c_str(), why.c_str());
}

// The playback of one handle.
class Playback {
 public:
  ~Playback() { Close(); }

  void Reset() {
    Close();
    m_state = State::Idle;
  }

  void Start(ReadOnlyFile file, std::filesystem::path path, const RecordingEntry& recording) {
    Close();
    m_file = std::move(file);
    m_path = std::move(path);
    m_recording = recording;
    m_cursor.emplace(m_file, m_recording);
    m_state = State::Playing;
    m_pace.Start();
  }

  int32_t ReadFrame(uint8_t* channel, uint8_t* kind, uint8_t* flag, int32_t* size, uint8_t* buffer,
                    uint32_t* value) {
    if (m_state == State::Idle) return ruv::kPlaybackError;
    if (m_state == State::Finished) return m_result;
    if (!ImageStillThere()) return Finish(ruv::kPlaybackCardLost);

    card::FrameHeader frame;
    size_t copied = 0;
    FrameCursor::Step step = m_cursor->Next(&frame, buffer, ruv::kFrameBufferBytes, &copied);
    if (step == FrameCursor::Step::End && m_recording.endResult == card::kEndResultLoops) {
      // The chain leads back to the first cluster; a region without frames ends anyway.
      m_cursor.emplace(m_file, m_recording);
      step = m_cursor->Next(&frame, buffer, ruv::kFrameBufferBytes, &copied);
      if (step == FrameCursor::Step::End) return Finish(ruv::kPlaybackError);
    }
    switch (step) {
      case FrameCursor::Step::Frame:
        m_pace.Delivered(copied);
        if (channel) *channel = frame.channel;
        if (kind) *kind = frame.kind;
        if (flag) *flag = frame.flag;
        if (size) *size = frame.declaredSize;
        if (value) *value = frame.value;
        return ruv::kFrameDelivered;
      case FrameCursor::Step::End: return Finish(m_recording.endResult);
      case FrameCursor::Step::Broken: return Finish(ruv::kPlaybackError);
      case FrameCursor::Step::ReadFailed: return Finish(ruv::kPlaybackCardLost);
    }
    return Finish(ruv::kPlaybackError);
  }

  std::mutex& Lock() { return m_lock; }

 private:
  enum class State { Idle, Playing, Finished };

  // The card counts as pulled when its path no longer names the file being played.
  bool ImageStillThere() const { return m_file.StillAt(m_path); }

  int32_t Finish(int32_t result) {
    Close();
    m_state = State::Finished;
    m_result = result;
    return result;
  }

  void Close() {
    m_cursor.reset();
    m_file.Close();
  }

  // Guards every member below; taken by RUV_PB_Init, RUV_PB_Start and RUV_Read_Frame
  // of this handle for the whole call.
  std::mutex m_lock;
  State m_state = State::Idle;
  int32_t m_result = 0;
  ReadOnlyFile m_file;
  std::filesystem::path m_path;
  RecordingEntry m_recording;
  std::optional<FrameCursor> m_cursor;
  ReadPace m_pace;
};

// The card cache and the handle table.
class LibraryState {
 public:
  ruv::Handle Create() {
    std::lock_guard<std::mutex> guard(m_lock);
    do {
      ++m_lastHandle;
    } while (m_lastHandle == 0 || m_handles.count(m_lastHandle) != 0);
    m_handles.emplace(m_lastHandle, std::make_shared<Playback>());
    return m_lastHandle;
  }

  bool Delete(ruv::Handle h) {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_handles.erase(h) != 0;
  }

  // The handle's playback; null for an unknown handle. A deleted handle's playback
  // lives on until the last call that still uses it returns.
  std::shared_ptr<Playback> Find(ruv::Handle h) {
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_handles.find(h);
    return it == m_handles.end() ? nullptr : it->second;
  }

  // The card image RUVLIB_CARD names now, or null. One stat per call; the image is
  // read and validated again only when the file changed.
  std::shared_ptr<const CardImage> CurrentCard() {
    const std::filesystem::path path = CardPathFromEnvironment();
    const std::optional<FileVersion> version = path.empty() ? std::nullopt : VersionOfFile(path);
    if (!version) return Forget();
    {
      std::lock_guard<std::mutex> guard(m_lock);
      if (m_known && path == m_path && *version == m_version) return m_card;
    }
    ReadOnlyFile file;
    if (!file.Open(path)) return Forget();
    return CardOfOpenFile(path, file);
  }

  // The card held in `file`, opened from `path`; reuses the cached image when the file
  // is the one already validated.
  std::shared_ptr<const CardImage> CardOfOpenFile(const std::filesystem::path& path,
                                                  const ReadOnlyFile& file) {
    const std::optional<FileVersion> version = file.Version();
    if (!version) return Forget();
    {
      std::lock_guard<std::mutex> guard(m_lock);
      if (m_known && path == m_path && *version == m_version) return m_card;
    }
    // Validation reads the whole table, so it runs outside the lock.
    std::string why;
    auto image = CardImage::LoadFile(file, &why);
    if (!image) ReportRejectedImage(path, why);
    std::lock_guard<std::mutex> guard(m_lock);
    m_known = true;
    m_path = path;
    m_version = *version;
    m_card = image;
    return image;
  }

 private:
  std::shared_ptr<const CardImage> Forget() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_known = false;
    m_card.reset();
    return nullptr;
  }

  // Guards every member below. Written by RUV_Create/RUV_Delete (handle table) and by
  // any entry point that finds the image changed (card cache); held only for lookups
  // and swaps, never during file reads.
  std::mutex m_lock;
  bool m_known = false;  // m_path/m_version/m_card describe the last image looked at
  std::filesystem::path m_path;
  FileVersion m_version;
  std::shared_ptr<const CardImage> m_card;  // null when that image was invalid
  std::unordered_map<ruv::Handle, std::shared_ptr<Playback>> m_handles;
  ruv::Handle m_lastHandle = 0;
};

LibraryState& Library() {
  static LibraryState state;
  return state;
}

bool KnownHandle(ruv::Handle h) { return Library().Find(h) != nullptr; }

// The card, when the handle is known and a valid image is present.
std::shared_ptr<const CardImage> CardFor(ruv::Handle h) {
  return KnownHandle(h) ? Library().CurrentCard() : nullptr;
}

int32_t ClampToInt32(size_t n) {
  return static_cast<int32_t>(std::min<size_t>(n, static_cast<size_t>(INT32_MAX)));
}

// Writes one value per category of the card's header through the five outputs: 1, or
// 0 with nothing written when an output is null or there is no card.
template <typename T, size_t N>
int32_t CopyPerCategory(ruv::Handle h, const std::array<T*, kRecordingCategoryCount>& out,
                        std::array<T, N> CardHeader::*values) {
  static_assert(N == kRecordingCategoryCount, "one value per category");
  if (std::any_of(out.begin(), out.end(), [](T* p) { return p == nullptr; })) return 0;
  auto image = CardFor(h);
  if (!image) return 0;
  for (int c = 0; c < kRecordingCategoryCount; ++c) *out[c] = (image->Header().*values)[c];
  return 1;
}

}  // namespace

// ---- The entry points the program calls ----
// Each runs its body through Guarded: no exception ever leaves the library.

RUV_EXPORT ruv::Handle RUVAPI RUV_Create(void) {
  return Guarded<ruv::Handle>(ruv::Handle{0}, [&]() -> ruv::Handle { return Library().Create(); });
}

RUV_EXPORT int32_t RUVAPI RUV_Delete(ruv::Handle h) {
  return Guarded<int32_t>(0, [&]() -> int32_t { return Library().Delete(h) ? 1 : 0; });
}

RUV_EXPORT int32_t RUVAPI RUV_Check_Ruv_Device(ruv::Handle h, uint8_t* driveNumber,
                                               void* deviceInfo44) {
  return Guarded<int32_t>(0, [&]() -> int32_t {
    if (!KnownHandle(h)) return 0;
    if (deviceInfo44) std::memset(deviceInfo44, 0, ruv::kDeviceInfoBytes);
    const bool present = Library().CurrentCard() != nullptr;
    if (driveNumber)
      *driveNumber = present ? DriveNumberFromEnvironment(CardPathFromEnvironment()) : 0;
    return present ? 1 : 0;
  });
}

RUV_EXPORT int32_t RUVAPI RUV_Get_File_Cnt(ruv::Handle h, uint8_t category) {
  return Guarded<int32_t>(0, [&]() -> int32_t {
    auto image = CardFor(h);
    return image ? ClampToInt32(image->ListOf(category).size()) : 0;
  });
}

RUV_EXPORT int32_t RUVAPI RUV_Get_File_List_tt(ruv::Handle h, uint8_t category, int32_t capacity,
                                               char* names40, uint32_t* unused, uint32_t* sizes,
                                               int32_t* seconds) {
  return Guarded<int32_t>(0, [&]() -> int32_t {
    if (capacity <= 0 || !names40 || !unused || !sizes || !seconds) return 0;
    auto image = CardFor(h);
    if (!image) return 0;
    const auto& list = image->ListOf(category);
    const size_t n = std::min(list.size(), static_cast<size_t>(capacity));
    for (size_t i = 0; i < n; ++i) {
      const RecordingEntry& r = image->Recordings()[list[i]];
      std::memcpy(names40 + i * ruv::kNameBytes, r.name.data(), ruv::kNameBytes);
      unused[i] = r.first;
      sizes[i] = r.sizeBytes;
      seconds[i] = r.seconds;
    }
    return static_cast<int32_t>(n);
  });
}

RUV_EXPORT int32_t RUVAPI RUV_Get_File_Flag(ruv::Handle h, uint8_t* f0, uint8_t* f1, uint8_t* f2,
                                            uint8_t* f3, uint8_t* f4) {
  return Guarded<int32_t>(0, [&]() -> int32_t {
    return CopyPerCategory<uint8_t>(h, {f0, f1, f2, f3, f4}, &CardHeader::flags);
  });
}

RUV_EXPORT int32_t RUVAPI RUV_Get_PartitionSize(ruv::Handle h, int32_t* p0, int32_t* p1,
                                                int32_t* p2, int32_t* p3, int32_t* p4) {
  return Guarded<int32_t>(0, [&]() -> int32_t {
    return CopyPerCategory<int32_t>(h, {p0, p1, p2, p3, p4}, &CardHeader::partitionSizes);
  });
}

RUV_EXPORT int32_t RUVAPI RUV_Get_File_Info(ruv::Handle h, uint8_t category, const char* name,
                                            void* record388) {
  return Guarded<int32_t>(0, [&]() -> int32_t {
    if (!name || !record388) return 0;
    // A name longer than 40 bytes matches nothing; never read further than that.
    const size_t length = strnlen(name, ruv::kNameBytes + 1);
    LogCall("RUV_Get_File_Info", category, std::string_view(name, length));
    auto image = CardFor(h);
    if (!image) return 0;
    if (length > ruv::kNameBytes) return 0;
    const RecordingEntry* r = image->FindByName(category, std::string_view(name, length));
    if (!r) return 0;
    std::memcpy(record388, r->fileInfo.data(), ruv::kFileInfoBytes);
    return 1;
  });
}

RUV_EXPORT int32_t RUVAPI RUV_PB_Init(ruv::Handle h) {
  return Guarded<int32_t>(0, [&]() -> int32_t {
    auto playback = Library().Find(h);
    if (!playback) return 0;
    std::lock_guard<std::mutex> guard(playback->Lock());
    playback->Reset();
    return 1;
  });
}

RUV_EXPORT int32_t RUVAPI RUV_PB_Start(ruv::Handle h, uint8_t category, uint8_t /*mode*/,
                                       uint32_t startParam) {
  return Guarded<int32_t>(0, [&]() -> int32_t {
    auto playback = Library().Find(h);
    if (!playback) return 0;
    std::lock_guard<std::mutex> guard(playback->Lock());
    playback->Reset();

    const std::filesystem::path path = CardPathFromEnvironment();
    ReadOnlyFile file;
    const RecordingEntry* recording = nullptr;
    decltype(Library().CardOfOpenFile(path, file)) image;
    if (!path.empty() && file.Open(path)) {
      // The frames are read from this file, so the table must be the one of this file.
      image = Library().CardOfOpenFile(path, file);
      if (image) recording = image->FindByStartParam(category, startParam);
    }
    LogCall("RUV_PB_Start", category, recording ? recording->Name() : std::string_view());
    if (!recording) return 0;
    playback->Start(std::move(file), path, *recording);
    return 1;
  });
}

RUV_EXPORT int32_t RUVAPI RUV_Read_Frame(ruv::Handle h, uint8_t* channel, uint8_t* kind,
                                         uint8_t* flag, int32_t* size, uint8_t* buffer,
                                         uint32_t* value) {
  return Guarded<int32_t>(ruv::kPlaybackError, [&]() -> int32_t {
    auto playback = Library().Find(h);
    if (!playback) return ruv::kPlaybackError;
    std::lock_guard<std::mutex> guard(playback->Lock());
    return playback->ReadFrame(channel, kind, flag, size, buffer, value);
  });
}

// ---- The entry points the program resolves but never calls ----

#define RUV_DEFINE_UNUSED_ENTRY_POINT(name, use, need, bytes) \
  RUV_IF_UNUSED(                                              \
      use, RUV_EXPORT int32_t RUVAPI name(ruv::Handle /*h*/) { return 0; })
RUV_ENTRY_POINTS(RUV_DEFINE_UNUSED_ENTRY_POINT)
#undef RUV_DEFINE_UNUSED_ENTRY_POINT
