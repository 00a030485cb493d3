#pragma once
// PlayerTimeline: the player window's timeline. From top to bottom: a strip of small
// pictures of the front camera's key frames (made while the recording is read), the bar
// with the part read so far, the marked part and the picture shown, and the ticks in
// recorder time. A click or a drag on it asks for a seek; it takes no keys of its own
// (the player window's keys serve it). UI thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <wx/bitmap.h>
#include <wx/window.h>

#include "app/PlayerView.h"

class wxImage;

class PlayerTimeline : public wxWindow {
 public:
  // `seek` gets the moment under the pointer, while a button is held down on the timeline
  // (`final` false) and when it is let go (true).
  using SeekFn = std::function<void(int64_t ms, bool final)>;

  PlayerTimeline(wxWindow* parent, wxWindowID id, SeekFn seek);

  // A recording of `lengthMs` (0 while not known) named `utf8Name` (its date and time
  // label the ticks): forgets the pictures, the read part and the marks.
  void Reset(const std::string& utf8Name, int64_t lengthMs);
  void SetLength(int64_t lengthMs);
  void SetReadUpTo(int64_t ms);
  void SetPosition(int64_t ms);
  // The marks; nothing for a mark not set.
  void SetMarks(std::optional<int64_t> inMs, std::optional<int64_t> outMs);
  // A key frame's small picture at `ms`.
  void AddThumbnail(int64_t ms, const wxImage& picture);

  int64_t Length() const { return m_lengthMs; }
  int64_t ReadUpTo() const { return m_readMs; }
  int64_t Position() const { return m_positionMs; }
  size_t ThumbnailCount() const { return m_thumbnails.size(); }
  // The x of a moment in the timeline's client area (tests click there).
  int XOf(int64_t ms) const;

  wxSize DoGetBestClientSize() const override;

 private:
  struct Thumbnail {
    int64_t ms;
    wxBitmap bitmap;
  };
  int StripHeight() const;
  int BarHeight() const;
  int TickHeight() const;
  int Inset() const;
  TimelineScale Scale() const;
  void OnPaint(wxPaintEvent& event);
  void OnMouse(wxMouseEvent& event);
  void OnCaptureLost(wxMouseCaptureLostEvent& event);

  SeekFn m_seek;
  std::string m_name;
  int64_t m_lengthMs = 0;
  int64_t m_readMs = 0;
  int64_t m_positionMs = 0;
  std::optional<int64_t> m_inMs;
  std::optional<int64_t> m_outMs;
  std::vector<Thumbnail> m_thumbnails;
  bool m_dragging = false;
};
