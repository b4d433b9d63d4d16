#!/bin/sh
# KALMORT's folders form layers, and a file may include only from its own layer or below:
#   0 shared/                      (named without a folder: "farray.hpp", "fortio/format.hpp")
#   1 crystal/, run_settings/      the crystal and the run settings every part reads
#   2 input/, potentials/, lattice_sums/, multipoles/, bonded/
#   3 relaxation/
#   4 program/                     main, the directive loop, STAR
# Prints every include that points up and exits 1 when there is one.
#
#   tests/check_include_layers.sh [SOURCE_ROOT]
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root/minimiser" || exit 2

layer() {
  case "$1" in
    crystal|run_settings) echo 1 ;;
    input|potentials|lattice_sums|multipoles|bonded) echo 2 ;;
    relaxation) echo 3 ;;
    program) echo 4 ;;
    *) echo 0 ;;
  esac
}

status=0
for file in */*.cpp */*.hpp; do
  own=$(layer "${file%%/*}")
  for inc in $(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file"); do
    case "$inc" in
      */*) folder=${inc%%/*} ;;
      *) if [ -f "input/$inc" ]; then folder=input; else folder=shared; fi ;;
    esac
    [ -d "$folder" ] || folder=shared
    if [ "$(layer "$folder")" -gt "$own" ]; then
      echo "$file includes $inc, a layer above it"
      status=1
    fi
  done
done
exit $status
