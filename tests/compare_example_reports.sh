#!/bin/bash
# Runs every shipped example (examples/*/*.dmain, and the potential example once more with its
# POTE section read from fort.13 under PT13) with two kalmort programs, each in a fresh working
# directory, and compares what they leave behind: the exit status, the report and every file the
# run writes. Lines that hold the clock are left out of the comparison: the run date and time
# (" Run on ...", in the report and in the summary file fort.12) and the nine rows of the timing
# table. Everything else must agree character for character, or, with -t REL, apart from the
# numbers, which must agree to REL relative: the text around the numbers must be the same, and
# two numbers agree when they differ by at most REL of the larger, or when both lie below REL of
# the largest number of their file (values that vanish by symmetry and keep only the rounding of
# the sums: their digits, and the signs of zeros, follow the order of the additions).
#
#   tests/compare_example_reports.sh [-t REL] BEFORE_KALMORT AFTER_KALMORT
#
# Prints one line per example and exits 1 when any example differs.
set -u
tolerance=""
if [ $# -ge 1 ] && [ "$1" = "-t" ]; then
  tolerance=$2
  shift 2
fi
if [ $# -ne 2 ]; then
  echo "usage: $0 [-t REL] BEFORE_KALMORT AFTER_KALMORT" >&2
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

# numbers_agree FILE_A FILE_B: the two files (clock lines removed) agree to $tolerance as above;
# prints the lines that do not.
numbers_agree() {
  awk -v tol="$tolerance" '
    function numbers(line, out,    n, rest, s) {
      n = 0; rest = line
      while (match(rest, /[-+]?([0-9]+\.?[0-9]*|\.[0-9]+)([EeDd][-+]?[0-9]+)?/)) {
        s = substr(rest, RSTART, RLENGTH); gsub(/[Dd]/, "E", s)
        out[++n] = s + 0; rest = substr(rest, RSTART + RLENGTH)
      }
      return n
    }
    function skeleton(line) { gsub(/ *[-+]?([0-9]+\.?[0-9]*|\.[0-9]+)([EeDd][-+]?[0-9]+)?/, " #", line); return line }
    function abs(x) { return x < 0 ? -x : x }
    FNR == NR { a[FNR] = $0; na = FNR; k = numbers($0, v); for (i = 1; i <= k; ++i) if (abs(v[i]) > big) big = abs(v[i]); next }
    {
      b[FNR] = $0; nb = FNR; k = numbers($0, v); for (i = 1; i <= k; ++i) if (abs(v[i]) > big) big = abs(v[i])
    }
    END {
      bad = 0
      if (na != nb) { print "    line counts " na " and " nb; exit 1 }
      floor = tol * big
      for (l = 1; l <= na; ++l) {
        if (a[l] == b[l]) continue
        if (skeleton(a[l]) != skeleton(b[l])) { print "    " l "< " a[l]; print "    " l "> " b[l]; ++bad; continue }
        n = numbers(a[l], x); numbers(b[l], y)
        for (i = 1; i <= n; ++i) {
          d = abs(x[i] - y[i]); m = abs(x[i]) > abs(y[i]) ? abs(x[i]) : abs(y[i])
          if (d <= tol * m || m <= floor) continue
          print "    " l "< " a[l]; print "    " l "> " b[l]; ++bad; break
        }
      }
      exit bad > 0
    }' <(grep -Ev "$timing" "$1") <(grep -Ev "$timing" "$2")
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
    if [ -n "$tolerance" ]; then
      if ! numbers_agree "$b/$f" "$a/$f" > "$work/diff.txt"; then
        echo "  $f differs beyond $tolerance:"
        head -20 "$work/diff.txt"
        same=0
      fi
    elif ! diff <(grep -Ev "$timing" "$b/$f") <(grep -Ev "$timing" "$a/$f") > "$work/diff.txt"; then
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
