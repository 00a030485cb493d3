/*
 * Saves the picture on show as a PNG file and reports the outcome as one line of text.
 * WritePlayerStill checks the name, picks the view from the cameras that have a picture and the
 * window's layout, has the player draw into a canvas, then encodes and writes it. The first step
 * that fails ends the work with its own message.
 */
#include "app/PlayerStill.h"

#include <algorithm>
#include <array>
#include <optional>
#include <system_error>

#include "common/Format.h"
#include "export/FileSystem.h"
#include "export/OutputNames.h"
#include "export/PngFile.h"
#include "export/StillPicture.h"
#include "i18n/Translate.h"
#include "player/Player.h"

namespace fs = std::filesystem;

namespace {

// What the still shows: one camera, or both as the window lays them out.
StillView ViewOf(const PlayerChoices& choices, bool frontShown, bool rearShown) {
  // A camera without a picture overrules the layout. Both missing never gets here, as the caller
  // has returned by then.
  if (!rearShown) return StillView::Front;
  if (!frontShown) return StillView::Rear;
  switch (choices.layout) {
    // Swapping turns a single-camera layout into the other camera, so front only, swapped, saves
    // the rear.
    case CameraLayout::FrontOnly: return choices.swapped ? StillView::Rear : StillView::Front;
    case CameraLayout::RearOnly: return choices.swapped ? StillView::Front : StillView::Rear;
    case CameraLayout::FrontInFront: return StillView::Pip;
    case CameraLayout::SideBySide: return StillView::Side;
  }
  return StillView::Front;
}

// The picture of the still: each camera shown scaled by the player into its place of a
// canvas at the cameras' own resolution.
bool Compose(Player& player, StillView view, const std::array<ViewSize, 2>& sizes, bool swapped,
             RgbPicture& canvas) {
  const ViewSize front = sizes[0];
  const ViewSize rear = sizes[1];
  ViewSize area;
  CameraLayout layout = CameraLayout::FrontOnly;
  switch (view) {
    case StillView::Front:
      area = front;
      // The layout stays FrontOnly for both single views; swapped alone selects the camera, set
      // here to fit the view and not the window's choice.
      swapped = false;
      break;
    case StillView::Rear:
      area = rear;
      swapped = true;
      break;
    case StillView::Pip:
      // The canvas takes the size of the large picture, which is the rear one when swapped.
      area = swapped ? rear : front;
      layout = CameraLayout::FrontInFront;
      break;
    case StillView::Side: {
      // Both at the taller one's height, each in a half as wide as the wider needs.
      const int height = std::max(front.height, rear.height);
      // With a front of 1920x1080 and a rear of 640x480, the height is 1080, the rear needs 640 *
      // 1080 / 480 = 1440 and the front 1920, so the canvas is 3840x1080. ViewOf picks Side only
      // when both cameras have a size, which the divisions rely on.
      const int width =
          std::max(front.width * height / front.height, rear.width * height / rear.height);
      area = {2 * width, height};
      layout = CameraLayout::SideBySide;
      break;
    }
  }
  if (area.Empty()) return false;
  const ShownCameras places = PlaceShownCameras(layout, swapped, area, front, rear);
  canvas.width = area.width;
  canvas.height = area.height;
  // The cast makes the whole product size_t. The zeros leave black wherever no picture lands.
  canvas.rgb.assign(static_cast<size_t>(area.width) * area.height * 3, 0);
  const int stride = area.width * 3;
  // The corner picture goes in after the large one, over it.
  const std::array<int, 2> order =
      places.rearOnTop ? std::array<int, 2>{0, 1} : std::array<int, 2>{1, 0};
  bool any = false;
  for (int camera : order) {
    const ViewRect& place = camera == 0 ? places.front : places.rear;
    if (place.Empty()) continue;
    PictureTarget target;
    // Points at the place's top left pixel: at x 100, y 50 on a canvas 1920 wide, that is 50 *
    // 5760 + 300 = 288300 bytes in. The stride remains the canvas's, so a smaller picture's rows
    // line up beneath each other.
    target.pixels = canvas.rgb.data() + static_cast<size_t>(place.y) * stride + place.x * 3;
    target.width = place.width;
    target.height = place.height;
    target.stride = stride;
    target.order = PixelOrder::Rgb;
    // One camera failing fails the whole still; the caller then drops the partly filled canvas.
    if (player.ShowPicture(camera, target) != PictureResult::Shown) return false;
    any = true;
  }
  return any;
}

// The moment of the picture shown: the frame's own time on its camera's clock (the
// first camera of the still), as kolvex-cli snapshot names its stills.
int64_t ShownMilliseconds(Player& player, StillView view) {
  const int camera = view == StillView::Rear ? 1 : 0;
  const std::optional<size_t> frame = player.Transport().FrameShown(camera);
  // With no frame on show for that camera, the transport's position stands in for the frame's
  // time.
  if (!frame) return player.Transport().Position() / kMicrosPerMs;
  return MicrosOf(player.CurrentSpool().Frame(camera, *frame).time) / kMicrosPerMs;
}

}  // namespace

