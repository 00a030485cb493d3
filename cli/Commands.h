#pragma once
// The subcommands of kolvex-cli. Each returns the process exit status.

#include <string>
#include <vector>

#include "export/ExportRequest.h"

struct ExportOptions {
  std::string outDir;              // empty: the default output folder
  std::vector<std::string> names;  // recordings named on the command line (UTF-8)
  std::string category;            // "E", "R", "P" or "M"; empty when not given
  bool all = false;
  // --format, --join, --combine, --no-time, --full-size and --skip-existing; the folder is
  // set from outDir.
  ExportSettings settings;
};

struct WatchOptions {
  std::string outDir;       // empty: the default output folder
  bool once = false;        // end after the first card, with the export's status
  ExportSettings settings;  // as for export; the watch always passes over saved recordings
};

struct SnapshotOptions {
  std::string name;  // the recording, as shown (UTF-8)
  std::string at;    // the moment, in a form ParseTimeSpec reads (checked by the parser)
  std::string camera = "front";  // "front", "rear" or "both"
  std::string combine;           // "pip" or "side": one picture of both; empty: a file per camera
  bool noTime = false;           // no recorder's time in the combined picture
  std::string outDir;            // empty: the default output folder
};

int RunList();
int RunInfo(const std::string& name);
int RunExport(const ExportOptions& options);
int RunWatch(const WatchOptions& options);
int RunSnapshot(const SnapshotOptions& options);
