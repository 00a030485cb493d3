/*
 * Runs the player window: it builds the controls, passes their commands and the keys to a Player,
 * and shows that player's state. A timer drives it all: each tick lets the player advance, renews
 * the pictures when they changed, and at a slower pace refreshes texts and small pictures.
 * StartedRecording resets what belongs to one recording, whether the user or the player itself
 * moved on. The remembered choices are read before the controls are built, changed by the
 * commands, and written back on closing. Closing stops the timer before it closes the player, so
 * no tick reaches a closed one.
 */
#include "app/PlayerWindow.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/display.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/stattext.h>

#include "app/ControlIds.h"
#include "app/ExportChoices.h"
#include "app/PlayerPictures.h"
#include "app/PlayerStill.h"
#include "app/PlayerTimeline.h"
#include "app/WindowText.h"
#include "i18n/Translate.h"
#include "platform/TextEncoding.h"
#include "platform/UiFonts.h"

namespace {

constexpr int kTickMs = 10;          // the player's clock is read this often
constexpr int kTextEveryTicks = 10;  // the texts and the timeline follow every 100 ms
constexpr Micros kSkip = 5 * kMicrosPerSecond;
constexpr int kVolumeStep = 10;
// The window's size at 96 dpi when none is remembered.
constexpr ViewSize kDefaultSize{1000, 700};

// Rounds down to the millisecond; the timeline, the texts and the export range all work in
// milliseconds, the player in microseconds.
int64_t MsOf(Micros micros) { return micros / kMicrosPerMs; }

wxString LayoutName(CameraLayout layout) {
  switch (layout) {
    case CameraLayout::SideBySide: return U8(Translate("Side by side"));
    case CameraLayout::FrontInFront: return U8(Translate("Rear camera in a corner"));
    case CameraLayout::FrontOnly: return U8(Translate("Front camera only"));
    case CameraLayout::RearOnly: return U8(Translate("Rear camera only"));
  }
  // Reached only by a value outside the enumeration; without a `default` the compiler can warn
  // when a new layout has no name here.
  return {};
}

}  // namespace

PlayerWindow::PlayerWindow(wxWindow* owner, PlayerHost host, std::vector<ListedRecording> column,
                           size_t index, PlayerOptions options)
    : wxDialog(owner, wxID_ANY, U8(Translate("Playback")), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxCLOSE_BOX | wxSYSTEM_MENU | wxRESIZE_BORDER | wxMAXIMIZE_BOX |
                   wxMINIMIZE_BOX),
      m_host(std::move(host)),
      m_timer(this) {
  // The host may give no store; the window then opens with the defaults and saves nothing.
  std::unique_ptr<ChoiceStore> store =
      m_host.seams.choiceStore ? m_host.seams.choiceStore() : nullptr;
  if (store) m_choices = LoadPlayerChoices(*store);
  SetFont(DialogFont());
  // The order matters from here on: the controls take their first values from m_choices,
  // RestoreSize needs the minimum size set with them, and StartedRecording writes into them and
  // reads the player.
  CreateControls();
  RestoreSize();

  m_player = std::make_unique<Player>(*m_host.lib, DrivePlaylist(*m_host.lib, std::move(column)),
                                      index, std::move(options));
  // The controls only show the remembered volume and mute; the new player has to be told as well.
  m_player->Sound().SetVolume(m_choices.volume / 100.0);
  m_player->Sound().SetMuted(m_choices.muted);
  StartedRecording();
  m_player->Transport().Play();

  // Bound last, so the handlers can count on the player and the controls being there.
  Bind(wxEVT_TIMER, &PlayerWindow::OnTimer, this);
  Bind(wxEVT_CHAR_HOOK, &PlayerWindow::OnCharHook, this);
  Bind(wxEVT_CLOSE_WINDOW, &PlayerWindow::OnClose, this);
  m_timer.Start(kTickMs);
}

PlayerWindow::~PlayerWindow() {
  m_timer.Stop();
  // Covers a window destroyed without a close event. After OnClose this is a second call, so
  // Player::Close must allow one.
  if (m_player) m_player->Close();
}

// ---- layout ----

