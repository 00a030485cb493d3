// The Windows side of tests/support/Process.h: CreateProcessW with the output in files
// (Linux programs under Wine through the host's shell), Ctrl+Break and TerminateProcess
// for signals, and the process environment through the wide API (which the C
// run-time's copy follows).

#include "tests/support/Process.h"

#include <windows.h>

#include <csignal>
#include <cstdlib>
#include <map>

#include "platform/windows/WideText.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Files.h"

namespace testsupport {

namespace {

// Passed even to a child with a clean environment; Windows programs need SystemRoot.
constexpr const char* kAlwaysPassed[] = {"PATH",        "SYSTEMROOT",   "WINDIR",  "TEMP", "TMP",
                                         "USERPROFILE", "LOCALAPPDATA", "APPDATA", "HOME"};

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The environment as NAME (upper case, as Windows compares them) -> NAME=VALUE.
std::map<std::string, std::string> CurrentEnvironment() {
  std::map<std::string, std::string> env;
  wchar_t* block = GetEnvironmentStringsW();
  for (const wchar_t* e = block; e != nullptr && *e != L'\0'; e += wcslen(e) + 1) {
    const std::string entry = WideToUtf8(e);
    const size_t eq = entry.find('=', 1);  // "=C:" entries begin with '='
    if (eq != std::string::npos) env[Upper(entry.substr(0, eq))] = entry;
  }
  FreeEnvironmentStringsW(block);
  return env;
}

std::wstring EnvironmentBlock(const ProcessOptions& options) {
  std::map<std::string, std::string> env = CurrentEnvironment();
  if (options.cleanEnvironment) {
    std::map<std::string, std::string> kept;
    for (const char* name : kAlwaysPassed) {
      const auto it = env.find(name);
      if (it != env.end()) kept.insert(*it);
    }
    env = kept;
  }
  for (const std::string& entry : options.environment) {
    env[Upper(entry.substr(0, entry.find('=')))] = entry;
  }
  std::wstring block;
  for (const auto& [name, entry] : env) block += Utf8ToWide(entry) + L'\0';
  block += L'\0';
  return block;
}

// One argument quoted as the C run-time's parser reads it back.
std::wstring Quoted(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
    return argument;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

std::string WithoutCarriageReturns(std::string text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

// Under Wine: the Unix path of a Windows path (wine_get_unix_file_name), else empty.
std::string UnixPathOf(const std::wstring& windowsPath) {
  using UnixName = char*(CDECL*)(const wchar_t*);
  static const auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (unixName == nullptr) return {};
  char* name = unixName(windowsPath.c_str());
  if (name == nullptr) return {};
  std::string path = name;
  HeapFree(GetProcessHeap(), 0, name);
  return path;
}

struct Program {
  std::wstring path;
  bool host = false;  // a Linux program of the machine Wine runs on
};

// The program to start: a path as given; a bare name through the search path, then,
// under Wine, among the Linux host's programs (the tests' ffprobe and ffmpeg live there).
Program FindProgram(const std::string& program) {
  const std::wstring wide = Utf8ToWide(program);
  if (program.find_first_of("/\\:") != std::string::npos) {
    // A program named without its extension, as the POSIX tests name them.
    if (GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES &&
        GetFileAttributesW((wide + L".exe").c_str()) != INVALID_FILE_ATTRIBUTES) {
      return {wide + L".exe"};
    }
    // A file that is no Windows program (a script, a Linux program) is the host's.
    const std::string head = ReadText(std::filesystem::path(wide)).substr(0, 2);
    return {wide, !head.empty() && head != "MZ"};
  }
  wchar_t found[MAX_PATH];
  if (SearchPathW(nullptr, wide.c_str(), L".exe", MAX_PATH, found, nullptr) != 0) return {found};
  for (const wchar_t* folder : {L"Z:\\usr\\bin\\", L"Z:\\usr\\local\\bin\\"}) {
    const std::wstring candidate = folder + wide;
    if (GetFileAttributesW(candidate.c_str()) != INVALID_FILE_ATTRIBUTES) return {candidate, true};
  }
  return {wide};
}

// A host program is given files by their Unix paths.
std::wstring ArgumentFor(const Program& program, const std::string& argument) {
  const std::wstring wide = Utf8ToWide(argument);
  const bool windowsPath =
      wide.size() > 2 && wide[1] == L':' && (wide[2] == L'\\' || wide[2] == L'/');
  if (!program.host) return wide;
  // A POSIX path joined on Windows ("/src/kolvex\\po\\ja.po") is the same file to the host.
  if (!wide.empty() && wide[0] == L'/') {
    std::wstring unixStyle = wide;
    for (wchar_t& c : unixStyle) c = c == L'\\' ? L'/' : c;
    return unixStyle;
  }
  if (!windowsPath) return wide;
  const std::string unix = UnixPathOf(wide);
  return unix.empty() ? wide : Utf8ToWide(unix);
}

HANDLE InheritableFile(const std::filesystem::path& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

// A Windows program is waited for through its handle. Wine starts a Linux program but
// cannot wait for it (its handle is signalled at once), so a host program runs under
// the host's shell, which writes its exit status into a file once it ended; waiting
// for it is waiting for that file.
struct BackgroundProcess::Child {
  HANDLE process = nullptr;
  DWORD processId = 0;
  bool host = false;             // a Linux program under the host's shell
  bool sharesConsole = false;    // Ctrl+Break can reach its process group
  std::filesystem::path status;  // host programs: the file their status lands in
  std::string program;           // for messages

  ~Child() {
    if (process != nullptr) CloseHandle(process);
  }
};

namespace child {

namespace {

// The exit status of a program ended by End, as a POSIX program killed by SIGKILL.
constexpr UINT kEndedStatus = 128 + 9;

// The child of a process just created; its main thread's handle is not needed.
std::shared_ptr<Child> Started(const PROCESS_INFORMATION& process, const std::string& program) {
  CloseHandle(process.hThread);
  auto child = std::make_shared<Child>();
  child->process = process.hProcess;
  child->processId = process.dwProcessId;
  child->program = program;
  return child;
}

std::shared_ptr<Child> StartHostProgram(const Program& program,
                                        const std::vector<std::string>& argv,
                                        const ProcessOptions& options, const TempDir& capture,
                                        std::string& error) {
  auto unixPath = [](const std::filesystem::path& p) { return UnixPathOf(p.wstring()); };
  std::string script = "";
  if (!options.workingDirectory.empty()) script += "cd \"$1\" || exit 127; ";
  script +=
      "shift; \"$@\" <\"$IN\" >\"$OUT\" 2>\"$ERR\"; echo $? >\"$STATUS.part\"; mv \"$STATUS.part\" "
      "\"$STATUS\"";
  ProcessOptions shell = options;
  shell.workingDirectory.clear();
  shell.environment.push_back("IN=" + unixPath(capture / "in"));
  shell.environment.push_back("OUT=" + unixPath(capture / "out"));
  shell.environment.push_back("ERR=" + unixPath(capture / "err"));
  shell.environment.push_back("STATUS=" + unixPath(capture / "status"));
  std::vector<std::string> shellArgv = {
      "Z:\\bin\\sh",
      "-c",
      script,
      "sh",
      options.workingDirectory.empty() ? "." : unixPath(options.workingDirectory),
      UnixPathOf(program.path)};
  for (size_t i = 1; i < argv.size(); ++i) shellArgv.push_back(argv[i]);

  std::wstring commandLine = Quoted(L"Z:\\bin\\sh");
  const Program shellProgram{L"Z:\\bin\\sh", true};
  for (size_t i = 1; i < shellArgv.size(); ++i)
    commandLine += L" " + Quoted(ArgumentFor(shellProgram, shellArgv[i]));
  std::wstring environment = EnvironmentBlock(shell);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // Wine now and then fails to start a Linux program with ERROR_INTERNAL_ERROR when the
  // machine is busy; nothing has run then, so the start is tried again.
  BOOL started = FALSE;
  DWORD startError = 0;
  for (int attempt = 0; attempt < 5 && !started; ++attempt) {
    if (attempt > 0) Sleep(200);
    started = CreateProcessW(shellProgram.path.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                             CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, environment.data(),
                             nullptr, &startup, &process);
    startError = started ? 0 : GetLastError();
    if (!started && startError != ERROR_INTERNAL_ERROR) break;
  }
  if (!started) {
    error = "cannot start " + argv[0] + ": " + SystemErrorText(startError);
    return nullptr;
  }
  auto child = Started(process, argv[0]);
  child->host = true;
  child->status = capture / "status";
  return child;
}

}  // namespace

std::shared_ptr<Child> Start(const std::vector<std::string>& argv, const ProcessOptions& options,
                             const TempDir& capture, std::string& error) {
  const Program program = FindProgram(argv[0]);
  if (program.host && !UnixPathOf(program.path).empty()) {
    return StartHostProgram(program, argv, options, capture, error);
  }
  std::wstring commandLine = Quoted(program.path);
  for (size_t i = 1; i < argv.size(); ++i)
    commandLine += L" " + Quoted(ArgumentFor(program, argv[i]));
  std::wstring environment = EnvironmentBlock(options);

  HANDLE in = InheritableFile(capture / "in", GENERIC_READ, OPEN_EXISTING);
  HANDLE out = InheritableFile(capture / "out", GENERIC_WRITE, CREATE_ALWAYS);
  HANDLE err = InheritableFile(capture / "err", GENERIC_WRITE, CREATE_ALWAYS);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  const std::wstring folder = options.workingDirectory.wstring();
  // In a process group of its own, so that Ctrl+Break reaches it alone; it shares this
  // process's console where there is one, and is given none (no window) where not.
  const bool sharesConsole = GetConsoleWindow() != nullptr;
  const DWORD flags = CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_PROCESS_GROUP |
                      (sharesConsole ? 0 : CREATE_NO_WINDOW);
  const BOOL started = CreateProcessW(
      program.path.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags, environment.data(),
      folder.empty() ? nullptr : folder.c_str(), &startup, &process);
  const DWORD startError = GetLastError();
  CloseHandle(in);
  CloseHandle(out);
  CloseHandle(err);
  if (!started) {
    error = "cannot start " + argv[0] + ": " + SystemErrorText(startError);
    return nullptr;
  }
  auto child = Started(process, argv[0]);
  child->sharesConsole = sharesConsole;
  return child;
}

bool Wait(Child& child, int& exitCode, std::string& error) {
  if (child.host) {
    while (GetFileAttributesW(child.status.c_str()) == INVALID_FILE_ATTRIBUTES) Sleep(5);
    exitCode = std::atoi(ReadText(child.status).c_str());
    return true;
  }
  DWORD code = 0;
  if (WaitForSingleObject(child.process, INFINITE) != WAIT_OBJECT_0 ||
      !GetExitCodeProcess(child.process, &code)) {
    error = "cannot wait for " + child.program + ": " + SystemErrorText(GetLastError());
    return false;
  }
  exitCode = static_cast<int>(code);
  return true;
}

// A host program is beyond reach: Wine's handle of it ends nothing.
void Signal(Child& child, int signal) {
  if (child.host) return;
  const bool interrupt = signal == SIGINT || signal == SIGBREAK;
  if (interrupt && child.sharesConsole &&
      GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, child.processId))
    return;
  TerminateProcess(child.process, static_cast<UINT>(128 + signal));
}

bool End(Child& child) {
  if (child.host) return false;
  TerminateProcess(child.process, kEndedStatus);
  return true;
}

// A Windows program's text output ends its lines with CR LF; read back as text, as the
// C run-time's text mode would, it compares with what a POSIX program writes.
std::string ReadOutput(const Child* child, const std::filesystem::path& file) {
  const std::string text = ReadText(file);
  return child != nullptr && child->host ? text : WithoutCarriageReturns(text);
}

}  // namespace child

std::optional<std::string> GetEnv(const std::string& name) {
  const std::wstring wide = Utf8ToWide(name);
  const DWORD needed = GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
  if (needed == 0) return std::nullopt;
  std::wstring value(needed, L'\0');
  const DWORD length = GetEnvironmentVariableW(wide.c_str(), value.data(), needed);
  value.resize(length);
  return WideToUtf8(value);
}

void SetEnv(const std::string& name, const std::string& value) {
  // _wputenv_s updates the C run-time's copy and the process environment both.
  _wputenv_s(Utf8ToWide(name).c_str(), Utf8ToWide(value).c_str());
  SetEnvironmentVariableW(Utf8ToWide(name).c_str(), Utf8ToWide(value).c_str());
}

void UnsetEnv(const std::string& name) {
  _wputenv_s(Utf8ToWide(name).c_str(), L"");
  SetEnvironmentVariableW(Utf8ToWide(name).c_str(), nullptr);
}

}  // namespace testsupport
