# Sourced by the benchmarks, first thing: their figures are for a machine of two
# processors, as the project's are. Where more are visible, the script runs again on the
# first two of them, so that ffmpeg's thread pool and ours share the same two; with
# KOLVEX_BENCH_ALL_PROCESSORS=1 it keeps them all.
if [ -z "${KOLVEX_BENCH_ON_TWO:-}" ] && [ -z "${KOLVEX_BENCH_ALL_PROCESSORS:-}" ] &&
   [ "$(nproc)" -gt 2 ] && command -v taskset > /dev/null; then
  two=$(taskset -pc $$ | sed 's/.*: //' | tr ',' '\n' |
        awk -F- '{ for (c = $1; c <= ($2 == "" ? $1 : $2); c++) print c }' | head -2 | paste -sd,)
  export KOLVEX_BENCH_ON_TWO=$two
  exec taskset -c "$two" "$0" "$@"
fi
if [ -n "${KOLVEX_BENCH_ON_TWO:-}" ]; then
  echo "on processors $KOLVEX_BENCH_ON_TWO of the $(getconf _NPROCESSORS_ONLN) this machine shows"
fi
