#!/bin/sh
# Builds KALMORT and VESTROMAL (release, -O2) when needed and runs one example in a copy of its
# directory, so that the source tree is never written to and no run overwrites another's files.
#
#   scripts/run_example.sh [EXAMPLE]
#
# EXAMPLE is a directive file (examples/rocksalt/rocksalt_relax.dmain): KALMORT runs on it in
# build/example_run/<its name without .dmain>/, a fresh copy of the directory that holds it
# (so files beside it, such as fort.20 or void.input, are found), and leaves there the report
# <name>.out and its files fort.8, fort.12, fort.13, fort.15, fort.16 (and fort.30, outvoid*);
# the summary fort.12 is shown on the terminal, with where the report is.
#
# EXAMPLE may also be a directory holding a structure file and the answers fort.22 of a
# VESTROMAL run (examples/aspirin, the default): in build/example_run/<directory name>/
# VESTROMAL writes the directive file <root>.dmain and fort.20 (listing fort.21), then KALMORT
# relaxes the crystal, its report in <root>.out.
#
# The build directory build/release is configured once (installing cmake, g++, LAPACK and
# OpenBLAS with apt-get when they are missing); later runs rebuild only when a source file or a
# CMakeLists.txt changed since the last build this script made (a check of the files' dates,
# where asking the build tool takes seconds).
set -e
cd "$(dirname "$0")/.."
top=$(pwd)
example=${1:-examples/aspirin}
case "$example" in
  /*) ;;
  *) example="$top/$example" ;;
esac
if [ ! -e "$example" ]; then
  echo "run_example.sh: no example $example" >&2
  exit 1
fi
if [ ! -f build/release/CMakeCache.txt ]; then
  . scripts/install_tools.sh
  install_tools cmake g++ liblapack-dev libopenblas-dev libopenblas-openmp-dev libopenblas-serial-dev
  cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DKALMORT_BUILD_TESTS=OFF
fi
bin="$top/build/release"
# The stamp of the last build is made before that build starts, so that a file changed while it
# ran is still newer than the stamp.
stamp=build/release/example_build.stamp
if [ ! -x "$bin/minimiser/kalmort" ] || [ ! -x "$bin/preprocessor/vestromal" ] || [ ! -f "$stamp" ] ||
   [ -n "$(find CMakeLists.txt shared minimiser preprocessor -newer "$stamp" \( -name '*.cpp' -o -name '*.hpp' \
           -o -name '*.h' -o -name 'CMakeLists.txt' -o -name '*.cmake' \) -print | head -n 1)" ]; then
  touch "$stamp.new"
  cmake --build build/release -j "$(nproc)" >/dev/null
  mv "$stamp.new" "$stamp"
fi

if [ -d "$example" ]; then
  source_dir=$example
  name=$(basename "$example")
else
  source_dir=$(dirname "$example")
  name=$(basename "$example" .dmain)
fi
run="$top/build/example_run/$name"
rm -rf "$run"
mkdir -p "$run"
cp -R "$source_dir"/. "$run"
cd "$run"

status=0
if [ -d "$example" ]; then
  # The structure file is the first answer of fort.22; its root names the directive file.
  structure=$(head -n 1 fort.22)
  root=${structure%.*}
  # Any first character but i, d or # selects batch mode: the answers come from fort.22.
  echo x | "$bin/preprocessor/vestromal" >/dev/null || status=$?
  if [ "$status" -ne 0 ]; then
    echo "run_example.sh: VESTROMAL failed (status $status); see $run/fort.21 and fort.23" >&2
    exit "$status"
  fi
  echo " VESTROMAL wrote $root.dmain and fort.20 in $run; its listing is fort.21"
  input="$root.dmain"
  name=$root
else
  input=$(basename "$example")
fi
# The report is long (thousands of lines for a molecular crystal): the summary fort.12 is shown,
# and a failed run's message, which KALMORT repeats on standard error.
"$bin/minimiser/kalmort" < "$input" > "$name.out" || status=$?
if [ -f fort.12 ]; then
  echo " Summary of the run (fort.12):"
  cat fort.12
fi
echo " The report is $run/$name.out; the files of the run are beside it."
exit "$status"