void PlayerWindow::CreateControls() {
  const int gap = FromDIP(6);
  auto* top = new wxBoxSizer(wxVERTICAL);

  // The pictures are pulled, not pushed: the control asks for a camera's pixels in the size it
  // needs, and FillPicture gets them from the player.
  m_pictures = new PlayerPictures(this, ids::kPlayerPictures,
                                  [this](int camera, unsigned char* rgb, int width, int height) {
                                    return FillPicture(camera, rgb, width, height);
                                  });
  m_pictures->SetMinSize(FromDIP(wxSize(320, 180)));
  m_pictures->SetLayout(m_choices.layout, m_choices.swapped);
  top->Add(m_pictures, 1, wxEXPAND);

  auto* times = new wxBoxSizer(wxHORIZONTAL);
  m_pictureTime = new wxStaticText(this, ids::kPlayerPictureTime, wxString());
  m_elapsed = new wxStaticText(this, ids::kPlayerElapsed, wxString(), wxDefaultPosition,
                               wxDefaultSize, wxALIGN_RIGHT | wxST_NO_AUTORESIZE);
  // Room for the longest elapsed text, so that it never jumps.
  m_elapsed->SetMinSize(wxSize(GetTextExtent("00:00:00.000 / 00:00:00.000").x + gap, -1));
  times->Add(m_pictureTime, 1, wxALIGN_CENTER_VERTICAL);
  times->Add(m_elapsed, 0, wxALIGN_CENTER_VERTICAL);
  top->Add(times, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, gap);

  m_timeline =
      new PlayerTimeline(this, ids::kPlayerTimeline, [this](int64_t ms, bool) { SeekTo(ms); });
  top->Add(m_timeline, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, gap);

  // Makes a button, adds it to `row` and returns it for binding. The window is its parent and owns
  // it, hence no delete.
  auto button = [this](wxSizer* row, int id, const std::string& label) {
    auto* b = new wxButton(this, id, U8(label), wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
    row->Add(b, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(4));
    return b;
  };

  // The transport: the recording before and after, play, the speed.
  auto* transport = new wxBoxSizer(wxHORIZONTAL);
  button(transport, ids::kPlayerPrevious, Translate("Previous recording"))
      ->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        if (auto previous = m_player->Playlist().Previous(m_index)) ShowRecording(*previous);
      });
  // The longer of its two labels keeps its room.
  m_play = button(transport, ids::kPlayerPlay, Translate("Pause"));
  m_play->SetLabel(U8(Translate("Play")));
  m_play->SetMinSize(wxSize(
      std::max(m_play->GetBestSize().x, GetTextExtent(U8(Translate("Pause"))).x + 4 * gap), -1));
  m_play->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { TogglePlay(); });
  button(transport, ids::kPlayerNext, Translate("Next recording"))
      ->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        if (auto next = m_player->Playlist().Next(m_index)) ShowRecording(*next);
      });
  transport->AddSpacer(gap);
  transport->Add(new wxStaticText(this, wxID_ANY, U8(Translate("Speed:"))), 0,
                 wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(4));
  m_speed = new wxChoice(this, ids::kPlayerSpeed);
  for (double speed : kPlaybackSpeeds) m_speed->Append(U8(SpeedText(speed)));
  m_speed->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
    // GetSelection gives -1 when nothing is selected; the lower bound keeps the index inside the
    // table. The entries were added in the table's order, so the position is the index.
    SetSpeed(kPlaybackSpeeds[std::max(0, m_speed->GetSelection())]);
  });
  transport->Add(m_speed, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  transport->AddSpacer(gap);
  transport->Add(new wxStaticText(this, wxID_ANY, U8(Translate("Volume:"))), 0,
                 wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(4));
  m_volume = new wxSlider(this, ids::kPlayerVolume, m_choices.volume, 0, 100, wxDefaultPosition,
                          FromDIP(wxSize(110, -1)));
  m_volume->Bind(wxEVT_SLIDER, [this](wxCommandEvent&) { SetVolume(m_volume->GetValue()); });
  transport->Add(m_volume, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(4));
  m_mute = new wxCheckBox(this, ids::kPlayerMute, U8(Translate("Mute")));
  m_mute->SetValue(m_choices.muted);
  m_mute->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { SetMuted(m_mute->GetValue()); });
  transport->Add(m_mute, 0, wxALIGN_CENTER_VERTICAL);
  top->Add(transport, 0, wxLEFT | wxRIGHT | wxTOP, gap);

  // The picture, the still, the marks and the export of the marked part.
  auto* tools = new wxBoxSizer(wxHORIZONTAL);
  tools->Add(new wxStaticText(this, wxID_ANY, U8(Translate("Cameras:"))), 0,
             wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(4));
  m_layout = new wxChoice(this, ids::kPlayerLayout);
  for (CameraLayout layout : kCameraLayouts) m_layout->Append(LayoutName(layout));
  // The enumeration's value serves as the position in the list, which holds as long as
  // kCameraLayouts lists the layouts in the order they are declared.
  m_layout->SetSelection(static_cast<int>(m_choices.layout));
  m_layout->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
    SetLayout(kCameraLayouts[std::max(0, m_layout->GetSelection())]);
  });
  tools->Add(m_layout, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(4));
  button(tools, ids::kPlayerSwap, Translate("Swap cameras"))
      ->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { SwapCameras(); });
  button(tools, ids::kPlayerFullScreen, Translate("Full screen"))
      ->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ToggleFullScreen(); });
  tools->AddSpacer(gap);
  button(tools, ids::kPlayerStill, Translate("Save still"))
      ->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { WriteStill(); });
  tools->AddSpacer(gap);
  button(tools, ids::kPlayerMarkIn, Translate("Mark in"))
      ->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        m_player->Transport().MarkIn();
        UpdateTexts();
      });
  button(tools, ids::kPlayerMarkOut, Translate("Mark out"))
      ->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        m_player->Transport().MarkOut();
        UpdateTexts();
      });
  m_loop = new wxCheckBox(this, ids::kPlayerLoop, U8(Translate("Loop the marked part")));
  m_loop->Bind(wxEVT_CHECKBOX,
               [this](wxCommandEvent&) { m_player->Transport().SetLoop(m_loop->GetValue()); });
  tools->Add(m_loop, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(4));
  button(tools, ids::kPlayerExportRange, Translate("Export range..."))
      ->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ExportMarkedPart(); });
  top->Add(tools, 0, wxLEFT | wxRIGHT | wxTOP, gap);

  // What is worth saying: the device busy, the card gone, frames skipped, no sound.
  m_state = new wxStaticText(this, ids::kPlayerState, wxString(), wxDefaultPosition, wxDefaultSize,
                             wxST_NO_AUTORESIZE);
  // Two lines of text are reserved, so that a message coming or going does not move the controls
  // above.
  m_state->SetMinSize(wxSize(-1, 2 * GetCharHeight() + FromDIP(2)));
  top->Add(m_state, 0, wxEXPAND | wxALL, gap);

  // Each button names its key.
  const struct {
    int id;
    const char* key;
  } keys[] = {{ids::kPlayerPrevious, "PageUp"}, {ids::kPlayerPlay, "Space"},
              {ids::kPlayerNext, "PageDown"},   {ids::kPlayerMute, "M"},
              {ids::kPlayerSpeed, "[ ]"},       {ids::kPlayerFullScreen, "F"},
              {ids::kPlayerStill, "S"},         {ids::kPlayerMarkIn, "I"},
              {ids::kPlayerMarkOut, "O"},       {ids::kPlayerLoop, "L"}};
  // Each id in the table needs a control created above: FindWindow gives null for an unknown one,
  // and the call would crash.
  for (const auto& k : keys) FindWindow(k.id)->SetToolTip(k.key);

  SetSizer(top);
  // The sizer's minimum is for the client area; the frame and title bar are added to it.
  SetMinSize(top->GetMinSize() + (GetSize() - GetClientSize()));
  // The speed is not among the remembered choices, so the list starts at the normal one in each
  // new window.
  m_speed->SetSelection(static_cast<int>(
      std::find(std::begin(kPlaybackSpeeds), std::end(kPlaybackSpeeds), kNormalSpeed) -
      std::begin(kPlaybackSpeeds)));
}

