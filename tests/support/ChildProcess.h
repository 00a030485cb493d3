#pragma once
// The system's part of BackgroundProcess (tests/support/Process.h): starting a program
// with its standard streams in files, waiting for it, signalling or ending it, and
// reading what it wrote. One source per system implements it (posix/, windows/).

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

namespace testsupport::child {

using Child = BackgroundProcess::Child;

// Starts `argv` reading "in" and writing "out" and "err" of `capture`; null, with
// `error` set, when it cannot.
std::shared_ptr<Child> Start(const std::vector<std::string>& argv, const ProcessOptions& options,
                             const TempDir& capture, std::string& error);
// Waits until the program ends and sets its status (as ProcessResult::exitCode); false,
// with `error` set, when it cannot be waited for.
bool Wait(Child& child, int& exitCode, std::string& error);
void Signal(Child& child, int signal);
// Ends the program at once; false when it cannot be ended, so waiting might not end.
bool End(Child& child);
// What the program (null: none) wrote into `file`, read as text.
std::string ReadOutput(const Child* child, const std::filesystem::path& file);

}  // namespace testsupport::child
