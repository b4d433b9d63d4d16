#!/bin/sh
# Two KALMORT binaries side by side, whole processes on one core, set-up included: rock salt single
# points of 1728 and 4096 ions (bench/lammps/rock_salt_single_point.sh) and the relaxation of the
# sucrose example (its directive file and fort.20 written once by VESTROMAL), each case run by
# both binaries in turn in every round, so that both meet the machine's load alike. Prints every
# run, then per case the medians over the rounds of wall, user + system CPU, peak resident
# memory and minor page faults of each binary, and the ratio after / before of the CPU medians
# (the page faults do not depend on the machine's load, and each costs some 20 µs on a virtual
# machine); checks that both
# binaries print the same energies. Then valgrind's leak check on the after binary running the
# rock-salt relaxation example: its definite losses must be 0. A manual benchmark: never run in CI.
#
#   bench/memory/run_memory_comparison.sh BEFORE AFTER [VESTROMAL]
#        (ROUNDS=n, default 7; CASES="rock_1728 rock_4096 sucrose"; VALGRIND=0 skips the leak check)
#
# BEFORE and AFTER are kalmort binaries (release builds); VESTROMAL writes the sucrose crystal
# (default: the vestromal beside AFTER). Note the load printed with each round: at a load above the
# core count the CPU times are the steadier figure.
set -e
cd "$(dirname "$0")/../.."
root=$(pwd)
before=$(realpath "$1")
after=$(realpath "$2")
vestromal=$(realpath "${3:-$(dirname "$after")/../preprocessor/vestromal}")
out=$root/build/bench/memory_comparison
rm -rf "$out"
mkdir -p "$out"
export OMP_NUM_THREADS=1
. bench/lammps/rock_salt_single_point.sh

# The inputs of every case, made once.
mkdir -p "$out/rock_1728" "$out/rock_4096" "$out/sucrose"
rock_salt_single_point 6 >"$out/rock_1728/input.dmain"
rock_salt_single_point 8 >"$out/rock_4096/input.dmain"
cp -R examples/sucrose/. "$out/sucrose"
(cd "$out/sucrose" && echo x | "$vestromal" >/dev/null && cp "$(head -n 1 fort.22 | sed 's/\.[^.]*$//').dmain" input.dmain)

# One run of CASE by BINARY (before or after): prints "wall cpu peak_MB faults".
run_case() {
  dir="$out/$1/$2"
  rm -rf "$dir"
  mkdir -p "$dir"
  find "$out/$1" -maxdepth 1 -type f -exec cp {} "$dir" \;
  binary=$before
  [ "$2" = after ] && binary=$after
  (cd "$dir" && /usr/bin/time -f "%e %U %S %M %R" -o time.txt "$binary" <input.dmain >report.txt) || echo "$1 $2 FAILED" >&2
  tail -n 1 "$dir/time.txt" | awk '{ printf "%.3f %.3f %.1f %d", $1, $2 + $3, $4 / 1024, $5 }'
}

printf '%5s %-10s %-6s %8s %8s %8s %7s  %s\n' round case binary 'wall s' 'CPU s' 'peak MB' faults load
: >"$out/runs.txt"
r=1
while [ "$r" -le "${ROUNDS:-7}" ]; do
  load=$(cut -d ' ' -f 1-3 /proc/loadavg)
  for c in ${CASES:-rock_1728 rock_4096 sucrose}; do
    # Alternate which binary goes first, so that neither always follows the other's cache.
    order="before after"
    [ $((r % 2)) -eq 0 ] && order="after before"
    for b in $order; do
      set -- $(run_case "$c" "$b")
      printf '%5d %-10s %-6s %8.3f %8.3f %8.1f %7d  %s\n' "$r" "$c" "$b" "$1" "$2" "$3" "$4" "$load"
      echo "$c $b $1 $2 $3 $4" >>"$out/runs.txt"
    done
  done
  r=$((r + 1))
done

cat >"$out/medians_table.awk" <<'EOF'
  { k = $1 SUBSEP $2; n[k]++; w[k, n[k]] = $3; c[k, n[k]] = $4; m[k, n[k]] = $5; f[k, n[k]] = $6; cases[$1] = 1 }
  END {
    printf "\nmedians: case, binary, wall s, CPU s, peak MB, minor faults; CPU after / before\n"
    for (cs in cases) {
      for (b = 0; b < 2; ++b) {
        bin = b ? "after" : "before"; k = cs SUBSEP bin
        for (i = 1; i <= n[k]; ++i) { ww[i] = w[k, i]; cc[i] = c[k, i]; mm[i] = m[k, i]; ff[i] = f[k, i] }
        mw[bin] = median(ww, n[k]); mc[bin] = median(cc, n[k]); mp[bin] = median(mm, n[k]); mf[bin] = median(ff, n[k])
        printf "  %-10s %-6s %8.3f %8.3f %8.1f %7d\n", cs, bin, mw[bin], mc[bin], mp[bin], mf[bin]
      }
      printf "  %-10s CPU after / before %.3f\n", cs, mc["after"] / mc["before"]
    }
  }
EOF
awk -f bench/medians.awk -f "$out/medians_table.awk" "$out/runs.txt"

# The energies printed by both binaries must agree.
for c in ${CASES:-rock_1728 rock_4096 sucrose}; do
  if grep -i "energy" "$out/$c/before/report.txt" | grep -v "Energy calculation\.\.\." >"$out/$c/before.energies" &&
     grep -i "energy" "$out/$c/after/report.txt" | grep -v "Energy calculation\.\.\." >"$out/$c/after.energies" &&
     cmp -s "$out/$c/before.energies" "$out/$c/after.energies"; then
    echo "$c: printed energies the same"
  else
    echo "$c: printed energies DIFFER"
  fi
done

# Valgrind's leak check of a whole run: no block may be lost for good.
if [ "${VALGRIND:-1}" != 0 ]; then
  mkdir -p "$out/valgrind"
  cp examples/rocksalt/rocksalt_relax.dmain "$out/valgrind/input.dmain"
  (cd "$out/valgrind" && valgrind --leak-check=full "$after" <input.dmain >report.txt 2>valgrind.txt) || true
  grep -E "definitely lost|indirectly lost|possibly lost|still reachable|ERROR SUMMARY|All heap blocks" "$out/valgrind/valgrind.txt"
fi
