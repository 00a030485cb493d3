#pragma once
// Shared pieces of the stand-in library's tests: the built libRUVLib.so loaded with
// dlopen, device handles and whole playbacks. Temporary folders, the environment and
// mkcard runs come from tests/support.

#include <cstdint>
#include <filesystem>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/RuvApi.h"
#include "platform/DynamicLibrary.h"
#include "tests/support/CardImages.h"
#include "tests/support/Files.h"
#include "tests/support/FrameReader.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

namespace ruvtest {

namespace fs = std::filesystem;
using namespace testsupport;

// The entry points the program calls, resolved from the built library.
struct RuvApi {
  void* module = nullptr;
  PFN_RUV_Create Create = nullptr;
  PFN_RUV_Delete Delete = nullptr;
  PFN_RUV_Check_Ruv_Device CheckDevice = nullptr;
  PFN_RUV_Get_File_Cnt GetFileCnt = nullptr;
  PFN_RUV_Get_File_List_tt GetFileListTt = nullptr;
  PFN_RUV_Get_File_Flag GetFileFlag = nullptr;
  PFN_RUV_Get_PartitionSize GetPartitionSize = nullptr;
  PFN_RUV_Get_File_Info GetFileInfo = nullptr;
  PFN_RUV_PB_Init PBInit = nullptr;
  PFN_RUV_PB_Start PBStart = nullptr;
  PFN_RUV_Read_Frame ReadFrame = nullptr;
};

inline std::string LibraryPath() {
  return (std::filesystem::path(KOLVEX_BIN_DIR) / NativeLibraryFileName("RUVLib.dll")).string();
}

// Loaded once per test process and kept: the library holds process-wide state.
inline const RuvApi& Api() {
  static const RuvApi api = [] {
    RuvApi a;
    std::string error;
    a.module = OpenLibraryFile(LibraryPath(), error);
    if (!a.module) {
      ADD_FAILURE() << "cannot load " << LibraryPath() << ": " << error;
      return a;
    }
    auto get = [&](auto& slot, const char* name) {
      slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(
          FindLibrarySymbol(a.module, name));
      if (!slot) ADD_FAILURE() << "missing entry point " << name;
    };
    get(a.Create, "RUV_Create");
    get(a.Delete, "RUV_Delete");
    get(a.CheckDevice, "RUV_Check_Ruv_Device");
    get(a.GetFileCnt, "RUV_Get_File_Cnt");
    get(a.GetFileListTt, "RUV_Get_File_List_tt");
    get(a.GetFileFlag, "RUV_Get_File_Flag");
    get(a.GetPartitionSize, "RUV_Get_PartitionSize");
    get(a.GetFileInfo, "RUV_Get_File_Info");
    get(a.PBInit, "RUV_PB_Init");
    get(a.PBStart, "RUV_PB_Start");
    get(a.ReadFrame, "RUV_Read_Frame");
    return a;
  }();
  return api;
}

// A device handle, deleted at the end of the scope.
class Handle {
 public:
  Handle() : m_h(Api().Create ? Api().Create() : 0) {}
  ~Handle() {
    if (m_h) Api().Delete(m_h);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ruv::Handle get() const { return m_h; }
  operator ruv::Handle() const { return m_h; }

 private:
  ruv::Handle m_h;
};

// One RUV_Read_Frame call on handle `h` through the built library.
inline int32_t ReadFrame(ruv::Handle h, FrameReader& reader) {
  return reader.Read([h](auto... outputs) { return Api().ReadFrame(h, outputs...); });
}

// One frame as RUV_Read_Frame delivered it.
struct Frame : FrameOutputs {
  std::vector<uint8_t> payload;  // min(size, 1 MiB) bytes of the buffer when size >= 0
};

struct Playback {
  std::vector<Frame> frames;
  int32_t result = 0;  // the first result without a frame
};

// Plays the recording with `startParam` to its end (at most `limit` calls).
inline Playback PlayAll(ruv::Handle h, uint8_t category, uint32_t startParam,
                        size_t limit = 1000000) {
  Playback p;
  FrameReader reader;
  Api().PBInit(h);
  Api().PBStart(h, category, 0, startParam);
  for (size_t i = 0; i < limit; ++i) {
    reader.ClearOutputs();  // each frame shows only what its own call wrote
    const int32_t r = ReadFrame(h, reader);
    if (r != ruv::kFrameDelivered) {
      p.result = r;
      return p;
    }
    Frame f;
    static_cast<FrameOutputs&>(f) = reader;
    f.payload = reader.Payload();
    p.frames.push_back(std::move(f));
  }
  p.result = -1;  // did not end
  return p;
}

}  // namespace ruvtest
