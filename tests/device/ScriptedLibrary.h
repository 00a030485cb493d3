#pragma once
// The scripted device library's controls, shared by the device and listing tests.

#include <array>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "device/FileInfoRecord.h"
#include "platform/DynamicLibrary.h"
#include "tests/device/ScriptedRuvLib.h"

namespace testsupport {

namespace fs = std::filesystem;

// The folder of one variant of the scripted device library (each holds a libRUVLib.so).
inline fs::path ScriptedLibraryFolder(const std::string& variant) {
  return fs::path(KOLVEX_FIXTURE_LIB_DIR) / variant;
}

// A handle of the test's own on one scripted library: it keeps the library (and the
// answers set through it) loaded across the binding's loads and unloads.
class ScriptedLibrary {
 public:
  explicit ScriptedLibrary(const std::string& variant = "scripted")
      : m_folder(ScriptedLibraryFolder(variant)) {
    std::string error;
    m_module = OpenLibraryFile(m_folder / NativeLibraryFileName("RUVLib.dll"), error);
    if (m_module == nullptr) throw std::runtime_error(error);
    Reset();
  }
  ~ScriptedLibrary() { CloseLibrary(m_module); }
  ScriptedLibrary(const ScriptedLibrary&) = delete;
  ScriptedLibrary& operator=(const ScriptedLibrary&) = delete;

  std::string Folder() const { return m_folder.string(); }

  void Reset() { Fn<PFN_Scripted_Reset>("Scripted_Reset")(); }
  void SetDrive(uint8_t drive) { Fn<PFN_Scripted_SetDrive>("Scripted_SetDrive")(drive); }
  void SetPartitions(const std::array<int32_t, 5>& sizes) {
    Fn<PFN_Scripted_SetPartitions>("Scripted_SetPartitions")(sizes.data());
  }
  void SetCount(uint8_t category, int32_t count) {
    Fn<PFN_Scripted_SetCount>("Scripted_SetCount")(category, count);
  }
  void SetListResult(uint8_t category, int32_t result) {
    Fn<PFN_Scripted_SetListResult>("Scripted_SetListResult")(category, result);
  }
  void AddEntry(uint8_t category, const std::string& name, uint32_t sizeBytes = 0,
                int32_t seconds = 0) {
    Fn<PFN_Scripted_AddEntry>("Scripted_AddEntry")(category, name.data(), name.size(), sizeBytes,
                                                   seconds);
  }
  void SetFileInfo(const std::string& name, const void* record388) {
    Fn<PFN_Scripted_SetFileInfo>("Scripted_SetFileInfo")(name.c_str(), record388);
  }
  // The details of `name`: a front camera of `width` x `height` pictures at `fps`, no rear.
  void SetFrontCamera(const std::string& name, uint8_t fps, uint16_t width, uint16_t height) {
    FileInfoRecord info;
    info.Clear();
    info.setFps(0, fps);
    info.setWidth(0, width);
    info.setHeight(0, height);
    SetFileInfo(name, info.data());
  }
  int Calls(const char* entryPoint = "*") {
    return Fn<PFN_Scripted_CallCount>("Scripted_CallCount")(entryPoint);
  }
  int LastInfoCategory() {
    return Fn<PFN_Scripted_LastInfoCategory>("Scripted_LastInfoCategory")();
  }
  void SetFrames(const std::vector<ScriptedFrame>& frames, int32_t rounds, int32_t endResult) {
    Fn<PFN_Scripted_SetFrames>("Scripted_SetFrames")(
        frames.data(), static_cast<int32_t>(frames.size()), rounds, endResult);
  }
  void SetCheckDeviceDwell(int32_t micros) {
    Fn<PFN_Scripted_SetCheckDeviceDwell>("Scripted_SetCheckDeviceDwell")(micros);
  }
  int CheckDeviceOverlaps() {
    return Fn<PFN_Scripted_CheckDeviceOverlaps>("Scripted_CheckDeviceOverlaps")();
  }
  int ReadsDuringCheckDevice() {
    return Fn<PFN_Scripted_ReadsDuringCheckDevice>("Scripted_ReadsDuringCheckDevice")();
  }
  void PullCardAfterReads(int32_t reads) {
    Fn<PFN_Scripted_PullCardAfterReads>("Scripted_PullCardAfterReads")(reads);
  }

 private:
  template <typename F>
  F Fn(const char* name) {
    void* symbol = FindLibrarySymbol(m_module, name);
    if (symbol == nullptr) throw std::runtime_error(std::string("no ") + name);
    return reinterpret_cast<F>(symbol);
  }

  fs::path m_folder;
  void* m_module = nullptr;
};

}  // namespace testsupport
