#pragma once
// Which chosen recordings go into one file per camera: recordings of one category that
// follow each other (one starts where the one before it ended, to within a second, by
// the date and time in their names and the lengths the card lists) and whose cameras
// film alike, down to the bytes of their parameter sets when known. Pure: the job gathers
// the card's file information first; the parameter sets are compared by the conversion as
// the opening frames arrive (ConvertRun), so the job's plan leaves them empty.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device/FileInfoRecord.h"

// The start of a recording in seconds (on the recorder's own clock, counted from
// 1970-01-01) from a name written as the recorder writes it, "XYYYYMMDD_HHMMSS":
// a category letter, a valid date, '_', a valid time, nothing else. Nothing otherwise.
std::optional<int64_t> StartTimeFromName(const std::string& name);

// What the card says of one camera of a recording; a joined file needs the same on
// both sides of every join.
struct CameraPicture {
  bool filmed = false;  // the card lists video for this camera
  int32_t width = 0;
  int32_t height = 0;
  int32_t framesPerSecond = 0;
  // The most frames the file may be given, as far as the card's list tells (the frame
  // counts and the listed seconds at this frame rate); 0 when it tells nothing. Sizes the
  // room an MP4 file reserves for its index; not part of what must match to join.
  int64_t frameBound = 0;
  // The sequence and picture parameter sets of the camera's opening frame
  // ("00 00 00 01 SPS 00 00 00 01 PPS", h264::ParameterSets): a joined MP4 file has one
  // avcC, made from its first recording's, so every recording joined must have the same
  // bytes. Empty when the opening frame holds none, did not come, or was not read.
  std::vector<uint8_t> parameterSets;

  bool operator==(const CameraPicture& o) const {
    return filmed == o.filmed && width == o.width && height == o.height &&
           framesPerSecond == o.framesPerSecond && parameterSets == o.parameterSets;
  }
  bool operator!=(const CameraPicture& o) const { return !(*this == o); }
};

struct JoinCandidate {
  std::string name;       // as listed (device bytes)
  bool joinable = false;  // a name the export accepts, described by the card
  int32_t seconds = 0;    // length as listed
  uint64_t bytes = 0;     // size as listed
  std::array<CameraPicture, 2> cameras{};
};

// A listed recording as the plan sees it: its cameras from the card's file information
// (nothing: the card does not list it), joinable when `nameAccepted` and a camera films.
JoinCandidate CandidateOf(const std::string& name, int32_t seconds, uint64_t bytes,
                          bool nameAccepted, const std::optional<FileInfoRecord>& info);

// Runs of candidates, each a list of indexes in `candidates`, in the order of their first
// recording; within a run the chosen order is kept. A recording joins the latest run of
// its category when both are joinable, its name's time lies within a second of the
// run's last recording's start plus its length, its cameras match, and the run's listed
// bytes stay within `maxRunBytes` (the largest file the format can describe).
std::vector<std::vector<size_t>> PlanRuns(const std::vector<JoinCandidate>& candidates,
                                          uint64_t maxRunBytes);

// How far a recording may start from the end of the one before it and still follow it.
constexpr int64_t kJoinToleranceSeconds = 1;

// The stem of the files of a run of `count` recordings: "FIRST-LAST", or the one name
// of a single recording (UTF-8).
std::string JoinedStem(const std::string& firstUtf8, const std::string& lastUtf8, size_t count);
