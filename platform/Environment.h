#pragma once
// Reading environment variables as text and as paths. On Windows the wide environment
// is read, so Japanese folder names arrive intact.

#include <filesystem>
#include <optional>
#include <string>

// The variable's value in UTF-8, or nothing when it is not set.
std::optional<std::string> EnvironmentText(const char* name);

// The variable's value as a path; empty when it is not set.
std::filesystem::path EnvironmentPath(const char* name);