PlayerStillResult WritePlayerStill(Player& player, const std::string& listedName,
                                   const PlayerChoices& choices, const fs::path& folder) {
  PlayerStillResult outcome;
  const OutputName name = OutputNameOf(listedName);
  if (!name.refusal.empty()) {
    outcome.message =
        Format(Translate("No still can be named after this recording: %s"), name.refusal.c_str());
    return outcome;
  }
  // A camera the player gives no size for keeps its empty size, which is how the code below knows
  // it has no picture.
  std::array<ViewSize, 2> sizes{};
  for (int camera = 0; camera < 2; ++camera) {
    if (const auto size = player.ShownSize(camera)) {
      sizes[static_cast<size_t>(camera)] = {(*size)[0], (*size)[1]};
    }
  }
  if (sizes[0].Empty() && sizes[1].Empty()) {
    outcome.message = Translate("There is no picture to save yet.");
    return outcome;
  }
  const StillView view = ViewOf(choices, !sizes[0].Empty(), !sizes[1].Empty());
  RgbPicture picture;
  if (!Compose(player, view, sizes, choices.swapped, picture)) {
    outcome.message = Translate("The picture shown cannot be decoded again for the still.");
    return outcome;
  }
  // This one moment goes into the file's name, its embedded texts and its file time, so the three
  // agree.
  const int64_t atMs = ShownMilliseconds(player, view);
  const fs::path file = StillFilePath(folder, name.utf8, view, atMs);
  std::error_code error;
  // A folder that already exists is no error here. Coming after Compose, this step leaves no new
  // folder behind when the picture fails.
  fs::create_directories(folder, error);
  if (error) {
    outcome.message = Format(Translate("The folder %s cannot be made: %s"),
                             folder.u8string().c_str(), error.message().c_str());
    return outcome;
  }
  const std::vector<uint8_t> png = EncodePng(picture, StillTexts(name.utf8, view, atMs));
  std::string failure;
  bool nameTaken = false;
  CFSNormal disk;
  // An empty result means the encoding failed, and the disk is not touched.
  if (png.empty()) {
    failure = Translate("the picture cannot be written as PNG");
  } else {
    SavePngFile(disk, file, png, StillFileTime(name.utf8, atMs), failure, nameTaken);
  }
  // Tested before failure, so a taken name gets its own message whatever text failure holds.
  if (nameTaken) {
    outcome.message = Format(Translate("%s is there already."), file.filename().u8string().c_str());
  } else if (!failure.empty()) {
    outcome.message = Format(Translate("%s cannot be written: %s"),
                             file.filename().u8string().c_str(), failure.c_str());
  } else {
    outcome.file = file;
    outcome.message = Format(Translate("Still saved: %s"), file.u8string().c_str());
  }
  return outcome;
}
