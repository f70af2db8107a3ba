#!/usr/bin/env bash
# Whole-process start-up with and without the raster plug-in beside the
# program: pellor (never reads a raster) on a missing network, and tamrick
# on two small ASCII grids. Prints the median wall time and peak memory.
#   bench/grid/startup.sh <build folder> [runs] [ASCII grid]
set -euo pipefail
build=$(cd "$1" && pwd)
runs=${2:-21}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/alone" "$work/run"
cp "$build/bin/pellor" "$build/bin/tamrick" "$work/alone/"
dem=${3:-$(dirname "$0")/../../examples/jacksboro/jacksboro_utm16n_75m.asc}
cp "$dem" "$work/run/luxslp"
cp "$dem" "$work/run/luxsca"

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

measure() {  # label, program, args...
  local label=$1; shift
  local times=() mems=()
  for _ in $(seq "$runs"); do
    out=$(cd "$work/run" && /usr/bin/time -f '%e %M' "$@" 2>&1 >/dev/null | tail -1 || true)
    times+=("${out% *}"); mems+=("${out#* }")
  done
  printf '%-36s wall %6s s  peak %7s KiB\n' "$label" \
    "$(printf '%s\n' "${times[@]}" | median)" "$(printf '%s\n' "${mems[@]}" | median)"
}

[ -f "$build/bin/libct_gridio_gdal.so" ] || echo "note: $build/bin has no plug-in; both rows are without it"
measure "pellor, plug-in beside"            "$build/bin/pellor" nosuch -l 0 -am 1
measure "pellor, no plug-in"                "$work/alone/pellor" nosuch -l 0 -am 1
measure "tamrick ASCII grids, plug-in beside" "$build/bin/tamrick" lux
measure "tamrick ASCII grids, no plug-in"   "$work/alone/tamrick" lux
