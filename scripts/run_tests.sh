#!/bin/sh
# Builds the test configuration (array bounds checks, AddressSanitizer and UBSan) and runs
# every test.
set -e
cd "$(dirname "$0")/.."
. scripts/install_tools.sh
install_tools cmake g++ libgtest-dev liblapack-dev libopenblas-dev libopenblas-openmp-dev libopenblas-serial-dev
cmake -S . -B build/test -DCMAKE_BUILD_TYPE=Debug -DKALMORT_TEST_BUILD=ON
cmake --build build/test -j "$(nproc)"
cd build/test
ctest --output-on-failure -j "$(nproc)"
