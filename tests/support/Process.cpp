// What both systems share of tests/support/Process.h: the capture files, the result
// read back once, and RunProcess as a background program waited for at once. The
// system's calls are in posix/Process.cpp and windows/Process.cpp.

#include "tests/support/Process.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/Files.h"

namespace testsupport {

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv,
                                     const ProcessOptions& options) {
  if (argv.empty()) {
    m_startError = "no program to run";
    return;
  }
  WriteText(m_capture / "in", options.input);
  m_child = child::Start(argv, options, m_capture, m_startError);
}

BackgroundProcess::~BackgroundProcess() {
  if (m_child && !m_result && child::End(*m_child)) Wait();
}

std::string BackgroundProcess::Output() const {
  return child::ReadOutput(m_child.get(), m_capture / "out");
}

std::string BackgroundProcess::Errors() const {
  return child::ReadOutput(m_child.get(), m_capture / "err");
}

void BackgroundProcess::Signal(int signal) {
  if (m_child && !m_result) child::Signal(*m_child, signal);
}

ProcessResult BackgroundProcess::Wait() {
  if (m_result) return *m_result;
  ProcessResult result;
  if (!m_child) {
    result.err = m_startError;
  } else if (child::Wait(*m_child, result.exitCode, result.err)) {
    result.out = Output();
    result.err = Errors();
  }
  m_result = result;
  return result;
}

ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
  return BackgroundProcess(argv, options).Wait();
}

}  // namespace testsupport
