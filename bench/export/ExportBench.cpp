// Runs the export job over every shown recording of the card named by RUVLIB_CARD,
// writing plain files either forced to the disk before their rename (as the program
// does) or left to the page cache, and prints the time taken and the bytes written.
//
// usage: kolvex_export_bench OUT_FOLDER sync|nosync

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/RecordingListing.h"
#include "device/RuvBinding.h"
#include "export/ExportJob.h"
#include "export/FileSystem.h"

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[2], "sync") != 0 && std::strcmp(argv[2], "nosync") != 0)) {
    std::fprintf(stderr, "usage: %s OUT_FOLDER sync|nosync\n", argv[0]);
    return 2;
  }
  const bool sync = std::strcmp(argv[2], "sync") == 0;
  CRuvLib lib;
  if (lib.Load("") != 1) {
    std::fprintf(stderr, "cannot bind the device library: %s\n", lib.LastError().c_str());
    return 2;
  }
  PartitionSizes partitions;
  RecordingListing listing;
  if (LoadRecordingListing(lib, partitions, listing) != ListingResult::Loaded) {
    std::fprintf(stderr, "cannot load the recording lists\n");
    return 2;
  }
  std::vector<std::string> names;
  for (size_t c = 0; c < 4; ++c) {
    for (const RecordingRow& row : listing.categories[c].rows) names.push_back(row.rawName);
  }

  ExportJob job(lib, [sync](int) { return std::make_unique<CFSNormal>(sync); });
  ExportRequest request{ListedByName(names), {}};
  request.settings.folder = argv[1];
  ExportProgress progress;
  const auto start = std::chrono::steady_clock::now();
  const ExportReport report = job.Run(request, progress);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  uintmax_t bytes = 0;
  for (const RecordingResult& r : report.recordings) {
    for (const auto& file : r.files) bytes += std::filesystem::file_size(file);
  }
  std::printf("%s %.3f s %ju bytes %zu recordings%s\n", argv[2], seconds, bytes,
              report.recordings.size(), report.AllSaved() ? "" : " (some failed)");
  return report.AllSaved() ? 0 : 1;
}
