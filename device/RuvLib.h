#pragma once
// CRuvLib: the run-time binding to the recorder maker's device library.
//
// Load and Unload run on the main thread only. The forwarding operations may be
// called from any thread between them: they only read the module, the handle and
// the entry points, which do not change while bound. Each forwarding operation calls
// nothing and returns 0 unless the module, the device handle and its entry point are
// all set.

#include <cstdint>
#include <string>
#include <string_view>

#include "device/FileInfoRecord.h"
#include "device/RuvApi.h"

class CRuvLib {
 public:
  // The library's name as the maker ships it; the Linux loader maps X.dll to libX.so.
  static constexpr const char* kLibraryName = "RUVLib.dll";

  CRuvLib() = default;
  ~CRuvLib();
  CRuvLib(const CRuvLib&) = delete;
  CRuvLib& operator=(const CRuvLib&) = delete;

  // 1 when bound, 0 on failure. Looks in `folder` (when not empty), the program's
  // folder, then the system's library search; never the working directory.
  int Load(const std::string& folder);
  // Deletes the device handle and unloads the library.
  void Unload();
  // Frees the module and forgets every entry point; leaves the device handle alone.
  void Clear();

  bool IsBound() const { return m_hModule != nullptr && m_hDevice != 0; }
  // Why the last Load failed (dlerror text or the missing entry point), for diagnostics.
  const std::string& LastError() const { return m_lastError; }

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
  // Implementation fills these in (one pointer per entry point, in the library's order).
  ruv::Handle m_hDevice = 0;
  void* m_hModule = nullptr;
  void* m_entryPoints[ruv::kEntryPointCount] = {};
  std::string m_lastError;
};

// Loads `fileName` from `folder`, the program's folder, then the system search.
// Returns the module handle or null.
void* LoadDeviceLibrary(const std::string& folder, const std::string& fileName);

// Sets `folder` to the folder of a module's file (null: the running program).
bool GetModuleFolder(void* module, std::string& folder);

// Position of the last `separator` byte of `path` that is not the trail byte of a
// CP932 double-byte character, or npos. Pure, so it is testable on any platform.
size_t FindLastSeparatorCp932(std::string_view path, char separator);
