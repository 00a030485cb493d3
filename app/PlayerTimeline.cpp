/*
 * Draws a recording's timeline and turns mouse clicks and drags on it into seeks. Times are in
 * milliseconds, and Scale maps them to pixels between the two insets for both painting and the
 * mouse. The setters store a value and ask for a repaint if it changed; OnPaint then draws
 * everything afresh from the stored state. Reset clears what belonged to the previous recording,
 * so it has to come before the new one's marks and thumbnails.
 */
#include "app/PlayerTimeline.h"

#include <algorithm>

#include <wx/dcbuffer.h>
#include <wx/image.h>
#include <wx/settings.h>

#include "app/WindowText.h"

namespace {

// At 96 dpi.
constexpr int kStripHeight = 36;
constexpr int kBarHeight = 12;
constexpr int kTickHeight = 16;
constexpr int kInset = 6;  // left and right: the ends stay clickable
constexpr int kMinTickSpacing = 80;

const wxColour kStripBack(24, 24, 24);
const wxColour kBarBack(70, 70, 70);
const wxColour kBarRead(150, 150, 150);
const wxColour kMarked(60, 140, 230);
const wxColour kMark(255, 200, 0);
const wxColour kPlayhead(230, 40, 40);

}  // namespace

PlayerTimeline::PlayerTimeline(wxWindow* parent, wxWindowID id, SeekFn seek)
    : wxWindow(parent, id, wxDefaultPosition, wxDefaultSize, wxFULL_REPAINT_ON_RESIZE),
      m_seek(std::move(seek)) {
  // Needed by the buffered paint DC in OnPaint, which covers the whole area itself.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &PlayerTimeline::OnPaint, this);
  Bind(wxEVT_LEFT_DOWN, &PlayerTimeline::OnMouse, this);
  Bind(wxEVT_LEFT_UP, &PlayerTimeline::OnMouse, this);
  Bind(wxEVT_MOTION, &PlayerTimeline::OnMouse, this);
  Bind(wxEVT_MOUSE_CAPTURE_LOST, &PlayerTimeline::OnCaptureLost, this);
}

void PlayerTimeline::Reset(const std::string& utf8Name, int64_t lengthMs) {
  m_name = utf8Name;
  m_lengthMs = std::max<int64_t>(0, lengthMs);
  m_readMs = 0;
  m_positionMs = 0;
  m_inMs.reset();
  m_outMs.reset();
  m_thumbnails.clear();
  Refresh();
}

void PlayerTimeline::SetLength(int64_t lengthMs) {
  lengthMs = std::max<int64_t>(0, lengthMs);
  if (lengthMs == m_lengthMs) return;
  m_lengthMs = lengthMs;
  Refresh();
}

void PlayerTimeline::SetReadUpTo(int64_t ms) {
  if (ms == m_readMs) return;
  m_readMs = ms;
  Refresh();
}

void PlayerTimeline::SetPosition(int64_t ms) {
  // Setting the same position again costs no repaint.
  if (ms == m_positionMs) return;
  m_positionMs = ms;
  Refresh();
}

void PlayerTimeline::SetMarks(std::optional<int64_t> inMs, std::optional<int64_t> outMs) {
  if (inMs == m_inMs && outMs == m_outMs) return;
  m_inMs = inMs;
  m_outMs = outMs;
  Refresh();
}

void PlayerTimeline::AddThumbnail(int64_t ms, const wxImage& picture) {
  // Also guards the division by the height below.
  if (!picture.IsOk() || picture.GetHeight() <= 0) return;
  const int height = StripHeight() - FromDIP(4);
  // Keeps the proportions: at 96 dpi the height is 36 - 4 = 32, so a 1920x1080 picture becomes 56
  // wide. Scaling needs a width of at least 1, hence the lower bound for very narrow pictures.
  const int width = std::max(1, picture.GetWidth() * height / picture.GetHeight());
  m_thumbnails.push_back({ms, wxBitmap(picture.Scale(width, height, wxIMAGE_QUALITY_BILINEAR))});
  // Pictures may be added in any order, but OnPaint's overlap test needs them by ascending time.
  std::sort(m_thumbnails.begin(), m_thumbnails.end(),
            [](const Thumbnail& a, const Thumbnail& b) { return a.ms < b.ms; });
  Refresh();
}

int PlayerTimeline::StripHeight() const { return FromDIP(kStripHeight); }
int PlayerTimeline::BarHeight() const { return FromDIP(kBarHeight); }
int PlayerTimeline::TickHeight() const {
  // Grows with the font: the 4 added units are the tick line above the label, so a large font is
  // not cut off.
  return std::max(FromDIP(kTickHeight), GetCharHeight() + FromDIP(4));
}
int PlayerTimeline::Inset() const { return FromDIP(kInset); }

wxSize PlayerTimeline::DoGetBestClientSize() const {
  return wxSize(FromDIP(400), StripHeight() + BarHeight() + TickHeight());
}

TimelineScale PlayerTimeline::Scale() const {
  // A client area 412 wide at 96 dpi leaves 400 for the scale; one narrower than both insets gives
  // 0, not a negative width.
  return TimelineScale{m_lengthMs, std::max(0, GetClientSize().x - 2 * Inset())};
}

