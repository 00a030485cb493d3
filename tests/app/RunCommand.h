#pragma once
// Runs a shell command line (the tests quote every path they put in it) and returns its
// standard output; `status` gets the exit code, -1 when it did not exit normally.

#include <sys/wait.h>

#include <cstdio>
#include <string>

inline std::string RunCommand(const std::string& command, int* status = nullptr) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    const int rc = pclose(p);
    if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
  return out;
}
