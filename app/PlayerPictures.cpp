/*
 * Keeps one scaled image and one bitmap per camera and paints them where the layout puts them. A
 * change of layout, picture size or window size leads to Renew, which has Fill fetch both pictures
 * through the callback and then asks for a repaint. OnPaint only draws the stored bitmaps, so a
 * new picture appears only after another Renew.
 */
#include "app/PlayerPictures.h"

#include <wx/dcbuffer.h>

PlayerPictures::PlayerPictures(wxWindow* parent, wxWindowID id, FillFn fill)
    : wxWindow(parent, id, wxDefaultPosition, wxDefaultSize, wxFULL_REPAINT_ON_RESIZE),
      m_fill(std::move(fill)) {
  // wxAutoBufferedPaintDC needs this style; it also stops the system from erasing the background
  // first, which would flicker.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  SetBackgroundColour(*wxBLACK);
  SetForegroundColour(wxColour(220, 220, 220));
  Bind(wxEVT_PAINT, &PlayerPictures::OnPaint, this);
  Bind(wxEVT_SIZE, &PlayerPictures::OnSize, this);
}

void PlayerPictures::SetLayout(CameraLayout layout, bool swapped) {
  // An unchanged layout returns early, which spares scaling both pictures again.
  if (layout == m_layout && swapped == m_swapped) return;
  m_layout = layout;
  m_swapped = swapped;
  Renew();
}

void PlayerPictures::SetPictureSizes(ViewSize front, ViewSize rear) {
  if (front == m_front && rear == m_rear) return;
  m_front = front;
  m_rear = rear;
  Renew();
}

void PlayerPictures::SetEmptyText(const wxString& text) {
  if (text == m_emptyText) return;
  m_emptyText = text;
  Refresh();
}

ShownCameras PlayerPictures::Places() const {
  const wxSize size = GetClientSize();
  return PlaceShownCameras(m_layout, m_swapped, {size.x, size.y}, m_front, m_rear);
}

void PlayerPictures::Renew() {
  const ShownCameras places = Places();
  Fill(0, places.front);
  Fill(1, places.rear);
  Refresh();
}

// The player scales the camera's picture into an image of its place's size; the bitmap
// painted is made from it once per picture, not once per paint.
void PlayerPictures::Fill(int camera, const ViewRect& place) {
  const size_t c = static_cast<size_t>(camera);
  // Cleared first, so a camera without a place counts as not showing.
  m_showing[c] = false;
  if (place.Empty() || !m_fill) {
    m_bitmaps[c] = wxBitmap();
    return;
  }
  wxImage& image = m_images[c];
  // The image buffer is kept while the place keeps its size. It has to match exactly, since the
  // callback writes width x height x 3 bytes into it.
  if (!image.IsOk() || image.GetWidth() != place.width || image.GetHeight() != place.height) {
    image.Create(place.width, place.height, true);
  }
  m_showing[c] = m_fill(camera, image.GetData(), place.width, place.height);
  // An invalid bitmap marks a camera without a picture; OnPaint skips it and leaves the area
  // black.
  m_bitmaps[c] = m_showing[c] ? wxBitmap(image) : wxBitmap();
}

void PlayerPictures::OnSize(wxSizeEvent& event) {
  Renew();
  event.Skip();
}

void PlayerPictures::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  dc.SetBackground(*wxBLACK_BRUSH);
  dc.Clear();
  const ShownCameras places = Places();
  const auto draw = [&](int camera, const ViewRect& place) {
    const wxBitmap& bitmap = m_bitmaps[static_cast<size_t>(camera)];
    if (place.Empty() || !bitmap.IsOk()) return;
    dc.DrawBitmap(bitmap, place.x, place.y);
  };
  // The corner picture goes on top.
  if (places.rearOnTop) {
    draw(0, places.front);
    draw(1, places.rear);
  } else {
    draw(1, places.rear);
    draw(0, places.front);
  }
  if (!m_showing[0] && !m_showing[1] && !m_emptyText.empty()) {
    dc.SetFont(GetFont());
    dc.SetTextForeground(GetForegroundColour());
    const wxSize text = dc.GetTextExtent(m_emptyText);
    const wxSize size = GetClientSize();
    // Centres the line: a text 200 wide in an area 640 wide starts at x = 220.
    dc.DrawText(m_emptyText, (size.x - text.x) / 2, (size.y - text.y) / 2);
  }
}
