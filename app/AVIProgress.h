#pragma once
// AVIProgress: the modal dialog that runs one export job on a worker thread while
// two bars, the name of the recording in hand and "n / N" show how far it has come,
// then offers to open the output folder. The job writes what its settings choose
// (AVI変換: AVI files, each recording alone; the export dialog: any format, joined or
// not); the recordings are shown in the order the job exports them. Its 中止 button
// cancels the job: the recording in hand is abandoned without a file left behind and no other is
// started.
//
// Threads: the worker runs ExportJob::Run and reaches the dialog's controls only
// through the dialog's UiCallGate; its last act is setting m_done. The UI thread's
// one-second timer sees m_done, joins the worker (which no longer waits for anything)
// and completes. The dialog cannot be ended by Enter, Escape or a close request while
// the job runs.

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <wx/dialog.h>
#include <wx/timer.h>

#include "app/MessageSeams.h"
#include "app/ProgressForwarder.h"
#include "export/ExportJob.h"
#include "export/ExportSinks.h"
#include "platform/UiCall.h"

class CRuvLib;
class wxButton;
class wxGauge;
class wxStaticText;

// The completion text: the fixed success text naming `folder` when every recording was
// saved, else which recordings were not saved and which were saved but not whole, each
// named as listed with its reason, then where the files are and the same question, in
// the window's language. A job stopped with 中止 first says, as kolvex-cli does, how many
// of the recordings it planned were saved and which, and how many were not started.
wxString CompletionMessage(const ExportReport& report, const std::filesystem::path& folder);

// The completion message's caption: what happened (stopped, the card removed, recordings
// not saved or not whole, or all exported). After a clean AVI変換 export
// (`deviceToolExport`) it is the device tool's own.
wxString CompletionCaption(const ExportReport& report, bool deviceToolExport);

class AVIProgress : public wxDialog, private ProgressBars {
 public:
  // Which completion caption a clean export gets.
  enum class Caption { DeviceTool, Export };

  // Exports `request` (AVI変換: AVI files, each alone, into a folder made one level
  // deep; the export dialog: its settings).
  AVIProgress(wxWindow* owner, CRuvLib& lib, ExportRequest request, Caption caption,
              MessageBoxFn messageBox, OpenFolderFn openFolder);
  ~AVIProgress() override;

  // The job's outcome; valid once ShowModal has returned.
  const ExportReport& Report() const { return m_report; }
  // What the job was asked (tests read the range the player handed on).
  const ExportRequest& Request() const { return m_request; }
  wxStaticText* NameText() const { return m_nameText; }
  wxStaticText* CountText() const { return m_countText; }
  wxButton* StopButton() const { return m_stopButton; }

 private:
  void OnInitDialog(wxInitDialogEvent& event);
  void StartWorker();
  void ExportWorker();
  void OnTimer(wxTimerEvent& event);
  void OnCharHook(wxKeyEvent& event);
  void OnClose(wxCloseEvent& event);
  void OnStop(wxCommandEvent& event);
  void JoinWorker();
  void ShowJobEnded();
  void ShowRecordingInHand(int position);
  void ShowPlayerWait();

  void SetBarRange(int barId, int maximum) override;
  void SetBarPos(int barId, int position) override;

  ExportRequest m_request;  // written before the worker starts, then read only
  // The recordings in the job's order: set by the worker when the job starts, before its
  // first progress call; read by the UI thread in those calls and after the join.
  std::vector<ListedRecording> m_order;
  MessageBoxFn m_messageBox;
  OpenFolderFn m_openFolder;
  ExportReport m_report;  // written by the worker; read by the UI after the join
  // Set once by the worker as its last act; cleared and read by the UI thread's timer.
  std::atomic<bool> m_done{false};
  bool m_completing = false;        // UI thread only: the completion message is up
  bool m_deviceToolExport = false;  // AVI変換: the device tool's completion caption
  bool m_waitingForPlayer = false;  // UI thread only: the name line says the job waits
  wxGauge* m_totalBar = nullptr;
  wxGauge* m_cycleBar = nullptr;
  wxStaticText* m_nameText = nullptr;
  wxStaticText* m_countText = nullptr;
  wxButton* m_stopButton = nullptr;
  wxTimer m_timer;
  UiCallGate m_uiGate;  // before the worker: the worker's calls go through it
  // Made on the UI thread before the worker starts; Run on the worker, Cancel from 中止.
  std::unique_ptr<ExportJob> m_job;
  std::thread m_worker;
};
