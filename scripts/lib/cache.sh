# shellcheck shell=bash
# Sourced by scripts/provide-wxmsw, scripts/provide-ffmpeg-mingw and scripts/provide-sdl2-mingw:
# the cache outside the clone that they build their Windows libraries into, the prebuilt archives restored
# there in place of a build, and Debian's source packages fetched for a build.
#
# Environment: KOLVEX_WX_CACHE, the cache root shared by both (default /var/cache/kolvex).
# Sets `cache` (the cache root) and `sudo` ("sudo", or empty when running as root).

default_cache=/var/cache/kolvex
cache=${KOLVEX_WX_CACHE:-$default_cache}

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

# The clone holding these scripts; its ../shared/cache may hold prebuilt archives.
cache_clone_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

# make_cache: creates the cache root, with sudo where needed, and hands a root it made
# (or the default one, which is this project's by name) to the user, so that builds and
# restores write there without sudo. A folder that KOLVEX_WX_CACHE names and that was
# there before is never handed over: it must be writable already.
make_cache() {
  if [ ! -d "$cache" ]; then
    $sudo mkdir -p "$cache"
    [ -w "$cache" ] || $sudo chown "$(id -u):$(id -g)" "$cache"
    return
  fi
  [ -w "$cache" ] && return
  if [ "$cache" = "$default_cache" ]; then
    $sudo chown "$(id -u):$(id -g)" "$cache"
  else
    echo "The cache folder $cache (KOLVEX_WX_CACHE) is not writable by $(id -un)." >&2
    exit 1
  fi
}

# restore_archive ARCHIVE PREFIX
#   Unpacks ARCHIVE, which must hold exactly one folder, and makes that folder PREFIX
#   (unpacked beside it first, so a broken archive never leaves a half PREFIX).
restore_archive() {
  local archive=$1 prefix=$2 inner
  rm -rf "$prefix.tmp"
  mkdir -p "$prefix.tmp"
  tar -C "$prefix.tmp" -xJf "$archive" || return 1
  inner=$(find "$prefix.tmp" -mindepth 1 -maxdepth 1)
  [ -n "$inner" ] && [ "$(echo "$inner" | wc -l)" -eq 1 ] && [ -d "$inner" ] || {
    echo "$archive does not hold one folder" >&2; return 1; }
  mv "$inner" "$prefix" && rmdir "$prefix.tmp"
}

# restore_prebuilt PREFIX ARCHIVE RELOCATE [FOLDER...]
#   Looks for the file ARCHIVE in each FOLDER, then in the clone's ../shared/cache. The
#   first one found is restored as PREFIX (restore_archive) and handed to the function
#   RELOCATE (PREFIX as its argument), which rewrites the build prefix the archive's
#   files name; its output goes to standard error. The first that restores and relocates
#   marks PREFIX complete, prints PREFIX and exits 0. What a refused archive left behind
#   (PREFIX and PREFIX.tmp) is removed before the next folder; returns when nothing was
#   restored.
restore_prebuilt() {
  local prefix=$1 name=$2 relocate=$3 dir archive
  shift 3
  for dir in "$@" "$cache_clone_root/../shared/cache"; do
    archive=$dir/$name
    if [ -f "$archive" ] && restore_archive "$archive" "$prefix" >&2 && "$relocate" "$prefix" >&2; then
      touch "$prefix/.complete"; echo "$prefix"; exit 0
    fi
    rm -rf "$prefix" "$prefix.tmp"
  done
}

# shellcheck source=SCRIPTDIR/source-packages.sh
. "$cache_clone_root/scripts/lib/source-packages.sh"
