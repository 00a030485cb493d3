#pragma once
// AVIProgress: the modal dialog that runs one export job on a worker thread while
// two bars show how far it has come, then offers to open the output folder.
//
// Threads: the worker runs ExportJob::Run and reaches the bars only through the
// dialog's UiCallGate; its last act is setting m_done. The UI thread's one-second
// timer sees m_done, joins the worker (which no longer waits for anything) and
// completes. The dialog cannot be ended by Enter, Escape or a close request while
// the job runs.

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <wx/dialog.h>
#include <wx/timer.h>

#include "app/MessageSeams.h"
#include "app/ProgressForwarder.h"
#include "export/ExportJob.h"
#include "platform/UiCall.h"

class CRuvLib;
class wxGauge;

// The completion text: the fixed success text naming `folder` when every recording was saved, else
// which recordings were not saved and which were saved but not whole, each with its
// reason, then where the files are and the same question, in the window's language.
wxString CompletionMessage(const ExportReport& report, const std::filesystem::path& folder);

class AVIProgress : public wxDialog, private ProgressBars {
 public:
  AVIProgress(wxWindow* owner, CRuvLib& lib, std::vector<std::string> names,
              std::filesystem::path outputFolder, MessageBoxFn messageBox,
              OpenFolderFn openFolder);
  ~AVIProgress() override;

  // The job's outcome; valid once ShowModal has returned.
  const ExportReport& Report() const { return m_report; }
  wxGauge* TotalBar() const { return m_totalBar; }
  wxGauge* CycleBar() const { return m_cycleBar; }

 private:
  void OnInitDialog(wxInitDialogEvent& event);
  void StartWorker();
  void ExportWorker();
  void OnTimer(wxTimerEvent& event);
  void OnCharHook(wxKeyEvent& event);
  void OnClose(wxCloseEvent& event);
  void JoinWorker();

  void SetBarRange(int barId, int maximum) override;
  void SetBarPos(int barId, int position) override;

  CRuvLib& m_ruvLib;
  std::vector<std::string> m_names;  // written before the worker starts, then read only
  std::filesystem::path m_outputFolder;
  MessageBoxFn m_messageBox;
  OpenFolderFn m_openFolder;
  ExportReport m_report;  // written by the worker; read by the UI after the join
  // Set once by the worker as its last act; cleared and read by the UI thread's timer.
  std::atomic<bool> m_done{false};
  bool m_completing = false;  // UI thread only: the completion message is up
  wxGauge* m_totalBar = nullptr;
  wxGauge* m_cycleBar = nullptr;
  wxTimer m_timer;
  UiCallGate m_uiGate;  // before the worker: the worker's calls go through it
  std::thread m_worker;
};
