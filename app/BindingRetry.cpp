#include "app/BindingRetry.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "device/RuvBinding.h"
#include "device/Schedule.h"

namespace fs = std::filesystem;

namespace {

constexpr std::chrono::milliseconds kPeriod(CSchedule::kCyclePeriodMs);

// What a copy into place changes about a library file.
struct FileStamp {
  bool exists = false;
  uintmax_t size = 0;
  fs::file_time_type modified{};
  bool operator==(const FileStamp& o) const {
    return exists == o.exists && size == o.size && modified == o.modified;
  }
};

FileStamp StampOf(const fs::path& file) {
  FileStamp stamp;
  std::error_code error;
  stamp.exists = fs::is_regular_file(file, error);
  if (!stamp.exists) return stamp;
  stamp.size = fs::file_size(file, error);
  stamp.modified = fs::last_write_time(file, error);
  return stamp;
}

// The library files whose change may mend `failure`: those in the places looked in, and
// the file at fault where the system's search found it elsewhere.
std::vector<fs::path> FilesToStamp(const fs::path& folder, const BindingFailure& failure) {
  std::vector<fs::path> files = DeviceLibraryFiles(folder, CRuvLib::kLibraryName);
  if (!failure.folder.empty() && !failure.fileName.empty()) {
    const fs::path atFault = failure.folder / fs::u8path(failure.fileName);
    if (std::find(files.begin(), files.end(), atFault) == files.end()) files.push_back(atFault);
  }
  return files;
}

std::vector<FileStamp> StampsOf(const std::vector<fs::path>& files) {
  std::vector<FileStamp> stamps;
  for (const fs::path& file : files) stamps.push_back(StampOf(file));
  return stamps;
}

bool SameFailure(const BindingFailure& a, const BindingFailure& b) {
  return a.kind == b.kind && a.folder == b.folder && a.fileName == b.fileName &&
         a.systemReason == b.systemReason && a.libraryBits == b.libraryBits &&
         a.entryPoint == b.entryPoint;
}

}  // namespace

BindingRetry::BindingRetry(CRuvLib& lib, fs::path folder, UiCallGate::Poster poster)
    : m_lib(lib), m_folder(std::move(folder)), m_uiGate(std::move(poster)) {}

BindingRetry::~BindingRetry() { Shutdown(); }

bool BindingRetry::RetriedWithoutChange(BindingFailure::Kind kind) {
  using Kind = BindingFailure::Kind;
  return kind != Kind::WrongWordSize && kind != Kind::MissingEntryPoint;
}

void BindingRetry::Start(const BindingFailure& first, Failed failed, Bound bound) {
  if (m_shutDown || m_thread.joinable()) return;
  m_failed = std::move(failed);
  m_bound = std::move(bound);
  m_thread = std::thread([this, first] { Run(first); });
}

void BindingRetry::Shutdown() {
  if (m_shutDown) return;
  m_shutDown = true;
  m_uiGate.BeginShutdown();
  {
    std::lock_guard<std::mutex> lock(m_stopLock);
    m_stop = true;
  }
  m_stopChanged.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

bool BindingRetry::WaitOnePeriod() {
  std::unique_lock<std::mutex> lock(m_stopLock);
  return !m_stopChanged.wait_for(lock, kPeriod, [this] { return m_stop; });
}

void BindingRetry::Run(BindingFailure last) {
  // The stamps of the files at the last attempt; none for the start-up's attempt, whose
  // files were not stamped, so the first period always tries.
  std::optional<std::vector<FileStamp>> triedWith;
  while (WaitOnePeriod()) {
    std::vector<FileStamp> stamps = StampsOf(FilesToStamp(m_folder, last));
    if (triedWith && *triedWith == stamps && !RetriedWithoutChange(last.kind)) continue;
    triedWith = std::move(stamps);
    if (m_lib.Load(m_folder)) {
      m_uiGate.Post([this] { OnBound(); });
      return;  // the binding is the window's from here on
    }
    const BindingFailure failure = m_lib.Failure();
    if (SameFailure(failure, last)) continue;
    last = failure;
    m_uiGate.Post([this, failure] {
      if (m_failed) m_failed(failure);
    });
  }
}

void BindingRetry::OnBound() {
  if (m_thread.joinable()) m_thread.join();  // it has posted its last act
  if (m_bound) m_bound();
}