int PlayerTimeline::XOf(int64_t ms) const { return Inset() + Scale().XOf(ms); }

void PlayerTimeline::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  const wxSize size = GetClientSize();
  dc.SetBackground(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
  dc.Clear();
  const int strip = StripHeight();
  const int barTop = strip;
  const int bar = BarHeight();
  const TimelineScale scale = Scale();
  const int left = Inset();

  // The key frames' pictures, each where its moment is, none over the one before.
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(kStripBack));
  dc.DrawRectangle(left, 0, scale.width, strip);
  int nextFree = left;
  const int pictureTop = FromDIP(2);
  for (const Thumbnail& t : m_thumbnails) {
    const int x = left + scale.XOf(t.ms);
    // A picture that would begin inside the last one drawn is left out: after one 56 wide at x = 6
    // the next may start at 63, so one at 40 is skipped and one at 70 is drawn.
    if (x < nextFree || x >= left + scale.width) continue;
    // Clipping keeps a picture near the end out of the right inset. It is removed each time
    // because wxWidgets intersects successive regions.
    dc.SetClippingRegion(left, 0, scale.width, strip);
    dc.DrawBitmap(t.bitmap, x, pictureTop);
    dc.DestroyClippingRegion();
    nextFree = x + t.bitmap.GetWidth() + FromDIP(1);
  }

  // The bar: what is read so far lighter, the marked part over it.
  dc.SetBrush(wxBrush(kBarBack));
  dc.DrawRectangle(left, barTop, scale.width, bar);
  dc.SetBrush(wxBrush(kBarRead));
  dc.DrawRectangle(left, barTop, scale.XOf(m_readMs), bar);
  if (m_inMs || m_outMs) {
    // A missing mark stands for that end of the recording: an in mark alone marks everything after
    // it, an out mark alone everything before.
    const int from = scale.XOf(m_inMs.value_or(0));
    const int to = scale.XOf(m_outMs.value_or(m_lengthMs));
    dc.SetBrush(wxBrush(kMarked));
    // The marked part is a band inside the bar: for a bar 12 high it starts 3 down and is 6 high.
    // Marks that coincide or are reversed draw no band.
    if (to > from) dc.DrawRectangle(left + from, barTop + bar / 4, to - from, bar - bar / 2);
  }
  dc.SetPen(wxPen(kMark, FromDIP(2)));
  for (const std::optional<int64_t>& mark : {m_inMs, m_outMs}) {
    if (mark) dc.DrawLine(left + scale.XOf(*mark), 0, left + scale.XOf(*mark), barTop + bar);
  }

  // The ticks and their recorder times.
  dc.SetFont(GetFont());
  dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT));
  dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT)));
  const int tickTop = barTop + bar;
  int labelEnd = 0;
  for (const TimelineTick& tick : TimelineTicks(m_name, scale, FromDIP(kMinTickSpacing))) {
    const int x = left + scale.XOf(tick.ms);
    dc.DrawLine(x, tickTop, x, tickTop + FromDIP(4));
    const wxString label = U8(tick.label);
    const int width = dc.GetTextExtent(label).x;
    // Centres the label on its tick but keeps it inside the window. The inner max holds the upper
    // bound at 0 when the label is wider than the window, since std::clamp must not get bounds in
    // reverse order.
    const int labelX = std::clamp(x - width / 2, 0, std::max(0, size.x - width));
    // Only the label is dropped when it would run into the one before; its tick line is already
    // drawn.
    if (labelX < labelEnd) continue;
    dc.DrawText(label, labelX, tickTop + FromDIP(4));
    labelEnd = labelX + width + FromDIP(4);
  }

  // The picture shown.
  const int x = left + scale.XOf(m_positionMs);
  // Drawn last, so the playhead lies over pictures, bar and marks.
  dc.SetPen(wxPen(kPlayhead, FromDIP(2)));
  dc.DrawLine(x, 0, x, tickTop);
}

void PlayerTimeline::OnMouse(wxMouseEvent& event) {
  const bool down = event.LeftDown();
  const bool up = event.LeftUp();
  if (down) {
    m_dragging = true;
    // With the mouse captured, a drag goes on outside the window and its release still arrives
    // here.
    if (!HasCapture()) CaptureMouse();
  }
  // Ignores plain movement, and a drag or release whose press did not start on this window.
  if (!m_dragging || (!down && !up && !event.Dragging())) return;
  if (up) {
    m_dragging = false;
    if (HasCapture()) ReleaseMouse();
  }
  const int64_t ms = Scale().MsAt(event.GetX() - Inset());
  // Moves the playhead at once, without waiting for the player. The callback's second argument is
  // true only for the release that ends the drag.
  SetPosition(ms);
  if (m_seek) m_seek(ms, up);
}

// wxWidgets requires a window that captures the mouse to handle this event. The capture is already
// gone, so it must not be released again.
void PlayerTimeline::OnCaptureLost(wxMouseCaptureLostEvent&) { m_dragging = false; }
