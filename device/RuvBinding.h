#pragma once
// CRuvLib: the run-time binding to the recorder maker's device library.
//
// Load and Unload run on one thread at a time, while no other thread uses the binding
// (the window's start, its retry while the library is missing, its close). The
// forwarding operations may be called from any thread between them: they only read
// the module, the handle and the entry points, which do not change while bound. Each forwarding
// operation calls nothing and returns 0 unless the module, the device handle and its entry point
// are all set.
//
// CheckDevice alone is serialized: the watch thread and the export's card-presence
// check both call it, and nothing says the maker's library takes two calls of that
// entry point at once. Every other entry point is called as before, without a lock.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "device/BindingFailure.h"
#include "device/FileInfoRecord.h"
#include "device/RuvApi.h"

class CRuvLib {
 public:
  // The library's name as the maker ships it; on Linux the same library is libX.so.
  static constexpr const char* kLibraryName = "RUVLib.dll";
  // The product name our stand-in library declares (its version resource on Windows,
  // an ELF note elsewhere); the maker's library declares another or none.
  static constexpr const char* kStandInProductName = "Kolvex stand-in RUVLib";

  CRuvLib() = default;
  ~CRuvLib();
  CRuvLib(const CRuvLib&) = delete;
  CRuvLib& operator=(const CRuvLib&) = delete;

  // 1 when bound, 0 on failure. Looks in `folder` (when not empty), the program's
  // folder, then the system's library search; never the working directory.
  int Load(const std::filesystem::path& folder);
  // Deletes the device handle and unloads the library.
  void Unload();
  // Frees the module and forgets every entry point; leaves the device handle alone.
  void Clear();

  bool IsBound() const { return m_hModule != nullptr && m_hDevice != 0; }
  // Why the last Load failed (dlerror text or the missing entry point), for diagnostics.
  const std::string& LastError() const { return m_lastError; }
  // Why the last Load failed, for the user: the folder looked in and what was wrong.
  const BindingFailure& Failure() const { return m_failure; }
  // True when the bound library is our stand-in, which reads card images (RUVLIB_CARD)
  // instead of a card's disk.
  bool IsStandIn() const;

  int CheckDevice(uint8_t* driveNumber, void* deviceInfo44);
  int GetFileInfo(uint8_t category, const char* name, FileInfoRecord* record);
  int GetFileCnt(uint8_t category);
  int GetFileListTt(uint8_t category, int32_t capacity, char* names40, uint32_t* unused,
                    uint32_t* sizes, int32_t* seconds);
  int GetFileFlag(uint8_t* f0, uint8_t* f1, uint8_t* f2, uint8_t* f3, uint8_t* f4);
  int GetPartitionSize(int32_t* p0, int32_t* p1, int32_t* p2, int32_t* p3, int32_t* p4);
  void PBInit();
  void PBStart(uint8_t category, uint8_t mode, uint32_t startParam);
  int ReadFrame(uint8_t* channel, uint8_t* kind, uint8_t* flag, int32_t* size, uint8_t* buffer,
                uint32_t* value);

 private:
  void ResolveEntryPoints();
  void NoteLoadedLibraryFailure(BindingFailure::Kind kind);
  // The name of the first required entry point the library lacks, or null.
  const char* FirstMissingRequired() const;
  // The entry point, typed, when module, handle and entry point are all set; else null.
  template <typename Fn>
  Fn Bound(ruv::EntryPoint entryPoint) const {
    if (m_hModule == nullptr || m_hDevice == 0) return nullptr;
    return reinterpret_cast<Fn>(m_entryPoints[ruv::IndexOf(entryPoint)]);
  }

  // Held for the whole of each RUV_Check_Ruv_Device call, so that no two of them
  // (the watch thread's and the export's card check) are ever inside the library at once.
  std::mutex m_checkDeviceLock;

  ruv::Handle m_hDevice = 0;
  void* m_hModule = nullptr;
  void* m_entryPoints[ruv::kEntryPointCount] = {};
  std::string m_lastError;
  BindingFailure m_failure;
};

// Loads `fileName` from `folder`, the program's folder, then the system search.
// Returns the module handle or null; on failure `error`, when given, receives the
// loader's message for each place tried, and `failure`, when given, the folder and
// reason a user can act on.
void* LoadDeviceLibrary(const std::filesystem::path& folder, const std::string& fileName,
                        std::string* error = nullptr, BindingFailure* failure = nullptr);

// The library files LoadDeviceLibrary tries before the system's search, in its order:
// `fileName` as the system names it, in `folder` (when not empty), then in the
// program's folder.
std::vector<std::filesystem::path> DeviceLibraryFiles(const std::filesystem::path& folder,
                                                      const std::string& fileName);

// What the card says of one recording, the one way every part asks it: clears `record`
// (a library that fills nothing must not leave stale or random bytes), then asks the
// library to fill it for `rawName` (the name's bytes as listed). Returns the library's
// result: 0 when nothing is bound or the name is unknown, the record then all zero.
int FetchFileInfo(CRuvLib& lib, uint8_t category, const std::string& rawName,
                  FileInfoRecord& record);