// The size last left, at the display's scale, within the screen's work area.
void PlayerWindow::RestoreSize() {
  const ViewSize remembered = m_choices.size.Empty() ? kDefaultSize : m_choices.size;
  wxSize size = FromDIP(wxSize(remembered.width, remembered.height));
  // The owner's display decides, as this dialog has not been placed yet; without a display found,
  // the first one serves.
  const int display = wxDisplay::GetFromWindow(GetParent() ? GetParent() : this);
  const wxRect work = wxDisplay(display == wxNOT_FOUND ? 0 : display).GetClientArea();
  // The work area limits the size, but the minimum wins over it so the controls keep their room.
  // At 150% scaling the default 1000x700 becomes 1500x1050, and a work area of 1920x1040 cuts that
  // to 1500x1040.
  size.x = std::max(GetMinSize().x, std::min(size.x, work.width));
  size.y = std::max(GetMinSize().y, std::min(size.y, work.height));
  SetSize(size);
  CentreOnScreen();
  // Maximized only after the normal size is set, so that restoring the window returns to the
  // remembered size.
  if (m_choices.maximized) Maximize();
}

// ---- the player's pictures and status ----

void PlayerWindow::StartedRecording() {
  // The window's own copy of the index. OnTimer compares it with the player's, so leaving it old
  // would start this reset again on each tick.
  m_index = m_player->CurrentIndex();
  // The playlist holds the name in code page 932; the timeline and the title need UTF-8.
  m_name = Cp932ToUtf8(m_player->Playlist().At(m_index).name);
  // Sizes and small pictures belong to the recording before: emptying the sizes lets
  // UpdatePictureSizes ask again, and the count of 0 makes UpdateThumbnails begin with the first
  // picture.
  m_cameraSizes = {};
  m_thumbnailsShown = 0;
  m_pictures->SetPictureSizes({}, {});
  const PlayerStatus status = m_player->Status();
  m_timeline->Reset(m_name, MsOf(status.length));
  wxString title = U8(Translate("Playback")) + " - " + U8(m_name);
  const std::string filmed = PictureTimeText(m_name, 0);
  if (!filmed.empty()) title += " (" + U8(filmed) + ")";
  SetTitle(title);
  UpdateTexts();
}

