// The POSIX side of tests/support/Process.h: posix_spawn with the output in files,
// waitpid and kill, and setenv/unsetenv.

#include "tests/support/Process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include "tests/support/ChildProcess.h"
#include "tests/support/Files.h"

extern char** environ;

namespace testsupport {

namespace {

// Passed even to a child with a clean environment.
constexpr const char* kAlwaysPassed[] = {"PATH",          "HOME",         "ASAN_OPTIONS",
                                         "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"};

// An entry without '=' is its own name, since substr then takes the whole string.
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
  // Each entry first removes those of the same name: an inherited PATH=/a and a given PATH=/b
  // leave only PATH=/b. Among repeated names in the options, the last one wins.
  for (const std::string& entry : options.environment) {
    const std::string name = NameOf(entry);
    for (auto it = env.begin(); it != env.end();) {
      it = NameOf(*it) == name ? env.erase(it) : it + 1;
    }
    env.push_back(entry);
  }
  return env;
}

// The pointers refer to the characters inside `strings`, which must outlive them and stay
// unmodified while they are in use.
std::vector<char*> NullTerminated(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

struct BackgroundProcess::Child {
  pid_t pid = -1;
  std::string program;  // for messages
};

namespace child {

std::shared_ptr<Child> Start(const std::vector<std::string>& argv, const ProcessOptions& options,
                             const TempDir& capture, std::string& error) {
  const std::string inPath = (capture / "in").string();
  const std::string outPath = (capture / "out").string();
  const std::string errPath = (capture / "err").string();
  // The spawn call wants pointers to non-const characters, so they point into local copies that
  // live until it returns.
  std::vector<std::string> args = argv;
  std::vector<std::string> env = ChildEnvironment(options);
  std::vector<char*> argp = NullTerminated(args);
  std::vector<char*> envp = NullTerminated(env);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Opened without O_CREAT, so the "in" file must exist before the spawn; the BackgroundProcess
  // constructor writes it first.
  posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  // File actions run in the order they were added, so the capture files are opened before the
  // directory changes and a relative path to them still resolves.
  if (!options.workingDirectory.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());
  }
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns the error number itself, which is why strerror gets rc and not errno.
  if (rc != 0) {
    error = "cannot start " + argv[0] + ": " + std::strerror(rc);
    return nullptr;
  }
  auto child = std::make_shared<Child>();
  child->pid = pid;
  child->program = argv[0];
  return child;
}

bool Wait(Child& child, int& exitCode, std::string& error) {
  int status = 0;
  pid_t waited;
  // A signal handled in this process can interrupt the wait with EINTR; the child is still there,
  // so wait again.
  while ((waited = waitpid(child.pid, &status, 0)) < 0 && errno == EINTR) {
  }
  if (waited < 0) {
    error = "cannot wait for " + child.program + ": " + std::strerror(errno);
    return false;
  }
  if (WIFEXITED(status)) {
    exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    // The shell's convention: a child ended by SIGKILL, signal 9, gives 137.
    exitCode = 128 + WTERMSIG(status);
  }
  return true;
}

void Signal(Child& child, int signal) { kill(child.pid, signal); }

// SIGKILL cannot be caught or ignored. Returning true makes the BackgroundProcess destructor call
// Wait, which collects the child so that it does not stay a zombie.
bool End(Child& child) {
  kill(child.pid, SIGKILL);
  return true;
}

// The output is in a plain file, so it can be read while the child is still writing, and the
// child's handle is not needed.
std::string ReadOutput(const Child*, const std::filesystem::path& file) { return ReadText(file); }

}  // namespace child

std::optional<std::string> GetEnv(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void SetEnv(const std::string& name, const std::string& value) {
  // The final 1 makes setenv replace an existing value.
  setenv(name.c_str(), value.c_str(), 1);
}

void UnsetEnv(const std::string& name) { unsetenv(name.c_str()); }

}  // namespace testsupport
