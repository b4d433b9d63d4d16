#!/bin/sh
# Builds KALMORT and VESTROMAL (release, -O2) and runs KALMORT on a directive file: the one
# named on the command line, or the shipped rock-salt relaxation. The run works in
# build/example_run, where it leaves its files (fort.8, fort.12, fort.13, fort.15, fort.16).
#
#   scripts/run_example.sh [DIRECTIVE_FILE]
set -e
cd "$(dirname "$0")/.."
input=${1:-examples/rocksalt/rocksalt_relax.dmain}
case "$input" in
  /*) ;;
  *) input="$(pwd)/$input" ;;
esac
if [ ! -f "$input" ]; then
  echo "run_example.sh: no directive file $input" >&2
  exit 1
fi
. scripts/install_tools.sh
install_tools cmake g++ liblapack-dev libopenblas-dev libopenblas-serial-dev
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DKALMORT_BUILD_TESTS=OFF
cmake --build build/release -j "$(nproc)"
mkdir -p build/example_run
cd build/example_run
../release/minimiser/kalmort < "$input"
