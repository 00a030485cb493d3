#pragma once
// H.264 in the form an MP4 file holds it: each access unit's NAL units behind four-byte
// big-endian lengths instead of start codes, and the parameter sets in the track's
// decoder configuration record (its avcC box). The writer brings the recorder's Annex B
// frames into this form itself, in one pass over each frame, so that FFmpeg's muxer
// copies them as they are instead of scanning them a second time.

#include <cstddef>
#include <cstdint>
#include <vector>

// Appends the NAL units of the Annex B access unit `data` to `out`, each behind its
// length. Units without a byte are left out, as are the zeros in front of a start code.
void AppendLengthPrefixed(const uint8_t* data, size_t size, std::vector<uint8_t>& out);

// The decoder configuration record for "00 00 00 01 SPS 00 00 00 01 PPS" (what
// h264::ParameterSets gives), four-byte lengths; for the profiles above Main with the
// chroma format and bit depths of the SPS. Empty when the sets are missing or the SPS
// cannot be read.
std::vector<uint8_t> AvcConfigurationRecord(const std::vector<uint8_t>& parameterSets);
