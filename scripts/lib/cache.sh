# shellcheck shell=bash
# Sourced by scripts/provide-wxmsw and scripts/provide-ffmpeg-mingw: the cache outside
# the clone that both build their Windows libraries into, and the prebuilt archives
# restored there in place of a build.
#
# Environment: KOLVEX_WX_CACHE, the cache root shared by both (default /var/cache/kolvex).
# Sets `cache` (the cache root) and `sudo` ("sudo", or empty when running as root).

cache=${KOLVEX_WX_CACHE:-/var/cache/kolvex}

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

# The clone holding these scripts; its ../shared/cache may hold prebuilt archives.
cache_clone_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

# make_cache: creates the cache root, with sudo where needed, and hands it to the user
# when it is not writable, so that builds and restores write there without sudo.
make_cache() {
  $sudo mkdir -p "$cache"
  [ -w "$cache" ] || $sudo chown "$(id -u):$(id -g)" "$cache"
}

# restore_prebuilt PREFIX ARCHIVE RESTORE [FOLDER...]
#   Looks for the file ARCHIVE in each FOLDER, then in the clone's ../shared/cache, and
#   hands each one found to the function RESTORE (archive path as its argument; it makes
#   PREFIX, its output goes to standard error). The first it restores marks PREFIX
#   complete, prints PREFIX and exits 0. What a refused archive left behind (PREFIX and
#   PREFIX.tmp) is removed before the next folder; returns when nothing was restored.
restore_prebuilt() {
  local prefix=$1 name=$2 restore=$3 dir archive
  shift 3
  for dir in "$@" "$cache_clone_root/../shared/cache"; do
    archive=$dir/$name
    if [ -f "$archive" ] && "$restore" "$archive" >&2; then
      touch "$prefix/.complete"; echo "$prefix"; exit 0
    fi
    rm -rf "$prefix" "$prefix.tmp"
  done
}
