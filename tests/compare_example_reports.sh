#!/bin/bash
# Runs every shipped example (examples/*/*.dmain, and the potential example once more with its
# POTE section read from fort.13 under PT13) with two kalmort programs, each in a fresh working
# directory, and compares what they leave behind: the exit status, the report and every file the
# run writes. Lines that hold the clock are left out of the comparison: the run date and time
# (" Run on ...", in the report and in the summary file fort.12) and the nine rows of the timing
# table. Everything else must agree character for character.
#
#   tests/compare_example_reports.sh BEFORE_KALMORT AFTER_KALMORT
#
# Prints one line per example and exits 1 when any example differs.
set -u
if [ $# -ne 2 ]; then
  echo "usage: $0 BEFORE_KALMORT AFTER_KALMORT" >&2
  exit 2
fi
before=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
after=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/kalmort_compare.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The clock lines: the run date and the rows of the timing table (label, then CPU seconds).
timing='^ *(Run on |Summary file for KALMORT version .* Run on )|^(Time to set things up|Reciprocal space part of Ewald sum|Real space part of Ewald sum|Short range potential calculation|Energy calculation|First derivative chain rule|Second derivative chain rule|All other program sections|Total run time)\.\.\.'

# run NAME PROGRAM DIRECTIVES [FORT13]: one run in $work/NAME/<before|after>.
run() {
  dir=$work/$1/$2
  mkdir -p "$dir"
  if [ $# -ge 5 ]; then cp "$5" "$dir/fort.13"; fi
  # An example that reads an interface file or VOID points finds them beside its directive file.
  for input in fort.20 void.input; do
    if [ -f "$(dirname "$4")/$input" ]; then cp "$(dirname "$4")/$input" "$dir/$input"; fi
  done
  (cd "$dir" && "$3" < "$4" > report.txt 2> errors.txt; echo $? > status.txt)
}

# compare NAME: the two runs of NAME agree apart from the clock lines.
failed=0
compare() {
  b=$work/$1/before
  a=$work/$1/after
  same=1
  for f in $(cd "$b" && ls) $(cd "$a" && ls); do
    if [ ! -f "$b/$f" ] || [ ! -f "$a/$f" ]; then
      echo "  $f: written by one program only"
      same=0
      continue
    fi
    if ! diff <(grep -Ev "$timing" "$b/$f") <(grep -Ev "$timing" "$a/$f") > "$work/diff.txt"; then
      echo "  $f differs:"
      head -20 "$work/diff.txt" | sed 's/^/    /'
      same=0
    fi
  done
  if [ $same -eq 1 ]; then
    echo "same       $1 (status $(cat "$a/status.txt"), $(ls "$a" | wc -l) files)"
  else
    echo "DIFFERENT  $1"
    failed=1
  fi
}

for f in "$root"/examples/*/*.dmain; do
  name=$(basename "$(dirname "$f")")_$(basename "$f" .dmain)
  run "$name" before "$before" "$f"
  run "$name" after "$after" "$f"
  compare "$name"
done

# The potential example with its POTE section on unit 13: everything from the POTE line to the
# section's last ENDS goes to fort.13, the directive file keeps PT13 and POTE in its place.
pote=$root/examples/potentials/potentials.dmain
if [ -f "$pote" ]; then
  mkdir -p "$work/pt13"
  awk -v dir="$work/pt13" '
    /^POTE/ && !seen { seen = 1; next }
    /^STOP/ && seen { exit }
    seen { print > (dir "/section.txt"); next }
    { print > (dir "/head.txt") }' "$pote"
  { cat "$work/pt13/head.txt"; printf 'PT13\nPOTE\nSTOP\n'; } > "$work/pt13/directives.dmain"
  run potentials_pt13 before "$before" "$work/pt13/directives.dmain" "$work/pt13/section.txt"
  run potentials_pt13 after "$after" "$work/pt13/directives.dmain" "$work/pt13/section.txt"
  compare potentials_pt13
fi

exit $failed
