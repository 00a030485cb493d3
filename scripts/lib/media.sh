# Sourced by the scripts that make media for cards: the one x264 and PCM recipe of the
# test media, the demo card and the export benchmark.
#
# The video is raw H.264 (Annex B) from libx264 without B-frames and with one key frame
# per second; x264 then repeats SPS/PPS before every key frame with a 4-byte start
# code, so every key frame begins 00 00 00 01 67 as the recorder's do. The audio is
# 16-bit 8 kHz mono PCM, the recorder's format.

# encode_h264 OUT SOURCE FPS [more ffmpeg output options...]
#   SOURCE is a lavfi source, e.g. "testsrc2=size=320x240:rate=15:duration=4".
encode_h264() {
  local out=$1 source=$2 fps=$3
  shift 3
  ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "$source" \
    -c:v libx264 -preset ultrafast -bf 0 -g "$fps" -keyint_min "$fps" -sc_threshold 0 \
    -pix_fmt yuv420p "$@" -f h264 "$out"
}

# encode_h264_high OUT SOURCE FPS [more ffmpeg output options...]
#   As encode_h264, in the High profile: CABAC and the 8x8 transform (which only High
#   has) on top of the same recipe, so the sequence parameter set says profile 100.
encode_h264_high() {
  local out=$1 source=$2 fps=$3
  shift 3
  encode_h264 "$out" "$source" "$fps" -profile:v high -x264-params cabac=1:8x8dct=1 "$@"
}

# encode_pcm OUT SOURCE
#   SOURCE is a lavfi source, e.g. "sine=frequency=440:sample_rate=8000:duration=4".
encode_pcm() {
  ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "$2" \
    -ac 1 -ar 8000 -f s16le -c:a pcm_s16le "$1"
}

# starts_with_sps FILE: true when FILE begins with 00 00 00 01 67.
starts_with_sps() {
  [ "$(od -An -tx1 -N5 "$1" | tr -d ' \n')" = "0000000167" ]
}

# media_recipe_hash: changes whenever this recipe does, for the caches' keys.
media_recipe_hash() {
  sha256sum "${BASH_SOURCE[0]}" | cut -d' ' -f1
}
