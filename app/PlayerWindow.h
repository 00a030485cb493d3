#pragma once
// PlayerWindow: "映像の再生", the player window the details popup's "再生..." opens. It
// shows both cameras of a recording in the chosen layout, its sound, the recorder's time
// of the picture shown and a timeline, and runs the transport from its buttons and keys;
// stills go into the export folder, the marked part to the export dialog. The player
// below it (player/Player.h) reads, decodes and keeps the clock; the window ticks it on
// a timer, paints what it scales into the bitmaps and says what its status says.
//
// Resizable, remembering its size and layout (wxConfig "Kolvex", group Player). Closing
// it at any moment ends the read and the player's threads and removes the spool.
// UI thread only.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <wx/dialog.h>
#include <wx/timer.h>

#include "app/MessageSeams.h"
#include "app/PlayerView.h"
#include "export/ExportRequest.h"
#include "player/Player.h"

class CRuvLib;
class PlayerPictures;
class PlayerTimeline;
class wxButton;
class wxCheckBox;
class wxChoice;
class wxSlider;
class wxStaticText;

// What the player window needs of the main window.
struct PlayerHost {
  CRuvLib* lib = nullptr;
  WindowSeams seams;
  // The card is in: the device watch sees it.
  std::function<bool()> cardPresent;
  // The export dialog over `owner` for `recordings`, limited to `range`, then the export.
  std::function<void(wxWindow* owner, std::vector<ListedRecording> recordings, ExportRange range)>
      exportRange;
  // The folder the export dialog writes into: stills go there too.
  std::function<std::filesystem::path()> exportFolder;
};

class PlayerWindow : public wxDialog {
 public:
  // Plays recording `index` of `column` (the column's recordings in its order).
  PlayerWindow(wxWindow* owner, PlayerHost host, std::vector<ListedRecording> column, size_t index,
               PlayerOptions options = {});
  ~PlayerWindow() override;

  Player& Engine() { return *m_player; }
  PlayerPictures* Pictures() const { return m_pictures; }
  PlayerTimeline* Timeline() const { return m_timeline; }
  // What the state line says now (tests read it).
  std::string StateText() const;
  // The file the last still was written to (empty before the first).
  const std::filesystem::path& LastStill() const { return m_lastStill; }
  const PlayerChoices& Choices() const { return m_choices; }

  // The window's commands, as its keys and buttons run them.
  void TogglePlay();
  void SeekTo(int64_t ms);
  void WriteStill();
  void ExportMarkedPart();
  void ShowRecording(size_t index);
  void SetLayout(CameraLayout layout);
  void SwapCameras();
  void ToggleFullScreen();

 private:
  void CreateControls();
  void RestoreSize();
  void OnTimer(wxTimerEvent& event);
  void OnCharHook(wxKeyEvent& event);
  void OnClose(wxCloseEvent& event);
  bool FillPicture(int camera, unsigned char* rgb, int width, int height);
  void UpdatePictureSizes();
  void UpdateTexts();
  void UpdateThumbnails();
  void UpdateControls();
  void StartedRecording();
  void Notice(const std::string& text);
  void SaveChoices();
  void SetSpeed(double speed);
  void SetVolume(int percent);
  void SetMuted(bool muted);

  PlayerHost m_host;
  std::unique_ptr<Player> m_player;
  PlayerChoices m_choices;
  std::string m_name;  // the recording shown, UTF-8
  size_t m_index = SIZE_MAX;
  std::array<ViewSize, 2> m_cameraSizes{};
  size_t m_thumbnailsShown = 0;
  std::string m_notice;  // the window's own last word: a still written, an export refused
  std::filesystem::path m_lastStill;
  bool m_closed = false;

  PlayerPictures* m_pictures = nullptr;
  PlayerTimeline* m_timeline = nullptr;
  wxStaticText* m_pictureTime = nullptr;
  wxStaticText* m_elapsed = nullptr;
  wxStaticText* m_state = nullptr;
  wxButton* m_play = nullptr;
  wxChoice* m_speed = nullptr;
  wxChoice* m_layout = nullptr;
  wxSlider* m_volume = nullptr;
  wxCheckBox* m_mute = nullptr;
  wxCheckBox* m_loop = nullptr;
  wxTimer m_timer;
  int m_ticks = 0;
};
