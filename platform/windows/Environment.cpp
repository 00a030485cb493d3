#include "platform/Environment.h"

#include <windows.h>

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