void PlayerWindow::ShowRecording(size_t index) {
  // An index outside the playlist is ignored and the present recording goes on.
  if (index >= m_player->Playlist().Count()) return;
  m_player->OpenRecording(index);
  StartedRecording();
}

bool PlayerWindow::FillPicture(int camera, unsigned char* rgb, int width, int height) {
  // The picture control exists before the player does and may ask this early; false tells it there
  // is no picture.
  if (!m_player) return false;
  // Rows are packed without padding, three bytes a pixel: a picture 640 wide has rows of 1920
  // bytes. The buffer must hold `height` of them.
  const PictureTarget target{rgb, width, height, width * 3, PixelOrder::Rgb};
  return m_player->ShowPicture(camera, target) == PictureResult::Shown;
}

// A camera's size is known once its first picture is decoded; the layout follows it.
void PlayerWindow::UpdatePictureSizes() {
  bool changed = false;
  for (int camera = 0; camera < 2; ++camera) {
    ViewSize& known = m_cameraSizes[static_cast<size_t>(camera)];
    // A size once known is kept until the next recording, so each camera reports at most one
    // change.
    if (!known.Empty()) continue;
    if (const auto size = m_player->ShownSize(camera)) {
      known = {(*size)[0], (*size)[1]};
      changed = true;
    }
  }
  if (changed) m_pictures->SetPictureSizes(m_cameraSizes[0], m_cameraSizes[1]);
}

void PlayerWindow::OnTimer(wxTimerEvent&) {
  // A timer event already queued may still arrive after closing.
  if (m_closed || !m_player) return;
  // The player advances first, since the index, sizes and position read below are what this call
  // leaves behind.
  const bool picturesChanged = m_player->Tick();
  if (m_player->CurrentIndex() != m_index) {
    StartedRecording();  // a drive went on into its next recording
  }
  // Asked on each tick until both sizes are known; with one camera only, that lasts for the whole
  // recording.
  if (m_cameraSizes[0].Empty() || m_cameraSizes[1].Empty()) UpdatePictureSizes();
  if (picturesChanged) {
    m_pictures->Renew();
    // The position follows each new picture and does not wait for the slower refresh below, so the
    // marker moves smoothly.
    m_timeline->SetPosition(MsOf(m_player->Transport().Position()));
  }
  if (++m_ticks % kTextEveryTicks == 0) {
    UpdateTexts();
    UpdateThumbnails();
  }
}

