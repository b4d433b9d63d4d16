#!/bin/sh
# The layer check against scratch trees compiled for real: a small tree with the suite's folders,
# every unit and every header run through the compiler's preprocessor with -MD, the dependency
# files laid out as the test build leaves them (and, when ninja is installed, kept in a Ninja
# log). A clean tree passes; an upward include in every spelling a line-by-line reading would
# miss fails, naming the file and the header; so do sideways and cross-program includes, a header
# reaching up that only higher folders include, folders that include each other, a unit left
# uncompiled, a folder the layer list does not place, and a build without dependency files.
#
#   tests/check_include_layers_test.sh CHECK_SCRIPT CXX
check=$1
cxx=${2:-c++}
[ -f "$check" ] || { echo "usage: $0 CHECK_SCRIPT CXX"; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/layers.XXXXXX") || exit 2
[ -n "$KEEP_LAYER_CASES" ] || trap 'rm -rf "$work"' EXIT
failures=0

# put FILE TEXT: writes TEXT (with \n escapes) to FILE in the tree being built, with a last line
# naming the file: the compiler takes two headers of equal text under "#pragma once" for one.
put() {
  changed="$changed $1"
  mkdir -p "$(dirname "$tree/$1")"
  { printf "$2"; printf '// %s\n' "$1"; } > "$tree/$1"
}

# The clean tree: each folder includes the one below it (and a unit skips a level), both programs
# include shared/.
clean_tree() {
  tree=$1
  put shared/base.hpp '#pragma once\nint base();\n'
  put shared/io/format.hpp '#pragma once\n#include "base.hpp"\n'
  put shared/base.cpp '#include "base.hpp"\n#include "io/format.hpp"\nint base() { return 1; }\n'
  put minimiser/crystal/block.hpp '#pragma once\n#include "base.hpp"\n'
  put minimiser/run_settings/print.hpp '#pragma once\n#include "io/format.hpp"\n'
  put minimiser/run_settings/print.cpp '#include "run_settings/print.hpp"\n'
  put minimiser/evaluation/terms.hpp '#pragma once\n#include "crystal/block.hpp"\n'
  put minimiser/potentials/pot.hpp '#pragma once\n#include "crystal/block.hpp"\n#include "run_settings/print.hpp"\n'
  put minimiser/potentials/pot.cpp '#include "potentials/pot.hpp"\n'
  put minimiser/bonded/angle.cpp '#include "potentials/pot.hpp"\n'
  put minimiser/bonded/angle.hpp '#pragma once\n#include "potentials/pot.hpp"\n#include "evaluation/terms.hpp"\n'
  put minimiser/multipoles/kernel.hpp '#pragma once\n#include "potentials/pot.hpp"\n'
  put minimiser/multipoles/kernel.cpp '#include "multipoles/kernel.hpp"\n'
  put minimiser/lattice_sums/sum.hpp '#pragma once\n#include "bonded/angle.hpp"\n#include "multipoles/kernel.hpp"\n'
  put minimiser/lattice_sums/sum.cpp '#include "lattice_sums/sum.hpp"\n#include "table.inc"\n'
  put minimiser/lattice_sums/table.inc '#include "evaluation/terms.hpp"\n'
  put minimiser/input/reader.cpp '#include "bonded/angle.hpp"\n#include "multipoles/kernel.hpp"\n'
  put minimiser/relaxation/stage.hpp '#pragma once\n#include "crystal/block.hpp"\n'
  put minimiser/relaxation/stage.cpp '#include "relaxation/stage.hpp"\n#include "lattice_sums/sum.hpp"\n'
  put minimiser/program/main.cpp '#include "relaxation/stage.hpp"\n#include "potentials/pot.hpp"\n'
  put preprocessor/structure/blocks.hpp '#pragma once\n#include "base.hpp"\n'
  put preprocessor/structure/reader.cpp '#include "structure/blocks.hpp"\n'
  put preprocessor/symmetry/group.hpp '#pragma once\n#include "structure/blocks.hpp"\n'
  put preprocessor/symmetry/group.cpp '#include "symmetry/group.hpp"\n'
  put preprocessor/program/main.cpp '#include "symmetry/group.hpp"\n'
}

# Runs every unit of the tree through the preprocessor, in the directory a Makefile build runs
# the compiler in, with the include directories of its program, paths relative as CMake writes
# them; and every header on its own, from the build directory with absolute paths, as the test
# build does. Files listed in SKIP stay uncompiled. With a third argument only what a file
# written since (put) can have changed is compiled again: a new file, a changed one, or one
# whose dependency file names a changed one.
compile_tree() {
  src=$1 build=$2 only_changed=$3
  stale() {
    [ -z "$only_changed" ] && return 0
    [ -f "$2" ] || return 0
    for f in $changed; do
      [ "$f" = "$1" ] && return 0
      grep -qF "src/$f" "$2" && return 0
    done
    return 1
  }
  (cd "$src" && find shared minimiser preprocessor -name '*.cpp') | while read -r unit; do
    case " $SKIP " in *" $unit "*) continue ;; esac
    stale "$unit" "$build/${unit%%/*}/CMakeFiles/core.dir/${unit#*/}.o.d" || continue
    top=${unit%%/*}
    case $top in
      shared) flags="-I../../src/shared" ;;
      *) flags="-I../../src/$top -I../../src/shared" ;;
    esac
    mkdir -p "$build/$top/CMakeFiles/core.dir/$(dirname "${unit#*/}")"
    (cd "$build/$top" && $cxx -std=c++20 -E $flags -MD -MF "CMakeFiles/core.dir/${unit#*/}.o.d" \
       -MT "$top/CMakeFiles/core.dir/${unit#*/}.o" -o /dev/null "../../src/$unit") || echo "compile failed: $unit"
  done
  src=$(cd "$src" && pwd)
  (cd "$src" && find shared minimiser preprocessor -name '*.hpp') | while read -r header; do
    case " $SKIP " in *" $header "*) continue ;; esac
    top=${header%%/*}
    stamp=$build/tests/include_layers/$header.layer
    stale "$header" "$stamp.d" || continue
    mkdir -p "$(dirname "$stamp")"
    (cd "$build" && $cxx -std=c++20 -w -E -I"$src/$top" -I"$src/shared" -MD -MF "$stamp.d" -MT "$stamp" \
       -o /dev/null -x c++ "$src/$header") || echo "compile failed: $header"
  done
}

# expect NAME STATUS [TEXT...]: the check on the current case exits with STATUS and prints every
# TEXT (one line each).
expect() {
  name=$1 want=$2
  shift 2
  out=$(sh "$check" "$case_dir/src" "$case_dir/build" 2>&1)
  got=$?
  ok=1
  [ "$got" -eq "$want" ] || ok=0
  for text in "$@"; do
    printf '%s\n' "$out" | grep -qxF "$text" || ok=0
  done
  if [ $ok -eq 1 ]; then
    echo "ok: $name"
  else
    echo "FAILED: $name (status $got, expected $want)"
    for text in "$@"; do echo "  expected line: $text"; done
    printf '%s\n' "$out" | sed 's/^/  output: /'
    failures=$((failures + 1))
  fi
}

# new_case NAME: a fresh copy of the clean tree; edit it with put, then build_case.
new_case() {
  case_dir=$work/$1
  mkdir -p "$case_dir"
  cp -R "$work/pristine/src" "$case_dir/src"
  tree=$case_dir/src
  SKIP=
  changed=
}
# The clean tree's build copied, its headers' absolute paths moved to this case's tree, and
# what the case changed compiled again.
build_case() {
  cp -R "$work/pristine/build" "$case_dir/build"
  find "$case_dir/build" -name '*.layer.d' | while read -r d; do
    sed "s#$work/pristine/#$case_dir/#g" "$d" > "$d.new" && mv "$d.new" "$d"
  done
  compile_tree "$case_dir/src" "$case_dir/build" only_changed
}

mkdir -p "$work/pristine"
clean_tree "$work/pristine/src"
compile_tree "$work/pristine/src" "$work/pristine/build"

new_case clean
build_case
expect "clean tree" 0

# Upward includes from a lattice-sum unit to the relaxation stage, spelt every way.
stage=minimiser/relaxation/stage.hpp
sum=minimiser/lattice_sums/sum.cpp
for spelling in \
    'relative path|#include "../relaxation/stage.hpp"' \
    'angle brackets|#include <relaxation/stage.hpp>' \
    'blank after the hash|# include "relaxation/stage.hpp"' \
    'indented|    #include "relaxation/stage.hpp"' \
    'indented by a tab|\t#  include "relaxation/stage.hpp"' \
    'continued line|#include \\\n  "relaxation/stage.hpp"' \
    'macro|#define STAGE_HEADER "relaxation/stage.hpp"\n#include STAGE_HEADER' \
    'inside a conditional|#if 1 + 1 == 2\n#include "relaxation/stage.hpp"\n#endif'; do
  name=${spelling%%|*}
  new_case "spelling-$(echo "$name" | tr ' ' '-')"
  put $sum "#include \"lattice_sums/sum.hpp\"\n${spelling#*|}\n"
  build_case
  expect "upward include, $name" 1 "$sum includes $stage, which minimiser/lattice_sums/ may not include"
done

new_case subfolder-header
put minimiser/lattice_sums/detail/walk.hpp '#pragma once\n#include "relaxation/stage.hpp"\n'
put $sum '#include "lattice_sums/detail/walk.hpp"\n'
build_case
expect "upward include in a header of a sub-folder" 1 "$sum includes $stage, which minimiser/lattice_sums/ may not include"

new_case subfolder-unit
put minimiser/lattice_sums/detail/extra.cpp '#include "relaxation/stage.hpp"\n'
build_case
expect "upward include in a unit of a sub-folder" 1 \
  "minimiser/lattice_sums/detail/extra.cpp includes $stage, which minimiser/lattice_sums/ may not include"

new_case inc-file
put minimiser/lattice_sums/table.inc '#include "evaluation/terms.hpp"\n#include "relaxation/stage.hpp"\n'
build_case
expect "upward include in an included .inc file" 1 "$sum includes $stage, which minimiser/lattice_sums/ may not include"

new_case lower-header
put minimiser/crystal/block.hpp '#pragma once\n#include "base.hpp"\n#include "../input/reader.hpp"\n'
put minimiser/input/reader.hpp '#pragma once\n'
build_case
expect "a block header reaching up, seen from the header and from a unit below what it reaches" 1 \
  "minimiser/crystal/block.hpp includes minimiser/input/reader.hpp, which minimiser/crystal/ may not include" \
  "minimiser/potentials/pot.cpp includes minimiser/input/reader.hpp, which minimiser/potentials/ may not include"

# A header of the lattice sums that only the relaxation stage includes: no unit of a folder
# below relaxation/ reads it, so only the header's own dependency file shows it reaching up.
new_case header-only-above
put minimiser/lattice_sums/walk.hpp '#pragma once\n#include <relaxation/stage.hpp>\n'
put minimiser/relaxation/stage.cpp '#include "relaxation/stage.hpp"\n#include "lattice_sums/walk.hpp"\n'
build_case
expect "a header reaching up that only a higher folder includes" 1 \
  "minimiser/lattice_sums/walk.hpp includes $stage, which minimiser/lattice_sums/ may not include"

new_case header-without-unit
put minimiser/lattice_sums/walk.hpp '#pragma once\n'
SKIP=minimiser/lattice_sums/walk.hpp
build_case
expect "a header the build did not run through the preprocessor" 1 \
  "minimiser/lattice_sums/walk.hpp has no dependency file in the build directory"

new_case sideways
put minimiser/multipoles/kernel.cpp '#include "multipoles/kernel.hpp"\n#include "bonded/angle.hpp"\n'
build_case
expect "between the bonded terms and the multipoles" 1 \
  "minimiser/multipoles/kernel.cpp includes minimiser/bonded/angle.hpp, which minimiser/multipoles/ may not include"

new_case cycle
put minimiser/bonded/angle.cpp '#include "potentials/pot.hpp"\n#include "lattice_sums/sum.hpp"\n'
build_case
expect "the bonded terms back to the lattice sums" 1 \
  "minimiser/bonded/angle.cpp includes minimiser/lattice_sums/sum.hpp, which minimiser/bonded/ may not include" \
  "folders that include each other: minimiser/bonded/ minimiser/lattice_sums/" \
  "  minimiser/bonded/angle.cpp reads minimiser/lattice_sums/sum.hpp"

# A cycle through three folders, each step made in a header.
new_case cycle-of-three
put minimiser/multipoles/kernel.hpp '#pragma once\n#include "potentials/pot.hpp"\n#include "relaxation/back.hpp"\n'
put minimiser/relaxation/back.hpp '#pragma once\n'
build_case
expect "the multipoles up to the relaxation stage, which reads the sums, which read the multipoles" 1 \
  "minimiser/multipoles/kernel.hpp includes minimiser/relaxation/back.hpp, which minimiser/multipoles/ may not include" \
  "folders that include each other: minimiser/lattice_sums/ minimiser/multipoles/ minimiser/relaxation/" \
  "  minimiser/multipoles/kernel.cpp reads minimiser/relaxation/back.hpp"

new_case vestromal-cycle
put preprocessor/structure/reader.cpp '#include "structure/blocks.hpp"\n#include "symmetry/group.hpp"\n'
build_case
expect "VESTROMAL's structure folder up to its symmetry folder" 1 \
  "preprocessor/structure/reader.cpp includes preprocessor/symmetry/group.hpp, which preprocessor/structure/ may not include" \
  "folders that include each other: preprocessor/structure/ preprocessor/symmetry/"

new_case cross-program
put preprocessor/symmetry/group.cpp '#include "symmetry/group.hpp"\n#include "../../minimiser/crystal/block.hpp"\n'
put minimiser/program/main.cpp '#include "relaxation/stage.hpp"\n#include <../preprocessor/structure/blocks.hpp>\n'
build_case
expect "one program's folders from the other's" 1 \
  "preprocessor/symmetry/group.cpp includes minimiser/crystal/block.hpp, which preprocessor/symmetry/ may not include" \
  "minimiser/program/main.cpp includes preprocessor/structure/blocks.hpp, which minimiser/program/ may not include"

new_case shared-up
put shared/base.cpp '#include "base.hpp"\n#include "../minimiser/run_settings/print.hpp"\nint base() { return 1; }\n'
build_case
expect "shared code reaching into a program" 1 \
  "shared/base.cpp includes minimiser/run_settings/print.hpp, which shared/ may not include"

new_case test-code
put minimiser/input/reader.cpp '#include "lattice_sums/sum.hpp"\n#include "../../tests/support/fixture.hpp"\n'
put tests/support/fixture.hpp '#pragma once\n'
build_case
expect "program code reading test code" 1 \
  "minimiser/input/reader.cpp includes tests/support/fixture.hpp, which minimiser/input/ may not include"

new_case uncompiled
put minimiser/input/orphan.cpp '#include "relaxation/stage.hpp"\n'
SKIP=minimiser/input/orphan.cpp
build_case
expect "a unit the build did not compile" 1 "minimiser/input/orphan.cpp has no dependency file in the build directory"

new_case unplaced
put minimiser/extras/tool.cpp '#include "crystal/block.hpp"\n'
build_case
expect "a folder the layer list does not place" 1 \
  "minimiser/extras/ has no place in the layer list of tests/check_include_layers.sh"

new_case leftover
build_case
mkdir -p "$case_dir/build/minimiser/CMakeFiles/core.dir/input"
printf 'x.o: ../../src/minimiser/input/gone.cpp ../../src/minimiser/program/x.hpp\n' \
  > "$case_dir/build/minimiser/CMakeFiles/core.dir/input/gone.cpp.o.d"
expect "the dependency file of a unit since removed is passed by" 0

new_case unbuilt
mkdir -p "$case_dir/build"
expect "a build directory without dependency files" 2 \
  "no dependency files of the program folders in the build directory: build it first"

# The same through a Ninja log of dependencies, when ninja is there to write one.
if command -v ninja >/dev/null 2>&1; then
  ninja_case() {
    b=$case_dir/build
    mkdir -p "$b"
    {
      printf 'rule cxx\n  command = %s -std=c++20 -E $flags -MD -MF $out.d -o /dev/null $in && touch $out\n' "$cxx"
      printf '  depfile = $out.d\n  deps = gcc\n'
      (cd "$case_dir/src" && find shared minimiser preprocessor -name '*.cpp' -o -name '*.hpp') | while read -r unit; do
        top=${unit%%/*}
        case $unit in
          *.cpp) printf 'build %s/CMakeFiles/core.dir/%s.o: cxx ../src/%s\n' "$top" "${unit#*/}" "$unit" ;;
          *) printf 'build tests/include_layers/%s.layer: cxx ../src/%s\n' "$unit" "$unit" ;;
        esac
        if [ "$top" = shared ]; then
          printf '  flags = -w -x c++ -I../src/shared\n'
        else
          printf '  flags = -w -x c++ -I../src/%s -I../src/shared\n' "$top"
        fi
      done
    } > "$b/build.ninja"
    ninja -C "$b" >/dev/null 2>&1 || echo "ninja build failed in $b"
  }
  new_case ninja-clean
  ninja_case
  expect "clean tree, Ninja build" 0
  new_case ninja-upward
  put $sum '#include "lattice_sums/sum.hpp"\n  #  include <relaxation/stage.hpp>\n'
  ninja_case
  expect "upward include, Ninja build" 1 "$sum includes $stage, which minimiser/lattice_sums/ may not include"
else
  echo "ninja not installed: the Ninja cases are not run"
fi

[ $failures -eq 0 ] || { echo "$failures case(s) failed"; exit 1; }
echo "all cases passed"
