#!/bin/bash
# Every shipped example run by KALMORT on one thread and on the default thread count (every
# core), interleaved, to show that small runs pay nothing for the threads: a parallel loop or a
# BLAS call too small to be worth waking the team runs on the calling thread. Prints, for each
# example and each thread setting, the median wall and CPU seconds over the rounds. A manual
# benchmark: never run in CI.
#
#   bench/examples_threads/run_examples_threads.sh [KALMORT ...]
#                        (default build/rel/minimiser/kalmort; VESTROMAL=path, default
#                        build/rel/preprocessor/vestromal; ROUNDS=n, default 3)
#
# Several KALMORT programs (before and after a change) are run in turn within each round. The
# examples given as a structure file and VESTROMAL's answers (aspirin, sucrose) are prepared once
# by VESTROMAL; the timings are KALMORT's alone. OMP_WAIT_POLICY is left as the caller has it (a
# user's run has it unset); note the load, printed before every round: on a loaded machine every
# barrier of a threaded loop waits for a time slice.
#
# Figures (release build, three interleaved rounds as this script runs them, medians, wall
# seconds one thread / default):
#   main 2730ac8 at load 15-23: sucrose 1.30 / 63.8, quartz_bonded 0.23 / 25.8, rocksalt_void
#   0.20 / 10.9, rocksalt_relax 0.20 / 11.1, co2_relax 0.13 / 7.9, aspirin 0.48 / 1.83 (the
#   symmetric eigensolver's tridiagonal reduction and the reciprocal sum's matrix-vector products
#   sent to every core by the threaded OpenBLAS, at every evaluation).
#   With small loops and BLAS calls on the calling thread, same rounds: sucrose 1.73 / 1.38,
#   quartz_bonded 0.19 / 0.17, rocksalt_void 0.07 / 0.13, rocksalt_relax 0.19 / 0.14, co2_relax
#   0.19 / 0.25, aspirin 0.57 / 0.45; no example starts a second thread except sucrose (its two
#   reciprocal site-pair block sums, two row blocks each). The reports are the same, character
#   for character, as the one-thread reports of main.
set -e
start=$(pwd)
cd "$(dirname "$0")/../.."
root=$(pwd)
programs=()
for program in "$@"; do
  case "$program" in
    /*) programs+=("$program") ;;
    *) programs+=("$start/$program") ;;
  esac
done
[ ${#programs[@]} -gt 0 ] || programs=("$root/build/rel/minimiser/kalmort")
vestromal=${VESTROMAL:-$root/build/rel/preprocessor/vestromal}
out=$root/build/examples_threads
rm -rf "$out"
mkdir -p "$out/cases"

# One directory per example, holding input.dmain and the files read beside it.
for f in examples/*/*.dmain; do
  d=$out/cases/$(basename "$f" .dmain)
  mkdir -p "$d"
  cp "$f" "$d/input.dmain"
  for extra in fort.20 void.input; do
    if [ -f "$(dirname "$f")/$extra" ]; then cp "$(dirname "$f")/$extra" "$d/"; fi
  done
done
for e in examples/*/; do
  [ -f "$e/fort.22" ] || continue
  d=$out/cases/$(basename "$e")
  mkdir -p "$d"
  cp -R "$e". "$d"
  structure=$(head -n 1 "$d/fort.22")
  (cd "$d" && echo x | OMP_NUM_THREADS=1 "$vestromal" > /dev/null && cp "${structure%.*}.dmain" input.dmain)
done

: > "$out/times.txt"
for round in $(seq "${ROUNDS:-3}"); do
  echo "round $round, load:$(uptime | sed 's/.*load average://')"
  for d in "$out"/cases/*/; do
    name=$(basename "$d")
    p=0
    for program in "${programs[@]}"; do
      p=$((p + 1))
      for threads in 1 default; do
        run=$out/run
        rm -rf "$run"
        cp -R "$d" "$run"
        if [ "$threads" = 1 ]; then set -- env OMP_NUM_THREADS=1; else set -- env -u OMP_NUM_THREADS; fi
        (cd "$run" && "$@" /usr/bin/time -f "%e %U %S" -o time.txt "$program" < input.dmain > report.txt 2> errors.txt) ||
          echo "$name: program $p on $threads thread(s) failed"
        echo "$name $p $threads $(tail -n 1 "$run/time.txt")" >> "$out/times.txt"
      done
    done
  done
done

echo "program: $(for i in "${!programs[@]}"; do printf '%d=%s ' $((i + 1)) "${programs[$i]}"; done)"
printf '%-24s %7s %8s %9s %9s\n' example program threads 'wall s' 'CPU s'
sort -k1,1 -k2,2n -k3,3 "$out/times.txt" | awk '
  function median(list,    n, v, i, j, t) {
    n = split(list, v, " ")
    for (i = 2; i <= n; ++i) for (j = i; j > 1 && v[j] + 0 < v[j - 1] + 0; --j) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
    return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
  }
  { key = $1 " " $2 " " $3; if (!(key in wall)) order[++n] = key; wall[key] = wall[key] " " $4; cpu[key] = cpu[key] " " ($5 + $6) }
  END { for (i = 1; i <= n; ++i) { split(order[i], k, " "); printf "%-24s %7s %8s %9.2f %9.2f\n", k[1], k[2], k[3], median(wall[order[i]]), median(cpu[order[i]]) } }'
