// The list/info test build of kolvex-cli carries no export; the real program links
// the export component's RunExport.

#include <cstdio>

#include "cli/Commands.h"

int RunExport(const ExportOptions&) {
  std::fprintf(stderr, "export is not part of this test build\n");
  return 1;
}
