#pragma once
// The export job: converts a list of recordings, one after another, into front and
// rear AVI files, reporting progress between recordings. Free of any window toolkit;
// the progress dialog and kolvex-cli both run it on a worker thread.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "export/ExportReport.h"

class CAVIWriter;
class CRuvLib;
class VFileSystem;

class ExportJob {
 public:
  // Makes the output file of one writer; the writer owns it. Tests hand in files that
  // fail like a full disk.
  using FileFactory = std::function<std::unique_ptr<VFileSystem>()>;

  // Without a factory the writers write plain files.
  ExportJob(CRuvLib& lib, std::filesystem::path outputFolder, FileFactory makeFile = {});
  ~ExportJob();
  ExportJob(const ExportJob&) = delete;
  ExportJob& operator=(const ExportJob&) = delete;

  // Runs the whole job on the calling thread; `names` are the listed names (device bytes).
  // Creates the output folder (one level) when it is missing, converts the names in
  // order and moves the progress between recordings. A name that differs from an
  // earlier one only in letter case is refused (RefusedName), on every system. Not to be run twice at once.
  ExportReport Run(const std::vector<std::string>& names, ExportProgress& progress);

  // Asks a running (or the next) Run to stop: the recording in hand is abandoned before
  // its next frame and its files are removed; no further recording is started. Any
  // thread; the job stays cancelled.
  void Cancel() { m_cancel.store(true); }

 private:
  CRuvLib& m_lib;
  std::filesystem::path m_outputFolder;
  // Front (0) and rear (1) writer, kept for the job's whole life: their key-frame
  // counters run on from one recording to the next. Large, so on the free store.
  std::unique_ptr<CAVIWriter> m_writers[2];
  // Set by Cancel (any thread), read by Run and the conversion between frames.
  std::atomic<bool> m_cancel{false};
};
