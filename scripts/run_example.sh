#!/bin/sh
# Builds KALMORT and VESTROMAL (release, -O2) and relaxes the shipped rock-salt crystal with
# KALMORT. The run works in build/example_run, where it leaves its files (fort.8, fort.12,
# fort.13, fort.15, fort.16).
set -e
cd "$(dirname "$0")/.."
. scripts/install_tools.sh
install_tools cmake g++ liblapack-dev libopenblas-dev libopenblas-serial-dev
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DKALMORT_BUILD_TESTS=OFF
cmake --build build/release -j "$(nproc)"
mkdir -p build/example_run
cd build/example_run
../release/minimiser/kalmort < ../../examples/rocksalt/rocksalt_relax.dmain
