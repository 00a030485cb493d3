#pragma once
// Helpers shared by the device, listing and command-line tests: temporary folders,
// child processes, and the scripted device library's controls.

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/device/ScriptedRuvLib.h"

extern char** environ;

namespace testsupport {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "kolvex-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(m_path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return m_path; }
  fs::path operator/(const std::string& name) const { return m_path / name; }

 private:
  fs::path m_path;
};

struct ChildResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

inline std::string ReadWholeFile(const fs::path& path) {
  std::string text;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0) text.append(buffer, n);
    std::fclose(f);
  }
  return text;
}

// Runs `program` with `args` in `cwd` with exactly `env` (plus the sanitizer options of
// this process, so a sanitized child reports like its parent), capturing its output.
inline ChildResult RunChild(const fs::path& program, const std::vector<std::string>& args,
                            const fs::path& cwd, std::vector<std::string> env) {
  TempDir capture;
  const fs::path outPath = capture / "out";
  const fs::path errPath = capture / "err";
  for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "HOME", "PATH"}) {
    if (const char* value = std::getenv(keep)) env.push_back(std::string(keep) + "=" + value);
  }
  std::vector<std::string> argvStrings{program.string()};
  argvStrings.insert(argvStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argvStrings) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  // fork + exec rather than posix_spawn: the child must change its folder first.
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
    if (chdir(cwd.c_str()) != 0) _exit(125);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  ChildResult result;
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = ReadWholeFile(outPath);
  result.err = ReadWholeFile(errPath);
  return result;
}

// Polls `condition` every 20 ms until it holds or `timeout` passes.
inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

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
    m_module = dlopen((m_folder / "libRUVLib.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_module == nullptr) throw std::runtime_error(dlerror());
    Reset();
  }
  ~ScriptedLibrary() { dlclose(m_module); }
  ScriptedLibrary(const ScriptedLibrary&) = delete;
  ScriptedLibrary& operator=(const ScriptedLibrary&) = delete;

  std::string folder() const { return m_folder.string(); }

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
  void PullCardAfterReads(int32_t reads) {
    Fn<PFN_Scripted_PullCardAfterReads>("Scripted_PullCardAfterReads")(reads);
  }

 private:
  template <typename F>
  F Fn(const char* name) {
    void* symbol = dlsym(m_module, name);
    if (symbol == nullptr) throw std::runtime_error(std::string("no ") + name);
    return reinterpret_cast<F>(symbol);
  }

  fs::path m_folder;
  void* m_module = nullptr;
};

}  // namespace testsupport
