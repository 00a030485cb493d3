#include "platform/Environment.h"

#include <windows.h>

#include <stdlib.h>

#include "platform/windows/WideText.h"

namespace {

std::optional<std::wstring> WideVariable(const char* name) {
  const std::wstring wideName = Utf8ToWide(name);
  // The process environment itself, not the C run-time's copy, so a value set with
  // SetEnvironmentVariableW (or _wputenv) is seen at once.
  const DWORD needed = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
  if (needed == 0) return std::nullopt;
  std::wstring value(needed, L'\0');
  const DWORD length = GetEnvironmentVariableW(wideName.c_str(), value.data(), needed);
  if (length >= needed) return std::nullopt;
  value.resize(length);
  return value;
}

}  // namespace

std::optional<std::string> EnvironmentText(const char* name) {
  auto value = WideVariable(name);
  if (!value) return std::nullopt;
  return WideToUtf8(*value);
}

std::filesystem::path EnvironmentPath(const char* name) {
  auto value = WideVariable(name);
  return value ? std::filesystem::path(*value) : std::filesystem::path();
}

void RemoveEnvironmentVariable(const char* name) {
  // An empty value removes the variable from the C run-time's copy and, through it, from
  // the system's; the second call covers a run-time that kept no narrow copy.
  _putenv_s(name, "");
  SetEnvironmentVariableW(Utf8ToWide(name).c_str(), nullptr);
}
