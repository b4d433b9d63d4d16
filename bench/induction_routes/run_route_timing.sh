#!/bin/sh
# One pass of KALMORT (MAXI 0) on polarisable crystals of the corpus, with and without the
# symmetry tables, as whole processes on one core: LiOH (hydroxide molecules and lithium ions,
# polarisable, with induction damping) and chlorine (polarisable linear molecules), each written
# once by VESTROMAL in batch mode from the corpus files (tests/data/structures/corpus). Every
# round runs every case by each binary given, the order of the routes alternating from round to
# round, so that all meet the machine's load alike. Prints every run, then per case the medians
# over the rounds of the user + system CPU time and of the wall time, and the ratio of the CPU
# medians of the route without tables to the route with them; checks that the two routes print
# the same total lattice energy and induction energy. A manual benchmark: never run in CI.
#
#   bench/induction_routes/run_route_timing.sh KALMORT [VESTROMAL [BEFORE_KALMORT]]
#        (ROUNDS=n, default 5; STRUCTURES="lioh chlorine"; PROPERTIES=1 adds the passes with
#         final properties, whose matrix is made of differences of the induced gradients)
#
# KALMORT and BEFORE_KALMORT are kalmort binaries (release builds); VESTROMAL writes the crystals
# (default: the vestromal beside KALMORT). A BEFORE_KALMORT run without the tables may take a
# minute. On a loaded machine the CPU times are the figure to read.
set -e
cd "$(dirname "$0")/../.."
root=$(pwd)
after=$(realpath "$1")
vestromal=$(realpath "${2:-$(dirname "$after")/../preprocessor/vestromal}")
before=""
[ -n "${3:-}" ] && before=$(realpath "$3")
out=$root/build/bench/induction_routes
rm -rf "$out"
mkdir -p "$out"
export OMP_NUM_THREADS=1

# The directive files of every case: VESTROMAL once per structure, then MAXI 0 (and NOPR unless
# the properties are asked for) with SYMM kept or taken out.
cases=""
for s in ${STRUCTURES:-lioh chlorine}; do
  mkdir -p "$out/$s"
  cp tests/data/structures/corpus/"$s".* "$out/$s/"
  cp "$out/$s/$s.fort22" "$out/$s/fort.22"
  (cd "$out/$s" && echo x | "$vestromal" >/dev/null)
  for props in nopr ${PROPERTIES:+props}; do
    for route in symm plain; do
      c=${s}_${props}_${route}
      mkdir -p "$out/$c"
      cp "$out/$s/fort.20" "$out/$c/"
      sed -e 's/^MAXI .*/MAXI 0/' "$out/$s/$s.dmain" |
        if [ "$props" = props ]; then sed -e '/^NOPR$/d'; else sed -e 's/^SEIG 1$/NOPR/'; fi |
        if [ "$route" = plain ]; then sed -e '/^SYMM$/d'; else cat; fi >"$out/$c/input.dmain"
      cases="$cases $c"
    done
  done
done

# One run of CASE by BINARY (named NAME): prints "wall cpu".
run_case() {
  dir="$out/$1/$2"
  rm -rf "$dir"
  mkdir -p "$dir"
  cp "$out/$1/fort.20" "$out/$1/input.dmain" "$dir/"
  (cd "$dir" && /usr/bin/time -f "%e %U %S" -o time.txt "$3" <input.dmain >report.txt 2>screen.txt) || echo "$1 $2 FAILED" >&2
  tail -n 1 "$dir/time.txt" | awk '{ printf "%.3f %.3f", $1, $2 + $3 }'
}

binaries="after"
[ -n "$before" ] && binaries="before after"
printf '%5s %-24s %-6s %9s %9s  %s\n' round case binary 'wall s' 'CPU s' load
: >"$out/runs.txt"
r=1
while [ "$r" -le "${ROUNDS:-5}" ]; do
  load=$(cut -d ' ' -f 1-3 /proc/loadavg)
  order=$cases
  # Every other round the cases in the opposite order, so that neither route always runs first.
  [ $((r % 2)) -eq 0 ] && order=$(echo $cases | tr ' ' '\n' | sort -r | tr '\n' ' ')
  for c in $order; do
    for b in $binaries; do
      binary=$after
      [ "$b" = before ] && binary=$before
      set -- $(run_case "$c" "$b" "$binary")
      printf '%5d %-24s %-6s %9.3f %9.3f  %s\n' "$r" "$c" "$b" "$1" "$2" "$load"
      echo "$c $b $1 $2" >>"$out/runs.txt"
    done
  done
  r=$((r + 1))
done

cat >"$out/medians_table.awk" <<'EOF'
  { k = $1 SUBSEP $2; n[k]++; w[k, n[k]] = $3; c[k, n[k]] = $4; seen[k] = 1 }
  END {
    printf "\nmedians: case, binary, wall s, CPU s\n"
    for (k in seen) {
      split(k, part, SUBSEP)
      for (i = 1; i <= n[k]; ++i) { ww[i] = w[k, i]; cc[i] = c[k, i] }
      mc[k] = median(cc, n[k])
      printf "  %-24s %-6s %9.3f %9.3f\n", part[1], part[2], median(ww, n[k]), mc[k]
    }
    printf "\nCPU without the tables / with them\n"
    for (k in seen) {
      split(k, part, SUBSEP)
      if (part[1] !~ /_plain$/) continue
      pair = part[1]; sub(/_plain$/, "", pair)
      d = mc[pair "_symm" SUBSEP part[2]]
      if (d > 0) printf "  %-24s %-6s %9.1f\n", pair, part[2], mc[k] / d
      else printf "  %-24s %-6s   (below the clock resolution of 0.01 s)\n", pair, part[2]
    }
  }
EOF
awk -f bench/medians.awk -f "$out/medians_table.awk" "$out/runs.txt"

# The two routes print the same energies.
echo
for c in $cases; do
  case $c in *_plain) ;; *) continue ;; esac
  s=${c%_plain}_symm
  for b in $binaries; do
    grep -E "Total lattice energy|Induction energy converged" "$out/$c/$b/report.txt" >"$out/$c/$b.energies"
    grep -E "Total lattice energy|Induction energy converged" "$out/$s/$b/report.txt" >"$out/$s/$b.energies"
    if cmp -s "$out/$c/$b.energies" "$out/$s/$b.energies"; then
      echo "${c%_plain} ($b): both routes print the same energies"
    else
      echo "${c%_plain} ($b): the routes print DIFFERENT energies"
    fi
  done
done
