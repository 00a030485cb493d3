#pragma once
// CKolvexDlg: the main window. Binds the device library and starts the device watch,
// lays out the four recording columns, and on its 500 ms timer turns the card's
// arrival into a list load and its removal into cleared lists. Also owns the details
// popup and the export commands.
//
// Without the device library it says so (one box at start, then the title and a state
// line in place of the status lines) and m_bindingRetry binds it once it appears; the
// device watch starts then, as it does at start with the library in place.
//
// Threads: the device watch writes the card drive number; the list loads run in
// m_loader, which hands their rows to the UI thread; while the library is missing,
// m_bindingRetry loads it on a thread of its own, which hands the outcome over the same
// way. The close path (ShutdownWorkers, also run by the destructor) shuts the loader and
// the retry down, stops the watch, and only then is the binding released (member order:
// m_ruvLib outlives m_schedule, m_loader and m_bindingRetry).

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <wx/dialog.h>
#include <wx/font.h>
#include <wx/imaglist.h>
#include <wx/timer.h>

#include "app/AVIProgress.h"
#include "app/BindingRetry.h"
#include "app/ListLoader.h"
#include "app/MessageSeams.h"
#include "app/RecordingListCtrl.h"
#include "core/CardPresence.h"
#include "device/RecordingCategory.h"
#include "device/RuvBinding.h"
#include "device/Schedule.h"
#include "export/ExportRequest.h"

class wxButton;
class wxListCtrl;
class wxListEvent;
class wxStaticText;

class CKolvexDlg : public wxDialog, private RecordingListsView {
 public:
  // `libraryFolder`: where the device library is looked for first ("" for the
  // program's folder, then the system search). `seams`: how messages, popups and
  // folders reach the user; given here because the start-up may already need them.
  explicit CKolvexDlg(wxWindow* parent = nullptr, std::string libraryFolder = "",
                      WindowSeams seams = WindowSeams());
  ~CKolvexDlg() override;

  // The close path: stops the timers, shuts the list loader down (which joins its
  // load) and stops the device watch. Idempotent; the destructor runs it too.
  void ShutdownWorkers();

  RecordingListCtrl* ListOf(RecordingCategory category) const;
  wxStaticText* StatusOf(RecordingCategory category) const;
  // Listings applied to the window so far (tests wait on it).
  uint64_t LoadsShown() const { return m_loader.LoadsShown(); }
  // A list load's thread has not been joined yet (tests wait on it).
  bool LoadRunning() const { return m_loader.Running(); }
  uint8_t DriveNumber() const;
  // The device library is not bound yet: the window waits for it (tests wait on it).
  bool WaitingForLibrary() const { return m_waitingForLibrary; }
  // The line that says what is wrong while the library is missing; hidden once bound.
  wxStaticText* LibraryStateLine() const { return m_libraryStateLine; }

  static constexpr int kAboutCommand = 16;

  // The scale the layout's 96-dpi pixels are drawn at: the display's, or less where the
  // window would not fit the monitor's work area.
  double LayoutScale() const { return m_layoutScale; }

  // The smallest cell height the list font may take where a wide face does not fit at
  // the layout's `layoutCell` pixels.
  static int SmallestListFontCell(int layoutCell);

 private:
  bool StartDevice();
  void TellStartFailure();
  bool StartWatch();
  void OnLibraryFailed(const BindingFailure& failure);
  void OnLibraryBound();
  void SetLibraryStateText(const std::string& text);
  // The state line while the library is missing, the status lines once it is bound.
  void ShowLibraryState();
  void CreateControls();
  void LayoutControls();
  void PrepareList(wxListCtrl* list);
  struct TextInWidth {
    std::string text;
    int width;
    int height = 0;  // 0: any height
  };
  void ChooseLayoutScale();
  void PlaceWindow();
  // The layout's 96-dpi pixels at the layout's scale.
  int Scaled(int pixels) const;
  wxSize Scaled(const wxSize& size) const;
  wxRect ScaledPlace(const wxRect& place) const;
  static std::string WidestStatusText();
  static std::vector<std::vector<std::string>> WidestCellTexts();  // by column
  // The column widths for the lists' font; false when the widest texts do not all fit.
  bool ShareListColumns(std::array<int, 4>& widths);
  wxFont FittingFont(wxFont font, const std::vector<TextInWidth>& texts);

  void OnTimer(wxTimerEvent& event);
  void OnReload(wxCommandEvent& event);
  void ReloadLists();
  void UpdateTitle();
  void ClearAllLists();
  void UpdateEmptyListText();
  void ShowZeroStatus();

  // The loader's view of the lists.
  void ReserveRows(int category, const RecordingRow* rows, size_t count) override;
  void AppendRows(int category, const RecordingRow* rows, size_t count) override;
  void SetStatus(int category, const std::string& text) override;
  void ScheduleNextBatch() override;

  void OnExportButton(wxCommandEvent& event);
  void OnExportDialogButton(wxCommandEvent& event);
  void RunExport(std::vector<ListedRecording> recordings, const ExportSettings& settings,
                 AVIProgress::Caption caption);
  void ExportRangeThroughDialog(wxWindow* owner, std::vector<ListedRecording> recordings,
                                const ExportRange& range);
  void OnListRightClick(wxListEvent& event);
  void OnListDoubleClick(wxListEvent& event);
  void OnListContextKey(wxContextMenuEvent& event);
  // The details popup of a row, at `where` in the window (wxDefaultPosition: the mouse).
  void ShowFileInfoMenu(int category, long row, const wxPoint& where);
  void OnPlayItem(wxCommandEvent& event);
  // The player window for the recording of `row` in the list of `category`.
  void OpenPlayer(int category, long row);

  void OnCharHook(wxKeyEvent& event);
  void EndWindow(int result);
  void OnContextMenu(wxContextMenuEvent& event);
  void OnAbout(wxCommandEvent& event);
  int ShowMessage(const char* message, const char* caption, long style);

  // Destroyed in reverse: the watch stops before the binding goes.
  CRuvLib m_ruvLib;
  CSchedule m_schedule;
  std::string m_libraryFolder;
  CardPresence m_cardState;  // UI thread only

  WindowSeams m_seams;

  // Each list keeps its rows: the library's bytes of the names, the texts shown, the ticks.
  std::array<RecordingListCtrl*, kRecordingCategoryCount> m_lists{};
  std::array<wxStaticText*, kRecordingCategoryCount> m_statusLines{};
  wxButton* m_reloadButton = nullptr;
  wxStaticText* m_libraryStateLine = nullptr;
  std::string m_libraryStateText;    // UI thread only: what the state line says
  bool m_waitingForLibrary = false;  // UI thread only
  BindingFailure m_startFailure;     // why the start-up's binding failed
  wxFont m_listFont;
  std::array<int, 4> m_columnWidths{};
  double m_layoutScale = 1;  // see LayoutScale
  double m_fontScale = 1;    // the fonts' size against the display's: less where the layout shrank
  wxFont m_statusFont;
  std::unique_ptr<wxImageList> m_rowHeightImages;
  wxTimer m_timer;
  wxTimer m_rowsTimer;  // the next batch of rows

  ListLoader m_loader;          // after the lists it fills and the binding it loads through
  BindingRetry m_bindingRetry;  // after the binding it loads into
  bool m_shutDown = false;      // UI thread only
  // The row the details popup was last shown for (UI thread only).
  struct PopupRecording {
    int category = 0;
    long row = -1;
    std::string rawName;
  };
  PopupRecording m_popupRecording;
  bool m_aboutInSystemMenu = false;
};
