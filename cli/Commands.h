#pragma once
// The subcommands of kolvex-cli. Each returns the process exit status.

#include <string>
#include <vector>

struct ExportOptions {
  std::string outDir;               // empty: the default output folder
  std::vector<std::string> names;   // recordings named on the command line (UTF-8)
  std::string category;             // "E", "R", "P" or "M"; empty when not given
  bool all = false;
};

int RunList();
int RunInfo(const std::string& name);
int RunExport(const ExportOptions& options);