// Copies the player's status into the texts, the timeline and the play and loop controls. The
// timer calls it regularly, and commands call it at once so that their effect shows without
// waiting up to 100 ms.
void PlayerWindow::UpdateTexts() {
  const PlayerStatus status = m_player->Status();
  const int64_t position = MsOf(status.position);
  m_timeline->SetLength(MsOf(status.length));
  m_timeline->SetReadUpTo(MsOf(status.end == ReadEnd::Reading ? status.readUpTo : status.length));
  m_timeline->SetPosition(position);
  auto msOf = [](const std::optional<Micros>& mark) -> std::optional<int64_t> {
    if (!mark) return std::nullopt;
    return MsOf(*mark);
  };
  m_timeline->SetMarks(msOf(status.marks.in), msOf(status.marks.out));
  const wxString pictureTime = U8(PictureTimeText(m_name, position));
  // Labels are set only when they differ; this runs ten times a second, and setting the same text
  // again would redraw it for nothing.
  if (m_pictureTime->GetLabel() != pictureTime) m_pictureTime->SetLabel(pictureTime);
  const wxString elapsed = U8(ElapsedText(position, MsOf(status.length)));
  if (m_elapsed->GetLabel() != elapsed) m_elapsed->SetLabel(elapsed);
  const wxString play = U8(status.playing ? Translate("Pause") : Translate("Play"));
  if (m_play->GetLabel() != play) m_play->SetLabel(play);
  // The player's state is the one that counts: the L key changes it without touching the checkbox,
  // which follows here.
  if (m_loop->GetValue() != status.loop) m_loop->SetValue(status.loop);

  std::vector<std::string> lines = StatusLines(status);
  if (status.waitingForRead && status.reader == ReaderState::Reading) {
    // The wait for the read goes on top, as it explains why the picture stands still; a command's
    // own notice comes last.
    lines.insert(lines.begin(), Translate("Reading up to this point..."));
  }
  if (!m_notice.empty()) lines.push_back(m_notice);
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
  const wxString shown = U8(text);
  if (m_state->GetLabelText() != shown) {
    m_state->SetLabelText(shown);
    m_state->Wrap(m_state->GetSize().x);
  }
  const bool nothingToShow = !m_pictures->Showing(0) && !m_pictures->Showing(1);
  if (nothingToShow) {
    // "No video" is said only once the read has ended without a picture from either camera; until
    // then one may still come.
    const bool noVideo = status.end != ReadEnd::Reading && !status.filmed[0] && !status.filmed[1];
    m_pictures->SetEmptyText(U8(noVideo ? Translate("No video") : Translate("Reading...")));
  }
}

void PlayerWindow::UpdateThumbnails() {
  const std::vector<Thumbnail> pictures = m_player->Thumbnails();
  // m_thumbnailsShown counts the pictures already looked at, so each call handles just the new
  // ones. This relies on the player adding at the end of its list.
  for (; m_thumbnailsShown < pictures.size(); ++m_thumbnailsShown) {
    const Thumbnail& t = pictures[m_thumbnailsShown];
    // A picture with fewer bytes than its size needs would be read past its end: 160x90 takes
    // 43200. It is passed over but still counted, so it is not tried again.
    if (t.width <= 0 || t.height <= 0 || t.rgb.size() < size_t(t.width) * t.height * 3) continue;
    // `false` leaves the new image's memory uncleared, as the copy below fills all of it.
    wxImage image(t.width, t.height, false);
    std::copy(t.rgb.begin(), t.rgb.begin() + size_t(t.width) * t.height * 3, image.GetData());
    m_timeline->AddThumbnail(MsOf(t.time), image);
  }
}

std::string PlayerWindow::StateText() const {
  return std::string(m_state->GetLabelText().utf8_str());
}

// The text stays under the status lines until another notice replaces it or an export starts.
void PlayerWindow::Notice(const std::string& text) {
  m_notice = text;
  UpdateTexts();
}

// ---- commands ----

void PlayerWindow::TogglePlay() {
  m_player->Transport().TogglePlay();
  UpdateTexts();
}

