#pragma once
// Reading environment variables as text and as paths, and removing one. On Windows the wide environment
// is read, so Japanese folder names arrive intact.

#include <filesystem>
#include <optional>
#include <string>

// The variable's value in UTF-8, or nothing when it is not set.
std::optional<std::string> EnvironmentText(const char* name);

// The variable's value as a path; empty when it is not set.
std::filesystem::path EnvironmentPath(const char* name);

// Removes the variable from the process's environment (on Windows from the C run-time's
// copy and the system's). Call it before any thread starts: the C library's environment
// is not safe to change while another thread reads it.
void RemoveEnvironmentVariable(const char* name);
