#pragma once
// CKolvexDlg: the main window. Binds the device library and starts the device watch,
// lays out the four recording columns, and on its 500 ms timer turns the card's
// arrival into a list load and its removal into cleared lists. Also owns the details
// popup and the export commands.
//
// Threads: the device watch writes the card drive number; at most one list load
// runs at a time on m_loadThread and hands its rows to the UI thread through
// m_uiGate. The close path (ShutdownWorkers, also run by the destructor) closes
// the gate, joins the load, stops the watch, and only then is the binding released
// (member order: m_ruvLib outlives m_schedule).

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <wx/dialog.h>
#include <wx/font.h>
#include <wx/imaglist.h>
#include <wx/timer.h>

#include "app/CardWatchState.h"
#include "app/listing/RecordingListing.h"
#include "app/MessageSeams.h"
#include "device/RecordingCategory.h"
#include "device/RuvLib.h"
#include "device/Schedule.h"
#include "platform/UiCall.h"

class wxButton;
class wxListCtrl;
class wxListEvent;
class wxStaticText;

class CKolvexDlg : public wxDialog {
 public:
  // `libraryFolder`: where the device library is looked for first ("" for the
  // program's folder, then the system search). `seams`: how messages, popups and
  // folders reach the user; given here because the start-up may already need them.
  explicit CKolvexDlg(wxWindow* parent = nullptr, std::string libraryFolder = "",
                      WindowSeams seams = WindowSeams());
  ~CKolvexDlg() override;

  // The close path: stops the timer, refuses the workers' further calls, joins the
  // list load and stops the device watch. Idempotent; the destructor runs it too.
  void ShutdownWorkers();

  wxListCtrl* ListOf(RecordingCategory category) const;
  wxStaticText* StatusOf(RecordingCategory category) const;
  // Listings applied to the window so far (tests wait on it).
  uint64_t LoadsShown() const { return m_loadsShown; }
  bool LoadRunning() const { return m_loadThread.joinable(); }
  uint8_t DriveNumber() const;

  static constexpr int kAboutCommand = 16;

 private:
  bool StartDevice();
  void CreateControls();
  void LayoutControls();
  void PrepareList(wxListCtrl* list);

  void OnTimer(wxTimerEvent& event);
  void OnReload(wxCommandEvent& event);
  void ReloadLists();
  void StartListLoad();
  void LoadRecordingLists(uint64_t generation);
  void ShowListing(uint64_t generation, RecordingListing& listing);
  void ShowNextRows();
  void OnLoadThreadEnded();
  void UpdateTitle();
  void ClearAllLists();
  void ShowZeroStatus();
  static void OnScheduleNotify(const LocalTime* time, uint32_t driveNumber, void* data);

  void OnExportButton(wxCommandEvent& event);
  void OnListRightClick(wxListEvent& event);
  void OnListDoubleClick(wxListEvent& event);
  void ShowFileInfoMenu(int category, const std::string& rawName);

  void OnCharHook(wxKeyEvent& event);
  void EndWindow(int result);
  void OnContextMenu(wxContextMenuEvent& event);
  void OnAbout(wxCommandEvent& event);
  int ShowMessage(const char* message, const char* caption, long style);

  // Destroyed in reverse: the watch stops before the binding goes.
  CRuvLib m_ruvLib;
  CSchedule m_schedule;
  std::atomic<uint8_t> m_nReportedDrive{0};  // written by the watch thread's notify; read by no one
  std::string m_libraryFolder;
  CCardWatchState m_cardState;  // UI thread only
  PartitionSizes m_partitions;   // kept from load to load; used by one load at a time

  WindowSeams m_seams;

  std::array<wxListCtrl*, kRecordingCategoryCount> m_lists{};
  std::array<wxStaticText*, kRecordingCategoryCount> m_statusLines{};
  // The device library's bytes of each row's name, beside the UTF-8 text shown.
  std::array<std::vector<std::string>, kRecordingCategoryCount> m_rawNames;
  wxButton* m_reloadButton = nullptr;
  wxFont m_listFont;
  wxFont m_statusFont;
  std::unique_ptr<wxImageList> m_rowHeightImages;
  wxTimer m_timer;
  wxTimer m_rowsTimer;  // the next batch of rows

  CUiCallGate m_uiGate;  // the list load's way to the UI thread
  std::thread m_loadThread;  // started and joined on the UI thread only
  // Set by the load thread as its last act; read by the UI thread before joining.
  std::atomic<bool> m_loadFinished{true};
  // Rows handed over by a load, inserted in batches so the window keeps serving events.
  struct PendingRows {
    uint64_t generation = 0;
    RecordingListing listing;
    int category = 0;  // the list being filled
    size_t next = 0;   // its next row
  };
  std::unique_ptr<PendingRows> m_pendingRows;  // UI thread only
  bool m_bLoadChained = false;   // UI thread only: a load was asked for while one ran
  uint64_t m_generation = 0;     // UI thread only: bumped whenever the lists are emptied
  uint64_t m_loadsShown = 0;     // UI thread only
  bool m_shutDown = false;       // UI thread only
};
