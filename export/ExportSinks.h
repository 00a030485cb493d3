#pragma once
// What writes the files of each export format: the one place that turns the user's
// choices (the window's export dialog, kolvex-cli's options) into the job's sinks.

#include "export/CombinedPictureSink.h"
#include "export/ExportFormat.h"
#include "export/ExportJob.h"

// Everything a user chooses about an export but the recordings and the folder.
struct ExportSettings {
  ExportFormat format = ExportFormat::Avi;
  bool join = false;
  // For ExportFormat::CombinedMp4: where the rear camera goes, and the time drawn.
  CombinedExportSettings combined;

  ExportChoice Choice() const { return ExportChoice{format, join}; }
};

// The sinks of `settings`' format; none for AVI, which the job writes itself.
ExportJob::SinkFactory SinksFor(const ExportSettings& settings);
