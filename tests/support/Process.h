#pragma once
// The tests' way to run another program and to set this process's environment. One
// source per system implements it (posix/Process.cpp); every call the system needs
// for it lives there.
//
// Strings are UTF-8: arguments, environment entries, paths and the captured output.

#include <filesystem>
#include <optional>
#include <utility>
#include <string>
#include <vector>

namespace testsupport {

struct ProcessOptions {
  // NAME=VALUE entries for the child, each replacing a variable of the same name.
  std::vector<std::string> environment;
  // The child starts from `environment` alone instead of this process's environment;
  // PATH, HOME and the sanitizers' options are still passed, so a sanitized child
  // reports like its parent.
  bool cleanEnvironment = false;
  std::filesystem::path workingDirectory;  // empty: this process's
  std::string input;                       // the child's standard input
};

struct ProcessResult {
  int exitCode = -1;  // the exit status; 128 + the signal that ended it; -1: could not start
  std::string out;    // standard output
  std::string err;    // standard error (or why the program could not start)

  std::string AllOutput() const { return out + err; }
};

// Runs argv[0] (a path, or a name looked up in PATH) with the arguments argv[1...],
// without a shell, and waits for it to end. The output is collected in files, so a
// child that writes much never blocks on a full pipe.
ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// This process's environment.
std::optional<std::string> GetEnv(const std::string& name);
void SetEnv(const std::string& name, const std::string& value);
void UnsetEnv(const std::string& name);

// Sets an environment variable for the scope (std::nullopt: removes it) and restores
// it, or its absence, after. The stand-in device library reads RUVLIB_CARD at each
// call, so a test that sets it through this object never leaves its card to the tests
// that follow. Change it only while no other thread may read the environment.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value)
      : m_name(std::move(name)), m_old(GetEnv(m_name)) {
    Set(value);
  }
  ~ScopedEnv() { Set(m_old); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  // A new value for the rest of the scope; the old one is still restored at its end.
  void Set(const std::optional<std::string>& value) {
    if (value) {
      SetEnv(m_name, *value);
    } else {
      UnsetEnv(m_name);
    }
  }

 private:
  std::string m_name;
  std::optional<std::string> m_old;
};

}  // namespace testsupport
