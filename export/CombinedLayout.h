#pragma once
// Where each camera's picture goes in the combined picture (PictureCombiner.h says how
// each layout places them), and the combined picture put together from the front's
// picture, the rear's latest and the time text.

#include <string>

#include "export/I420Picture.h"
#include "export/PictureCombiner.h"
#include "export/PictureDecoder.h"
#include "export/RecorderTime.h"

struct PictureSize {
  int width = 0;
  int height = 0;
  bool Empty() const { return width <= 0 || height <= 0; }
};

// The combined picture's size and each camera's rectangle in it; the rear's is empty
// without a rear picture, or when it would be too small to show anything.
struct CameraPlaces {
  PictureSize picture;
  PictureRect front;
  PictureRect rear;
};

// Where the cameras go for a front picture of `front` and the rear's picture of `rear`
// (empty: the front alone). Without `fullSize` the whole picture is scaled down to fit
// within PictureCombiner::kFitWidth x kFitHeight.
CameraPlaces PlaceCameras(PictureLayout layout, PictureSize front, PictureSize rear, bool fullSize);

class CombinedLayout {
 public:
  CombinedLayout(PictureLayout layout, bool fullSize) : m_layout(layout), m_fullSize(fullSize) {}

  // The rear's latest picture, shown with every front picture from now on until the
  // next. Empty when kept, else the failure text.
  std::string KeepRear(const AVFrame& picture);
  bool HasRear() const { return m_rear.Get() != nullptr; }

  bool Started() const { return m_started; }
  // Fixes the combined picture's size from the first front picture and, for Side, the
  // rear's latest picture if there is one: without it the picture stays the front's.
  void Start(const AVFrame& front);
  // The front picture with the rear's latest where it goes. Empty when done, else the
  // failure text.
  std::string Compose(const AVFrame& front);
  // The recorder's time in the top-left corner, clear of the inset.
  void DrawTime(const RecorderTime& time);

  // Black until the first Compose; its size is fixed by Start.
  I420Picture& Picture() { return m_canvas; }
  const I420Picture& Picture() const { return m_canvas; }

 private:
  void PlaceInset();
  std::string ComposeRear();
  int Margin() const;

  PictureLayout m_layout;
  bool m_fullSize;
  PictureSize m_frontSize;  // the front camera's own, even
  LatestPicture m_rear;
  bool m_rearChanged = false;  // m_rear is not in m_rearScaled yet
  bool m_started = false;
  I420Picture m_canvas;
  PictureRect m_frontRect;
  PictureRect m_rearRect;  // empty while there is no rear picture to show
  bool m_rearRectFixed = false;
  I420Picture m_rearScaled;  // the rear picture at m_rearRect's size
  PictureScaler m_frontScaler;
  PictureScaler m_rearScaler;
};
