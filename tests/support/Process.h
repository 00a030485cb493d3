#pragma once
// The tests' way to run another program, to the end or left running, and to set this
// process's environment. What both systems share is in Process.cpp; every call a
// system needs is in its own source (posix/Process.cpp, windows/Process.cpp).
//
// Strings are UTF-8: arguments, environment entries, paths and the captured output.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/TempDir.h"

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

// A program started as RunProcess starts it and left running: its output so far can
// be read, it can be signalled while it runs, and Wait collects its end. A program
// still running when the object goes is ended and waited for.
class BackgroundProcess {
 public:
  explicit BackgroundProcess(const std::vector<std::string>& argv,
                             const ProcessOptions& options = {});
  ~BackgroundProcess();
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;

  std::string Output() const;  // standard output so far
  std::string Errors() const;  // standard error so far
  // POSIX: sends `signal`. Windows has no signals: SIGINT and SIGBREAK become Ctrl+Break
  // sent to the program's own process group (it shares the test's console, when there
  // is one); any other signal, or a program without a console, is ended at once with
  // TerminateProcess and the status 128 + `signal`, as a POSIX program killed by it.
  // A Linux program that a Windows test runs under Wine is out of reach of both: it is
  // left to end by itself.
  void Signal(int signal);
  // Waits until the program ends; the result is kept, so later calls return it again.
  ProcessResult Wait();

  struct Child;  // the system's handle of the program, posix/ or windows/Process.cpp

 private:
  TempDir m_capture;               // the program's input, output and error files
  std::shared_ptr<Child> m_child;  // null when it could not start
  std::string m_startError;
  std::optional<ProcessResult> m_result;  // once waited for
};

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
