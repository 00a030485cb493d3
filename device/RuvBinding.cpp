/*
 * Finds the device library, resolves its entry points into a table and forwards calls through that
 * table with the device handle. Loading tries the folders in order, then the system's search, and
 * gathers both a joined error text and one structured failure. Load keeps a module only when the
 * required entry points are there and RUV_Create gives a handle; otherwise it is closed again. The
 * module, the table and the handle belong together, so Unload gives back the handle before the
 * module goes.
 */
#include "device/RuvBinding.h"

#include "platform/DynamicLibrary.h"
#include "platform/ProgramFolder.h"

namespace {

void AppendError(std::string& errors, const std::string& error) {
  if (!errors.empty()) errors += "; ";
  errors += error;
}

// The loader's message without the "PATH: " it starts with (both systems' loaders
// name the file first), so that a message naming the folder says the path once.
std::string WithoutPathPrefix(const std::string& error, const std::filesystem::path& file) {
  // Both encodings of the path are tried because they can differ on Windows. "/opt/a.so: file too
  // short" becomes "file too short"; a message without the prefix comes back whole.
  for (const std::string& prefix : {file.u8string() + ": ", file.string() + ": "}) {
    if (error.compare(0, prefix.size(), prefix) == 0) return error.substr(prefix.size());
  }
  return error;
}

// One place tried: a failure is noted in `errors` and, for the first folder tried and
// the first folder that holds a library file, in `failure`.
void* OpenLibraryIn(const std::filesystem::path& folder, const std::string& file,
                    std::string& errors, BindingFailure& failure, bool& fileFound) {
  const std::filesystem::path path = folder / std::filesystem::u8path(file);
  std::string error;
  void* module = OpenLibraryFile(path, error);
  if (module != nullptr) return module;
  AppendError(errors, error);
  // With an error code the check does not throw on file system errors; a path that cannot be
  // examined counts as holding no file.
  std::error_code ignored;
  const bool exists = std::filesystem::is_regular_file(path, ignored);
  // If the first folder has no file and the second has one that is refused, the second replaces
  // the first in `failure`. Once a file has been found, later folders add only to `errors`.
  if (fileFound || (!exists && !failure.folder.empty())) return nullptr;
  fileFound = exists;
  failure.kind = BindingFailure::Kind::NotLoaded;
  failure.folder = folder;
  failure.systemReason = WithoutPathPrefix(error, path);
  // A file the loader refuses may simply be built for the other word size: say so
  // only when its header proves it.
  const int bits = exists ? ExecutableFileWordBits(path) : 0;
  // 0 means the header settled nothing, so the failure stays NotLoaded. A 64-bit program meeting
  // an i386 file gets 32 and reports WrongWordSize; an ARM64 file in an x86-64 program gives 64 on
  // both sides and stays NotLoaded.
  if (bits != 0 && bits != ProgramWordBits()) {
    failure.kind = BindingFailure::Kind::WrongWordSize;
    failure.libraryBits = bits;
  }
  return nullptr;
}

// The folders looked in before the system's search: `folder` (when not empty), then
// the program's folder.
std::vector<std::filesystem::path> DeviceLibraryFolders(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> folders;
  if (!folder.empty()) folders.push_back(folder);
  std::filesystem::path programFolder;
  // When the program's folder cannot be had it is left out, so the list may be empty and the load
  // goes straight to the system's search.
  if (GetModuleFolder(nullptr, programFolder)) folders.push_back(programFolder);
  return folders;
}

}  // namespace

// Builds its paths from the same folder list and file name as LoadDeviceLibrary, so the two agree
// on places and order. It does not check that the files exist.
std::vector<std::filesystem::path> DeviceLibraryFiles(const std::filesystem::path& folder,
                                                      const std::string& fileName) {
  const std::filesystem::path file = std::filesystem::u8path(NativeLibraryFileName(fileName));
  std::vector<std::filesystem::path> files;
  for (const std::filesystem::path& place : DeviceLibraryFolders(folder))
    files.push_back(place / file);
  return files;
}

