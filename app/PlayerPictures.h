#pragma once
// PlayerPictures: the player window's picture area. Each camera's picture is scaled by
// the player straight into a bitmap of the size it is shown at (its place in the layout,
// PlaceShownCameras); the area paints those bitmaps on black, and a line in the middle
// when there is nothing to show. UI thread only.

#include <array>
#include <functional>

#include <wx/bitmap.h>
#include <wx/image.h>
#include <wx/window.h>

#include "app/PlayerView.h"

class PlayerPictures : public wxWindow {
 public:
  // Puts the picture camera `camera` (0 front, 1 rear) shows now into `rgb`: RGB, 3 bytes
  // a pixel, rows packed, `width` x `height`. False when there is none to show.
  using FillFn = std::function<bool(int camera, unsigned char* rgb, int width, int height)>;

  PlayerPictures(wxWindow* parent, wxWindowID id, FillFn fill);

  void SetLayout(CameraLayout layout, bool swapped);
  // The cameras' own picture sizes (empty: no video).
  void SetPictureSizes(ViewSize front, ViewSize rear);
  // The line shown over the black area while no camera has a picture ("" for none).
  void SetEmptyText(const wxString& text);
  // Asks the player for both pictures again and repaints.
  void Renew();

  ShownCameras Places() const;
  // Whether camera `camera`'s picture was put into its bitmap at the last renewal.
  bool Showing(int camera) const { return m_showing[static_cast<size_t>(camera)]; }
  // The picture last painted for a camera (tests look at its pixels).
  const wxImage& Picture(int camera) const { return m_images[static_cast<size_t>(camera)]; }

 private:
  void OnPaint(wxPaintEvent& event);
  void OnSize(wxSizeEvent& event);
  void Fill(int camera, const ViewRect& place);

  FillFn m_fill;
  CameraLayout m_layout = CameraLayout::SideBySide;
  bool m_swapped = false;
  ViewSize m_front;
  ViewSize m_rear;
  wxString m_emptyText;
  std::array<wxImage, 2> m_images;
  std::array<wxBitmap, 2> m_bitmaps;
  std::array<bool, 2> m_showing{};
};