void PlayerWindow::SeekTo(int64_t ms) {
  m_player->Transport().Seek(ms * kMicrosPerMs);
  UpdateTexts();
}

void PlayerWindow::SetSpeed(double speed) {
  m_player->Transport().SetSpeed(speed);
  // An exact comparison is enough, because the callers here take their speeds from this same
  // table. Another value still reaches the player but leaves the list as it was.
  const auto* found = std::find(std::begin(kPlaybackSpeeds), std::end(kPlaybackSpeeds), speed);
  if (found != std::end(kPlaybackSpeeds)) {
    m_speed->SetSelection(static_cast<int>(found - std::begin(kPlaybackSpeeds)));
  }
}

void PlayerWindow::SetVolume(int percent) {
  // The keys add or take 10 without looking at the limits: from 95 one step up asks for 105 and
  // gets 100. The player wants a share, so 70 percent becomes 0.7.
  m_choices.volume = std::clamp(percent, 0, 100);
  if (m_volume->GetValue() != m_choices.volume) m_volume->SetValue(m_choices.volume);
  m_player->Sound().SetVolume(m_choices.volume / 100.0);
}

void PlayerWindow::SetMuted(bool muted) {
  m_choices.muted = muted;
  if (m_mute->GetValue() != muted) m_mute->SetValue(muted);
  m_player->Sound().SetMuted(muted);
}

void PlayerWindow::SetLayout(CameraLayout layout) {
  m_choices.layout = layout;
  // Coming from the list itself, the selection already fits; the check is for other callers.
  if (m_layout->GetSelection() != static_cast<int>(layout)) {
    m_layout->SetSelection(static_cast<int>(layout));
  }
  m_pictures->SetLayout(m_choices.layout, m_choices.swapped);
}

void PlayerWindow::SwapCameras() {
  // Changes only the remembered choice and the drawing; the player's own camera numbers stay as
  // they are.
  m_choices.swapped = !m_choices.swapped;
  m_pictures->SetLayout(m_choices.layout, m_choices.swapped);
}

void PlayerWindow::ToggleFullScreen() { ShowFullScreen(!IsFullScreen()); }

void PlayerWindow::WriteStill() {
  const std::filesystem::path folder =
      m_host.exportFolder ? m_host.exportFolder() : std::filesystem::path();
  const PlayerStillResult outcome =
      WritePlayerStill(*m_player, m_player->Playlist().At(m_index).name, m_choices, folder);
  // A failed still gives no file, and the last one written stays remembered; the message is shown
  // either way.
  if (!outcome.file.empty()) m_lastStill = outcome.file;
  Notice(outcome.message);
}

// "範囲を書き出し...": the marked part of this recording, in the export dialog's format.
void PlayerWindow::ExportMarkedPart() {
  const PlayerStatus status = m_player->Status();
  if (!status.marks.in && !status.marks.out) {
    Notice(Translate("Mark the part to export first: I for its start, O for its end."));
    return;
  }
  // One mark alone: from it to the end, or from the start to it.
  std::optional<ExportRange> range = m_player->MarkedRange();
  // Fills in the missing end when just one mark is set. In a recording of 60 s, an in mark at 3 s
  // gives 3000 to 60000, and an out mark at 10 s gives 0 to 10000.
  if (!range && !(status.marks.in && status.marks.out)) {
    range = ExportRange{MsOf(status.marks.in.value_or(0)),
                        MsOf(status.marks.out.value_or(status.length))};
  }
  // Two marks that make no range end up here, as does a single mark that leaves nothing, such as
  // an out mark at 0.
  if (!range || range->toMs <= range->fromMs) {
    Notice(Translate("The end mark stands before the start mark: mark the part again."));
    return;
  }
  // A host without a card check counts as having the card in. All these checks come before the
  // pause, so a refused export leaves playback running.
  if (status.end == ReadEnd::CardGone || (m_host.cardPresent && !m_host.cardPresent())) {
    Notice(Translate("The card is not in: put it back to export."));
    return;
  }
  if (!m_host.exportRange) return;
  const bool playing = status.playing;
  // The export starts with playback paused, and it is not resumed here afterwards.
  if (playing) m_player->Transport().Pause();
  m_notice.clear();
  m_host.exportRange(this, {m_player->Playlist().At(m_index)}, *range);
  UpdateTexts();
}

