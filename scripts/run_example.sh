#!/bin/sh
# Builds KALMORT (release, -O2) and runs it on the shipped rock-salt example.
set -e
cd "$(dirname "$0")/.."
. scripts/install_tools.sh
install_tools cmake g++
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DKALMORT_BUILD_TESTS=OFF
cmake --build build/release -j "$(nproc)"
cd examples/rocksalt
../../build/release/minimiser/kalmort < rocksalt.dmain
