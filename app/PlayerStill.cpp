#include "app/PlayerStill.h"

#include <algorithm>
#include <array>
#include <optional>
#include <system_error>

#include <wx/image.h>

#include "common/Format.h"
#include "export/OutputNames.h"
#include "export/RecorderTime.h"
#include "i18n/Translate.h"
#include "platform/OutputFile.h"
#include "player/Player.h"

namespace fs = std::filesystem;

namespace {

// What the still shows: one camera, or both as the window lays them out.
enum class StillShows { Front, Rear, Corner, Side };

StillShows ShowsOf(const PlayerChoices& choices, bool frontShown, bool rearShown) {
  if (!rearShown) return StillShows::Front;
  if (!frontShown) return StillShows::Rear;
  switch (choices.layout) {
    case CameraLayout::FrontOnly: return choices.swapped ? StillShows::Rear : StillShows::Front;
    case CameraLayout::RearOnly: return choices.swapped ? StillShows::Front : StillShows::Rear;
    case CameraLayout::FrontInFront: return StillShows::Corner;
    case CameraLayout::SideBySide: return StillShows::Side;
  }
  return StillShows::Front;
}

const char* TagOf(StillShows shows) {
  switch (shows) {
    case StillShows::Front: return "F";
    case StillShows::Rear: return "R";
    case StillShows::Corner: return "pip";
    case StillShows::Side: return "side";
  }
  return "F";
}

// "<name>_<F|R|pip|side>_<HHMMSS.mmm>.png" at the recorder's time of the moment, or
// "<name>_<view>_+<seconds.mmm>.png" for a name without one: as kolvex-cli snapshot
// names its stills.
fs::path StillPath(const fs::path& folder, const std::string& utf8Name, StillShows shows,
                   int64_t atMs) {
  const int milliseconds = static_cast<int>(atMs % 1000);
  std::string moment;
  if (const std::optional<RecorderTime> start = RecorderTimeFromName(utf8Name)) {
    const RecorderTime time = AddSeconds(*start, atMs / 1000);
    moment = Format("%02d%02d%02d.%03d", time.hour, time.minute, time.second, milliseconds);
  } else {
    moment = Format("+%lld.%03d", static_cast<long long>(atMs / 1000), milliseconds);
  }
  return folder / fs::u8path(utf8Name + "_" + TagOf(shows) + "_" + moment + ".png");
}

// The picture of the still: each camera shown scaled by the player into its place of a
// canvas at the cameras' own resolution.
bool Compose(Player& player, StillShows shows, const std::array<ViewSize, 2>& sizes, bool swapped,
             wxImage& canvas) {
  const ViewSize front = sizes[0];
  const ViewSize rear = sizes[1];
  ViewSize area;
  CameraLayout layout = CameraLayout::FrontOnly;
  switch (shows) {
    case StillShows::Front:
      area = front;
      swapped = false;
      break;
    case StillShows::Rear:
      area = rear;
      swapped = true;
      break;
    case StillShows::Corner:
      area = swapped ? rear : front;
      layout = CameraLayout::FrontInFront;
      break;
    case StillShows::Side: {
      // Both at the taller one's height, each in a half as wide as the wider needs.
      const int height = std::max(front.height, rear.height);
      const int width =
          std::max(front.width * height / front.height, rear.width * height / rear.height);
      area = {2 * width, height};
      layout = CameraLayout::SideBySide;
      break;
    }
  }
  if (area.Empty()) return false;
  const ShownCameras places = PlaceShownCameras(layout, swapped, area, front, rear);
  canvas.Create(area.width, area.height, true);
  const int stride = area.width * 3;
  // The corner picture goes in after the large one, over it.
  const std::array<int, 2> order =
      places.rearOnTop ? std::array<int, 2>{0, 1} : std::array<int, 2>{1, 0};
  bool any = false;
  for (int camera : order) {
    const ViewRect& place = camera == 0 ? places.front : places.rear;
    if (place.Empty()) continue;
    PictureTarget target;
    target.pixels = canvas.GetData() + static_cast<size_t>(place.y) * stride + place.x * 3;
    target.width = place.width;
    target.height = place.height;
    target.stride = stride;
    target.order = PixelOrder::Rgb;
    if (player.ShowPicture(camera, target) != PictureResult::Shown) return false;
    any = true;
  }
  return any;
}

// The PNG under a temporary name, then under its own once whole, never over another file.
std::string SavePng(const wxImage& picture, const fs::path& file) {
#if wxUSE_LIBPNG
  std::error_code error;
  fs::create_directories(file.parent_path(), error);
  if (error) {
    return Format(Translate("The folder %s cannot be made: %s"),
                  file.parent_path().u8string().c_str(), error.message().c_str());
  }
  if (fs::exists(file, error)) {
    return Format(Translate("%s is there already."), file.filename().u8string().c_str());
  }
  const fs::path temporary = TemporaryPathFor(file, 0);
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  if (!picture.SaveFile(wxString::FromUTF8(temporary.u8string()), wxBITMAP_TYPE_PNG)) {
    fs::remove(temporary, error);
    return Format(Translate("%s cannot be written."), file.filename().u8string().c_str());
  }
  std::string moveError;
  if (!MoveToNewName(temporary, file, moveError)) {
    fs::remove(temporary, error);
    return Format(Translate("%s cannot be written: %s"), file.filename().u8string().c_str(),
                  moveError.c_str());
  }
  return {};
#else
  (void)picture;
  (void)file;
  return Translate("This build cannot write still pictures.");
#endif
}

}  // namespace

StillOutcome WritePlayerStill(Player& player, const std::string& listedName,
                              const PlayerChoices& choices, const fs::path& folder) {
  StillOutcome outcome;
  const OutputName name = OutputNameOf(listedName);
  if (!name.refusal.empty()) {
    outcome.message =
        Format(Translate("No still can be named after this recording: %s"), name.refusal.c_str());
    return outcome;
  }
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
  const StillShows shows = ShowsOf(choices, !sizes[0].Empty(), !sizes[1].Empty());
  wxImage canvas;
  if (!Compose(player, shows, sizes, choices.swapped, canvas)) {
    outcome.message = Translate("The picture shown cannot be decoded again for the still.");
    return outcome;
  }
  const int64_t atMs = player.Transport().Position() / kMicrosPerMs;
  const fs::path file = StillPath(folder, name.utf8, shows, atMs);
  const std::string failure = SavePng(canvas, file);
  if (!failure.empty()) {
    outcome.message = failure;
    return outcome;
  }
  outcome.file = file;
  outcome.message = Format(Translate("Still saved: %s"), file.u8string().c_str());
  return outcome;
}