void* LoadDeviceLibrary(const std::filesystem::path& folder, const std::string& fileName,
                        std::string* error, BindingFailure* failure) {
  const std::string file = NativeLibraryFileName(fileName);
  std::string errors;
  BindingFailure found;
  found.fileName = file;
  bool fileFound = false;
  void* module = nullptr;
  for (const std::filesystem::path& place : DeviceLibraryFolders(folder)) {
    module = OpenLibraryIn(place, file, errors, found, fileFound);
    if (module != nullptr) break;
  }

  // The system's search never includes the working directory.
  if (module == nullptr) {
    std::string systemError;
    module = OpenSystemLibrary(file, systemError);
    if (module == nullptr) {
      AppendError(errors, systemError);
      // The kind is still None only when no folder was tried, as the first failed folder sets it.
      // Otherwise the folder's own reason is kept.
      if (found.kind == BindingFailure::Kind::None)
        found.systemReason = WithoutPathPrefix(systemError, file);
      // No folder held a file: the library is missing, whatever each loader said.
      if (!fileFound) found.kind = BindingFailure::Kind::NotFound;
    }
  }
  // The outputs are written only when every place failed. A library found later in the search
  // leaves them untouched, whatever the earlier folders reported.
  if (module == nullptr && error != nullptr) *error = errors;
  if (module == nullptr && failure != nullptr) *failure = found;
  return module;
}

CRuvLib::~CRuvLib() { Unload(); }

int CRuvLib::Load(const std::filesystem::path& folder) {
  if (m_hDevice != 0) {
    m_lastError = "the device library is already bound";
    return 0;
  }
  Clear();  // a module without a handle is never kept; start from nothing
  m_lastError.clear();
  m_failure = BindingFailure();
  m_hModule = LoadDeviceLibrary(folder, kLibraryName, &m_lastError, &m_failure);
  if (m_hModule == nullptr) return 0;

  ResolveEntryPoints();
  if (const char* missing = FirstMissingRequired()) {
    m_lastError = std::string("the device library lacks the entry point ") + missing;
    // This must come before Clear, since it asks the open module for its path, and before
    // entryPoint is set, since it resets the whole failure. `missing` points into the constant
    // name table, so it outlives the module.
    NoteLoadedLibraryFailure(BindingFailure::Kind::MissingEntryPoint);
    m_failure.entryPoint = missing;
    Clear();
    return 0;
  }
  // The pointer needs no null test here: RUV_Create is marked Required, so the check above has
  // already refused a library without it.
  m_hDevice =
      reinterpret_cast<PFN_RUV_Create>(m_entryPoints[ruv::IndexOf(ruv::EntryPoint::RUV_Create)])();
  if (m_hDevice != 0) return 1;
  m_lastError = "RUV_Create returned no device handle";
  NoteLoadedLibraryFailure(BindingFailure::Kind::NoDeviceHandle);
  Clear();
  return 0;
}

// The library was loaded but cannot serve: the failure names the file that was loaded.
void CRuvLib::NoteLoadedLibraryFailure(BindingFailure::Kind kind) {
  m_failure = BindingFailure();
  m_failure.kind = kind;
  const std::filesystem::path file = ModuleFilePath(m_hModule);
  m_failure.folder = file.parent_path();
  m_failure.fileName = file.filename().u8string();
}

bool CRuvLib::IsStandIn() const {
  return m_hModule != nullptr && LibraryProductName(m_hModule) == kStandInProductName;
}

void CRuvLib::ResolveEntryPoints() {
  // The export order, except that RUV_Set_Pcfolder follows RUV_Set_Seek_Pos.
  constexpr size_t kSetPcfolder = ruv::IndexOf(ruv::EntryPoint::RUV_Set_Pcfolder);
  constexpr size_t kSetSeekPos = ruv::IndexOf(ruv::EntryPoint::RUV_Set_Seek_Pos);
  auto resolve = [this](size_t index) {
    m_entryPoints[index] = FindLibrarySymbol(m_hModule, ruv::kEntryPointNames[index]);
  };
  for (size_t i = 0; i < ruv::kEntryPointCount; ++i) {
    // Its own turn at index 30 is skipped because it was already looked up right after index 19.
    // Only the lookup order changes; the result still lands in slot 30.
    if (i == kSetPcfolder) continue;
    resolve(i);
    if (i == kSetSeekPos) resolve(kSetPcfolder);
  }
}

const char* CRuvLib::FirstMissingRequired() const {
  for (size_t i = 0; i < ruv::kEntryPointCount; ++i) {
    if (ruv::kEntryPointRequired[i] && m_entryPoints[i] == nullptr) return ruv::kEntryPointNames[i];
  }
  return nullptr;
}

