#include "platform/Paths.h"

// The recorder's own tool writes here, and its users look for their files here.
std::filesystem::path DefaultOutputFolder() { return std::filesystem::path(L"C:\\VarevOzi\\"); }
