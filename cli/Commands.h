#pragma once
// The subcommands of kolvex-cli. Each returns the process exit status.

#include <string>
#include <vector>

// What export and watch write: --format, --join, --combine, --no-time, --full-size.
struct FormatOptions {
  std::string format = "avi";  // "avi" or "mp4"
  bool join = false;           // one file per camera for recordings that follow each other
  std::string combine;         // "pip" or "side": both cameras in one MP4; empty: not
  bool noTime = false;         // leave the recorder's time out of the combined picture
  bool fullSize = false;       // the combined picture at the cameras' own sizes
};

struct ExportOptions {
  std::string outDir;              // empty: the default output folder
  std::vector<std::string> names;  // recordings named on the command line (UTF-8)
  std::string category;            // "E", "R", "P" or "M"; empty when not given
  bool all = false;
  bool skipExisting = false;  // pass over recordings already saved in the folder
  FormatOptions files;
};

struct WatchOptions {
  std::string outDir;  // empty: the default output folder
  bool once = false;   // end after the first card, with the export's status
  FormatOptions files;
};

int RunList();
int RunInfo(const std::string& name);
int RunExport(const ExportOptions& options);
int RunWatch(const WatchOptions& options);
