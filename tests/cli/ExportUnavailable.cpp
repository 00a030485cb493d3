// The list/info test build of kolvex-cli carries no export; the real program links
// the export component's RunExport and RunWatch.

#include <cstdio>

#include "cli/Commands.h"

int RunExport(const ExportOptions&) {
  std::fprintf(stderr, "export is not part of this test build\n");
  return 1;
}

int RunWatch(const WatchOptions&) {
  std::fprintf(stderr, "watch is not part of this test build\n");
  return 1;
}
