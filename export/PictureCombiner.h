#pragma once
// PictureCombiner: puts a recording's front and rear camera pictures into one picture
// and encodes it as H.264, for a single video that shows both cameras.
//
// The camera's H.264 access units (Annex B, as the recorder stores them, one picture
// each) go in through AddFront and AddRear in the order the recording delivers them;
// the combined picture comes out, one H.264 access unit (Annex B, 4-byte start codes)
// per front picture, through the sink given at construction. Decoding is FFmpeg's
// (libavcodec's H.264 decoder), scaling libswscale's, encoding OpenH264's.
//
// Layouts:
// - Pip: the front picture at its own size, the rear picture in its bottom-right
//   corner, a third of the front's width wide (its own aspect kept, at most the
//   front's height less the margins), a margin of 1/40 of the width from both edges.
// - Side: the front picture on the left at its own size, the rear on the right scaled
//   to the front's height (its own aspect kept).
// A recording without rear video gives the front picture alone, at the front's size,
// in both layouts. Each front picture takes the rear's latest picture as of the unit
// delivered right after it: a decoded front picture is laid out only when the next
// access unit of either camera (or Finish) comes, and a rear picture decoded from that
// unit is shown with it. So a recorder that delivers each moment's front picture first
// and its rear picture next shows both together, from the first picture on. Before the
// rear's first picture the inset is left out (Pip) or the right side is black (Side).
// Sizes are rounded down to even numbers, as 4:2:0 pictures need. Unless full size is
// asked for, the whole picture is then scaled down, its aspect kept, to fit within
// kFitWidth x kFitHeight, the largest picture every player decodes.
//
// The recorder's time, when given, is drawn white on black in the top-left corner,
// clear of the inset, and runs on with the front pictures (frame index / frame rate).
//
// Errors: a damaged access unit, a picture larger than kMaxPictureSide either way, or
// an encoder that refuses the picture fails the combiner: the call returns false,
// FailureText says why (in the user's language), and every later call returns false
// at once without doing anything.
//
// One thread at a time uses a combiner; the sink runs on that thread, inside AddFront,
// AddRear or Finish. Two encoders take the seconds of pictures in turn
// (PictureEncodeQueue); with settings.threads 2 they run on threads of their own, up to
// a second or two behind the caller, so an encoder failure may show some calls late.
// Which rear picture each front picture takes, and so every output byte, is decided on
// the caller's thread and does not depend on the number of threads.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "export/ExportRequest.h"
#include "export/RecorderTime.h"

struct CombineSettings {
  PictureLayout layout = PictureLayout::Pip;
  // The front camera's frame rate: the output has one picture per front picture, a key
  // frame every second, and the time text counts seconds by it. 1 to 120.
  int framesPerSecond = 30;
  // When set, the time drawn on the first front picture (usually
  // RecorderTimeFromName of the recording).
  std::optional<RecorderTime> clock;
  // The cameras at their own size (a side-by-side picture then wider than most players
  // decode); by default the whole picture fits within kFitWidth x kFitHeight.
  bool fullSize = false;
  // 1: decoding, layout and encoding on the caller's thread; 2: the two encoders, which
  // take the seconds in turn, on threads of their own beside them. The output is the
  // same byte for byte either way.
  int threads = 2;
};

class PictureCombiner {
 public:
  // The largest picture width or height taken from a camera.
  static constexpr int kMaxPictureSide = 4096;
  // The largest combined picture by default: Windows 7's decoder and many phones' and
  // car screens' stop at 1080p.
  static constexpr int kFitWidth = 1920;
  static constexpr int kFitHeight = 1080;

  // One encoded access unit: Annex B bytes, valid during the call only; the index of
  // the front access unit whose picture it shows (counted from 0 over all AddFront
  // calls, so it stays in step with the front camera's timing); true for a key frame
  // (an IDR picture, with its SPS and PPS in front of it).
  using AccessUnitSink =
      std::function<void(const uint8_t* data, size_t size, int64_t frameIndex, bool keyFrame)>;

  PictureCombiner(const CombineSettings& settings, AccessUnitSink sink);
  ~PictureCombiner();
  PictureCombiner(const PictureCombiner&) = delete;
  PictureCombiner& operator=(const PictureCombiner&) = delete;

  // One access unit of a camera. False when the combiner has failed (now or before).
  // In the Side layout the front pictures are held back (at most two seconds of them)
  // until the rear's first picture shows the size of the right side.
  bool AddFront(const uint8_t* data, size_t size);
  bool AddRear(const uint8_t* data, size_t size);
  // Before the first front access unit: the first `leadInUnits` front units are a clip's
  // lead-in, decoded but not shown, and the first shown is picture `shownFrame` of its
  // recording, whose time the clock gave at its start. The units that come out keep
  // their indexes (the first shown is `leadInUnits`).
  void StartClip(int64_t leadInUnits, int64_t shownFrame);
  // From the next front access unit on, the time runs from `start`: for recordings
  // joined into one video, each starting at the time in its own name.
  void RestartClock(const RecorderTime& start);
  // Decodes and encodes what is still held and drains the encoder. False when the
  // combiner failed, or when no front picture came out at all. Once only.
  bool Finish();

  // The size of the combined picture; 0 until the first access unit went to the sink.
  int Width() const;
  int Height() const;
  int64_t AccessUnitsWritten() const;

  bool Failed() const;
  const std::string& FailureText() const;

 private:
  struct State;
  std::unique_ptr<State> m_state;
};
