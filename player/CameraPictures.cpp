#include "player/CameraPictures.h"

#include "player/Spool.h"

struct CameraPictures::State {
  const Spool& spool;
  int camera;
};

CameraPictures::CameraPictures(const Spool& spool, int camera)
    : m_state(new State{spool, camera}) {}
CameraPictures::~CameraPictures() = default;

PictureResult CameraPictures::Show(size_t, const PictureTarget&) { return PictureResult::NotRead; }
PictureResult CameraPictures::Decode(size_t) { return PictureResult::NotRead; }
PictureResult CameraPictures::ScaleLast(const PictureTarget&) { return PictureResult::NotRead; }
std::optional<size_t> CameraPictures::LastIndex() const { return std::nullopt; }
int CameraPictures::Width() const { return 0; }
int CameraPictures::Height() const { return 0; }
long CameraPictures::UndecodableFrames() const { return 0; }
std::string CameraPictures::FailureText() const { return ""; }

struct ThumbnailStrip::State {};
ThumbnailStrip::ThumbnailStrip(const Spool&, int, int, Micros) : m_state(new State) {}
ThumbnailStrip::~ThumbnailStrip() = default;
std::vector<Thumbnail> ThumbnailStrip::Pictures() const { return {}; }
size_t ThumbnailStrip::Count() const { return 0; }
void ThumbnailStrip::Stop() {}
