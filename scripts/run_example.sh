#!/bin/sh
# Builds KALMORT and VESTROMAL (release, -O2) and runs an example.
#
# Without an argument: the sucrose chain. A copy of examples/sucrose/ is made in
# build/example_run/sucrose (the source tree is not written to); there VESTROMAL reads the
# published structure in batch mode, with the answers of its fort.22, and writes the directive
# file sucrose_p1.dmain and fort.20 (its listing in fort.21), then KALMORT relaxes the crystal:
# `kalmort < sucrose_p1.dmain`.
#
# With a directive file: KALMORT runs on it in build/example_run, where it leaves its files
# (fort.8, fort.12, fort.13, fort.15, fort.16).
#
#   scripts/run_example.sh [DIRECTIVE_FILE]
set -e
cd "$(dirname "$0")/.."
input=${1:-}
if [ -n "$input" ]; then
  case "$input" in
    /*) ;;
    *) input="$(pwd)/$input" ;;
  esac
  if [ ! -f "$input" ]; then
    echo "run_example.sh: no directive file $input" >&2
    exit 1
  fi
fi
. scripts/install_tools.sh
install_tools cmake g++ liblapack-dev libopenblas-dev libopenblas-serial-dev
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DKALMORT_BUILD_TESTS=OFF
cmake --build build/release -j "$(nproc)"
bin="$(pwd)/build/release"
mkdir -p build/example_run
cd build/example_run
if [ -n "$input" ]; then
  exec "$bin/minimiser/kalmort" < "$input"
fi

rm -rf sucrose
cp -R ../../examples/sucrose sucrose
cd sucrose
# Any first character but i, d or # selects batch mode.
echo x | "$bin/preprocessor/vestromal"
echo " VESTROMAL wrote sucrose_p1.dmain and fort.20 in $(pwd); its listing is fort.21"
"$bin/minimiser/kalmort" < sucrose_p1.dmain