// The handle goes back through RUV_Delete while the library's code is still loaded; Clear then
// closes the module. Zeroing the handle lets a later Load pass its check, and a second Unload
// finds no module and does nothing.
void CRuvLib::Unload() {
  if (m_hModule != nullptr && m_hDevice != 0 &&
      m_entryPoints[ruv::IndexOf(ruv::EntryPoint::RUV_Delete)] != nullptr) {
    reinterpret_cast<PFN_RUV_Delete>(m_entryPoints[ruv::IndexOf(ruv::EntryPoint::RUV_Delete)])(
        m_hDevice);
    m_hDevice = 0;
  }
  if (m_hModule != nullptr) Clear();
}

// The table is emptied along with the module because its pointers lead into the library's code.
// The device handle is not touched here, so callers must have given it back or never obtained it.
void CRuvLib::Clear() {
  CloseLibrary(m_hModule);
  m_hModule = nullptr;
  for (void*& entry : m_entryPoints) entry = nullptr;
}

int CRuvLib::CheckDevice(uint8_t* driveNumber, void* deviceInfo44) {
  auto fn = Bound<PFN_RUV_Check_Ruv_Device>(ruv::EntryPoint::RUV_Check_Ruv_Device);
  if (!fn) return 0;
  // Only device checks exclude one another; the other forwarding methods here do not take this
  // lock.
  std::lock_guard<std::mutex> oneAtATime(m_checkDeviceLock);
  return fn(m_hDevice, driveNumber, deviceInfo44);
}

int CRuvLib::GetFileInfo(uint8_t category, const char* name, FileInfoRecord* record) {
  auto fn = Bound<PFN_RUV_Get_File_Info>(ruv::EntryPoint::RUV_Get_File_Info);
  return fn ? fn(m_hDevice, category, name, record != nullptr ? record->data() : nullptr) : 0;
}

int CRuvLib::GetFileCnt(uint8_t category) {
  auto fn = Bound<PFN_RUV_Get_File_Cnt>(ruv::EntryPoint::RUV_Get_File_Cnt);
  return fn ? fn(m_hDevice, category) : 0;
}

int CRuvLib::GetFileListTt(uint8_t category, int32_t capacity, char* names40, uint32_t* unused,
                           uint32_t* sizes, int32_t* seconds) {
  // The table marks this entry point Optional, so a library can be bound without it. With a null
  // pointer the result is 0 and the caller's buffers stay as they were.
  auto fn = Bound<PFN_RUV_Get_File_List_tt>(ruv::EntryPoint::RUV_Get_File_List_tt);
  return fn ? fn(m_hDevice, category, capacity, names40, unused, sizes, seconds) : 0;
}

int CRuvLib::GetFileFlag(uint8_t* f0, uint8_t* f1, uint8_t* f2, uint8_t* f3, uint8_t* f4) {
  auto fn = Bound<PFN_RUV_Get_File_Flag>(ruv::EntryPoint::RUV_Get_File_Flag);
  return fn ? fn(m_hDevice, f0, f1, f2, f3, f4) : 0;
}

int CRuvLib::GetPartitionSize(int32_t* p0, int32_t* p1, int32_t* p2, int32_t* p3, int32_t* p4) {
  // Optional as well: when no call is made the five sizes keep their earlier values, which
  // PartitionSizes relies on from load to load.
  auto fn = Bound<PFN_RUV_Get_PartitionSize>(ruv::EntryPoint::RUV_Get_PartitionSize);
  return fn ? fn(m_hDevice, p0, p1, p2, p3, p4) : 0;
}

void CRuvLib::PBInit() {
  if (auto fn = Bound<PFN_RUV_PB_Init>(ruv::EntryPoint::RUV_PB_Init)) fn(m_hDevice);
}

void CRuvLib::PBStart(uint8_t category, uint8_t mode, uint32_t startParam) {
  if (auto fn = Bound<PFN_RUV_PB_Start>(ruv::EntryPoint::RUV_PB_Start))
    fn(m_hDevice, category, mode, startParam);
}

int CRuvLib::ReadFrame(uint8_t* channel, uint8_t* kind, uint8_t* flag, int32_t* size,
                       uint8_t* buffer, uint32_t* value) {
  auto fn = Bound<PFN_RUV_Read_Frame>(ruv::EntryPoint::RUV_Read_Frame);
  return fn ? fn(m_hDevice, channel, kind, flag, size, buffer, value) : 0;
}

int FetchFileInfo(CRuvLib& lib, uint8_t category, const std::string& rawName,
                  FileInfoRecord& record) {
  // Clearing first keeps an earlier recording's data from showing through when the call is not
  // made or fills only part of the record; an untouched record reads as not filmed for either
  // camera.
  record.Clear();
  return lib.GetFileInfo(category, rawName.c_str(), &record);
}
