/*
 * Turns two folder macros set at compile time into paths.
 */
#include "tests/support/BuildFolders.h"

namespace testsupport {

std::filesystem::path BinDir() { return KOLVEX_BIN_DIR; }

std::filesystem::path TestDataDir() { return KOLVEX_TESTDATA_DIR; }

}  // namespace testsupport