// ---- keys ----

void PlayerWindow::OnCharHook(wxKeyEvent& event) {
  Playback& transport = m_player->Transport();
  wxWindow* focus = FindFocus();
  // A list or a slider with the focus keeps its arrows.
  const bool arrowsTaken = dynamic_cast<wxChoice*>(focus) || dynamic_cast<wxSlider*>(focus);
  const int key = event.GetKeyCode();
  // Ctrl and Alt combinations belong to the system and the controls. Shift does not count as a
  // modifier here, and F11 works with any of them.
  if (event.HasModifiers() && key != WXK_F11) {
    event.Skip();
    return;
  }
  switch (key) {
    case WXK_SPACE: TogglePlay(); return;
    case WXK_LEFT:
    case WXK_RIGHT:
      // Leaves the switch for the Skip at the end, so the list or slider gets its arrow.
      if (arrowsTaken) break;
      transport.Skip(key == WXK_LEFT ? -kSkip : kSkip);
      UpdateTexts();
      return;
    case WXK_UP:
    case WXK_DOWN:
      if (arrowsTaken) break;
      SetVolume(m_choices.volume + (key == WXK_UP ? kVolumeStep : -kVolumeStep));
      return;
    case ',':
      transport.StepBack();
      UpdateTexts();
      return;
    case '.':
      transport.StepForward();
      UpdateTexts();
      return;
    case WXK_HOME:
      transport.Home();
      UpdateTexts();
      return;
    case WXK_END:
      transport.End();
      UpdateTexts();
      return;
    case WXK_PAGEUP:
      if (auto previous = m_player->Playlist().Previous(m_index)) ShowRecording(*previous);
      return;
    case WXK_PAGEDOWN:
      if (auto next = m_player->Playlist().Next(m_index)) ShowRecording(*next);
      return;
    case '[': SetSpeed(NextSpeed(transport.Speed(), -1)); return;
    case ']': SetSpeed(NextSpeed(transport.Speed(), 1)); return;
    case 'S': WriteStill(); return;
    case 'I':
      transport.MarkIn();
      UpdateTexts();
      return;
    case 'O':
      transport.MarkOut();
      UpdateTexts();
      return;
    case 'L':
      transport.SetLoop(!transport.Loop());
      UpdateTexts();
      return;
    case 'M': SetMuted(!m_choices.muted); return;
    case 'F':
    case WXK_F11: ToggleFullScreen(); return;
    case WXK_ESCAPE:
      // The first Escape leaves full screen, the next one closes the window.
      if (IsFullScreen()) {
        ShowFullScreen(false);
      } else {
        Close();
      }
      return;
    default: break;
  }
  event.Skip();
}

// ---- closing ----

void PlayerWindow::SaveChoices() {
  // A maximized, minimized or full-screen window has no size worth keeping; the one remembered
  // before stays and serves when the window is restored.
  if (!IsFullScreen() && !IsMaximized() && !IsIconized()) {
    // Stored for 96 dpi, the reverse of RestoreSize: 1500 pixels at 150% are saved as 1000.
    const wxSize size = ToDIP(GetSize());
    m_choices.size = {size.x, size.y};
  }
  m_choices.maximized = IsMaximized();
  std::unique_ptr<ChoiceStore> store =
      m_host.seams.choiceStore ? m_host.seams.choiceStore() : nullptr;
  if (store) SavePlayerChoices(*store, m_choices);
}

// The read, the decoders, the sound and the spool end here, before the window goes.
void PlayerWindow::OnClose(wxCloseEvent&) {
  // A second close event finds the work done; without this the choices would be saved and the
  // modal loop ended twice.
  if (m_closed) return;
  m_closed = true;
  m_timer.Stop();
  // Saved while the window is still in the state the user left it in, so before full screen is
  // left.
  SaveChoices();
  if (IsFullScreen()) ShowFullScreen(false);
  m_player->Close();
  if (IsModal()) {
    // EndModal is allowed only for a dialog shown modally. Otherwise the window is just hidden,
    // and its destructor runs when it is destroyed later.
    EndModal(wxID_CLOSE);
  } else {
    Hide();
  }
}
