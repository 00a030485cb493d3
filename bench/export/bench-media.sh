# shellcheck shell=bash
# Sourced by the export benchmarks: the high-bitrate media they share, encoded once and
# cached in ${KOLVEX_CACHE_DIR:-<repo>/.cache}/bench-media: a front camera of lossless
# x264 of a lightly noisy 1280x720 picture (about 20 MB per second, every frame well below
# the recorder's 1 MiB frame limit) and 8 kHz audio, $bench_seconds long at $bench_fps.
# Expects `root` (the repository) and scripts/lib/media.sh sourced; sets `cache`.

bench_seconds=20
bench_fps=30
bench_noise=4
cache=${KOLVEX_CACHE_DIR:-$root/.cache}/bench-media
mkdir -p "$cache"
media_key="v2 $bench_seconds $bench_fps $bench_noise $(media_recipe_hash)"
if [ "$(cat "$cache/media.key" 2>/dev/null)" != "$media_key" ]; then
  echo "Encoding the benchmark media once into $cache"
  encode_h264 "$cache/front.h264.tmp" \
    "testsrc2=size=1280x720:rate=$bench_fps:duration=$bench_seconds,noise=alls=$bench_noise:allf=t" \
    "$bench_fps" -crf 0
  encode_pcm "$cache/audio.pcm.tmp" "sine=frequency=440:sample_rate=8000:duration=$bench_seconds"
  mv -f "$cache/front.h264.tmp" "$cache/front.h264"
  mv -f "$cache/audio.pcm.tmp" "$cache/audio.pcm"
  echo "$media_key" > "$cache/media.key"
fi

# bench_recording NAME [MEDIA-OPTION...]: the manifest lines of one recording of the
# media (front video and audio), of category R for a name beginning with R, else E.
bench_recording() {
  local name=$1 category=0
  shift
  [ "${name:0:1}" = R ] && category=1
  echo "recording $category $name"
  echo "  fps $bench_fps 15"
  echo "  picture 1280 720 640 480"
  echo "  media front=$cache/front.h264 audio=$cache/audio.pcm $*"
}

# bench_media_1080p SECONDS: a recorder's two cameras as they film, a 1920x1080 front at
# 30 fps and a 1280x720 rear at 15 (x264 at -crf 20, about a recorder's bit rate), and 8
# kHz audio, SECONDS long, encoded once into $cache/1080p-SECONDS; sets hd_front, hd_rear
# and hd_audio to the files.
bench_media_1080p() {
  local seconds=$1 dir="$cache/1080p-$1"
  local key="v1 $seconds $(media_recipe_hash)"
  mkdir -p "$dir"
  if [ "$(cat "$dir/media.key" 2>/dev/null)" != "$key" ]; then
    echo "Encoding the 1080p benchmark media once into $dir"
    encode_h264 "$dir/front.h264.tmp" "testsrc2=size=1920x1080:rate=30:duration=$seconds" 30 -crf 20
    encode_h264 "$dir/rear.h264.tmp" "testsrc=size=1280x720:rate=15:duration=$seconds" 15 -crf 20
    encode_pcm "$dir/audio.pcm.tmp" "sine=frequency=440:sample_rate=8000:duration=$seconds"
    for f in front.h264 rear.h264 audio.pcm; do mv -f "$dir/$f.tmp" "$dir/$f"; done
    echo "$key" > "$dir/media.key"
  fi
  hd_front=$dir/front.h264
  hd_rear=$dir/rear.h264
  hd_audio=$dir/audio.pcm
}
