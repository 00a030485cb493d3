// The POSIX side of tests/support/Process.h: posix_spawn with the output in files, and
// setenv/unsetenv.

#include "tests/support/Process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

extern char** environ;

namespace testsupport {

namespace {

// Passed even to a child with a clean environment.
constexpr const char* kAlwaysPassed[] = {"PATH", "HOME", "ASAN_OPTIONS", "UBSAN_OPTIONS",
                                         "LSAN_OPTIONS", "TSAN_OPTIONS"};

std::string NameOf(const std::string& entry) { return entry.substr(0, entry.find('=')); }

std::vector<std::string> ChildEnvironment(const ProcessOptions& options) {
  std::vector<std::string> env;
  if (options.cleanEnvironment) {
    for (const char* name : kAlwaysPassed) {
      if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    }
  } else {
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  }
  for (const std::string& entry : options.environment) {
    const std::string name = NameOf(entry);
    for (auto it = env.begin(); it != env.end();) {
      it = NameOf(*it) == name ? env.erase(it) : it + 1;
    }
    env.push_back(entry);
  }
  return env;
}

std::vector<char*> NullTerminated(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
  ProcessResult result;
  if (argv.empty()) {
    result.err = "no program to run";
    return result;
  }
  TempDir capture;
  const std::string inPath = (capture / "in").string();
  const std::string outPath = (capture / "out").string();
  const std::string errPath = (capture / "err").string();
  WriteText(inPath, options.input);

  std::vector<std::string> args = argv;
  std::vector<std::string> env = ChildEnvironment(options);
  std::vector<char*> argp = NullTerminated(args);
  std::vector<char*> envp = NullTerminated(env);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!options.workingDirectory.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());
  }
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    result.err = "cannot start " + argv[0] + ": " + std::strerror(rc);
    return result;
  }
  int status = 0;
  pid_t waited;
  while ((waited = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  if (waited < 0) {
    result.err = "cannot wait for " + argv[0] + ": " + std::strerror(errno);
    return result;
  }
  if (WIFEXITED(status)) {
    result.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.exitCode = 128 + WTERMSIG(status);
  }
  result.out = ReadText(outPath);
  result.err = ReadText(errPath);
  return result;
}

std::optional<std::string> GetEnv(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void SetEnv(const std::string& name, const std::string& value) { setenv(name.c_str(), value.c_str(), 1); }

void UnsetEnv(const std::string& name) { unsetenv(name.c_str()); }

}  // namespace testsupport
