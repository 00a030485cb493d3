#pragma once
// Shared pieces of the stand-in library's tests: the built libRUVLib.so loaded with
// dlopen, temporary folders, the card path in the environment, and mkcard runs.

#include <dlfcn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "device/RuvApi.h"

namespace ruvtest {

namespace fs = std::filesystem;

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

inline std::string LibraryPath() { return std::string(KOLVEX_BIN_DIR) + "/libRUVLib.so"; }

// Loaded once per test process and kept: the library holds process-wide state.
inline const RuvApi& Api() {
  static const RuvApi api = [] {
    RuvApi a;
    a.module = dlopen(LibraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!a.module) {
      ADD_FAILURE() << "dlopen " << LibraryPath() << ": " << dlerror();
      return a;
    }
    auto get = [&](auto& slot, const char* name) {
      slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(a.module, name));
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

// A fresh folder, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "kolvex-ruvlib-XXXXXX").string();
    if (mkdtemp(pattern.data())) m_path = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    if (!m_path.empty()) fs::remove_all(m_path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& Path() const { return m_path; }
  fs::path operator/(const std::string& name) const { return m_path / name; }

 private:
  fs::path m_path;
};

// Sets an environment variable for the scope, restoring the old value after.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : m_name(name) {
    const char* old = getenv(name);
    if (old) m_old = old;
    m_hadOld = old != nullptr;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (m_hadOld) setenv(m_name, m_old.c_str(), 1);
    else unsetenv(m_name);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* m_name;
  std::string m_old;
  bool m_hadOld = false;
};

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

inline std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

inline void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct CommandResult {
  int exitCode = -1;
  std::string output;  // standard output and error together
};

// Runs mkcard on a manifest file.
inline CommandResult RunMkcard(const fs::path& manifest, const fs::path& image) {
  const std::string command = "'" + std::string(KOLVEX_BIN_DIR) + "/mkcard' '" + manifest.string() +
                              "' '" + image.string() + "' 2>&1";
  CommandResult result;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return result;
  std::array<char, 4096> chunk;
  size_t n;
  while ((n = fread(chunk.data(), 1, chunk.size(), pipe)) > 0) result.output.append(chunk.data(), n);
  const int status = pclose(pipe);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Writes `manifest` beside the image and builds the image; fails the test on error.
inline fs::path MakeCard(const TempDir& dir, const std::string& manifest, const std::string& name = "card") {
  const fs::path manifestPath = dir / (name + ".manifest");
  const fs::path imagePath = dir / (name + ".img");
  WriteFile(manifestPath, manifest);
  const CommandResult r = RunMkcard(manifestPath, imagePath);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  return imagePath;
}

// One frame as RUV_Read_Frame delivered it.
struct Frame {
  uint8_t channel = 0;
  uint8_t kind = 0;
  uint8_t flag = 0;
  int32_t size = 0;
  uint32_t value = 0;
  std::vector<uint8_t> payload;  // min(size, 1 MiB) bytes of the buffer when size >= 0
};

struct Playback {
  std::vector<Frame> frames;
  int32_t result = 0;  // the first result without a frame
};

// Plays the recording with `startParam` to its end (at most `limit` calls).
inline Playback PlayAll(ruv::Handle h, uint8_t category, uint32_t startParam, size_t limit = 1000000) {
  Playback p;
  std::vector<uint8_t> buffer(ruv::kFrameBufferBytes);
  Api().PBInit(h);
  Api().PBStart(h, category, 0, startParam);
  for (size_t i = 0; i < limit; ++i) {
    Frame f;
    int32_t r = Api().ReadFrame(h, &f.channel, &f.kind, &f.flag, &f.size, buffer.data(), &f.value);
    if (r != ruv::kFrameDelivered) {
      p.result = r;
      return p;
    }
    if (f.size > 0) {
      f.payload.assign(buffer.begin(), buffer.begin() + std::min<size_t>(f.size, buffer.size()));
    }
    p.frames.push_back(std::move(f));
  }
  p.result = -1;  // did not end
  return p;
}

}  // namespace ruvtest
