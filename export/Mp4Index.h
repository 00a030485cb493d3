#pragma once
// The room an MP4 file reserves for its index (the moov box) right after its ftyp box,
// so that the index is written in front of the media data in one pass.

#include <cstddef>
#include <cstdint>

constexpr int64_t kFreeBoxHeaderBytes = 8;

// The most bytes the index of a file of `videoFrames` access units and `audioFrames` AAC
// frames can take.
int64_t IndexBound(int64_t videoFrames, int64_t audioFrames, size_t parameterSetBytes);

// The room reserved for the index of a file expected to hold `frameBound` frames at
// `fps`, with its audio: the index bound for an eighth more frames and two seconds
// over, and the header of the `free` box that fills what the index leaves. 0 when
// nothing is known or the room would be beyond reason.
int64_t IndexReserveFor(int64_t frameBound, int32_t fps, size_t parameterSetBytes);
