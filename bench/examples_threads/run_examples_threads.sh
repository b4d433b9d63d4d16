#!/bin/bash
# Every shipped example run by KALMORT on one thread and on the default thread count (every
# core), interleaved, as a user runs it (the whole program, its start included), to show that the
# threads never make a run slower, on a quiet machine or a busy one: a parallel loop or a BLAS
# call too small to be worth waking the team runs on the calling thread, and idle threads sleep
# rather than spin. Prints, for each example and each thread setting, the median wall and CPU
# seconds over the rounds, and the ratios default / one thread. A manual benchmark: never run in
# CI.
#
#   bench/examples_threads/run_examples_threads.sh [KALMORT ...]
#                        (default build/release/minimiser/kalmort; VESTROMAL=path, default
#                        build/release/preprocessor/vestromal; ROUNDS=n, default 3;
#                        BUSY=n: n busy loops of one thread each run in the background for the
#                        whole benchmark, as other programs would, default 0; CASES=regex:
#                        only the cases whose names match, default all)
#
# Besides the examples, bench/examples_threads/fluorite_81_properties.dmain: fluorite of 81 free
# ions (27 cells) with its properties from numerical second derivatives, about 1250 evaluations
# whose real-space sums are large enough to be shared out over the threads.
#
# Several KALMORT programs (before and after a change) are run in turn within each round. The
# examples given as a structure file and VESTROMAL's answers (aspirin, sucrose) are prepared once
# by VESTROMAL; the timings are KALMORT's alone. OMP_WAIT_POLICY and GOMP_SPINCOUNT are left as
# the caller has them (a user's run has them unset). The load average is printed before every
# round: other programs on the machine load it besides the BUSY loops; note it with the figures.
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
#   With idle threads sleeping (passive wait policy set before the run time starts), ratios
#   default / one thread of the medians, wall and CPU (reference BLAS; only aspirin, sucrose and
#   fluorite_81_properties start a second thread, the other examples run the one-thread path and
#   their spread is the machine's noise):
#   - machine loaded by other work only, load 27-31, five rounds: every example 0.83-1.95 wall
#     (argon_relax 0.41 / 0.80 s, no thread started), 0.82-1.29 CPU; aspirin 1.25 / 1.29,
#     sucrose 0.98 / 1.01, fluorite_81_properties 11.5 s -> 3.96 s wall (0.34), 0.97 CPU.
#   - BUSY=16, load 27-43, three rounds: CPU 0.88-1.12 for every case; wall aspirin 0.59,
#     sucrose 1.04, fluorite_81_properties 40.8 s -> 9.5 s (0.23); the examples that start no
#     thread 0.72-2.18 wall (tens of milliseconds of CPU spread over seconds of wall).
#   - BUSY=16, load 31-47, five rounds of the examples but sucrose: wall 0.76-1.25, CPU 0.94-1.21
#     (aspirin 1.25 / 1.21: its four threaded reciprocal-sum loops, about 0.09 s more CPU).
#   - OpenBLAS's OpenMP build (LD_LIBRARY_PATH to its directory), load 22-26, three rounds:
#     CPU 0.78-1.31, aspirin 0.97 / 1.07, sucrose 1.21 / 1.03, fluorite_81_properties 0.46 / 1.07.
#   - OpenBLAS's OpenMP build as the release build links it, BUSY=16 (twice as many busy loops
#     as the machine's eight cores), load 36-47 with other work and a test suite running at
#     three jobs, five rounds, every case: wall 0.92-1.10, CPU 0.92-1.14 for every example
#     (aspirin 10.1 / 10.9 s wall, 0.50 / 0.55 s CPU; sucrose 36.1 / 35.2 s wall, 1.70 / 1.65
#     s CPU; the slowest case by wall rocksalt_void 1.10, by CPU rocksalt 1.14),
#     fluorite_81_properties 48.7 s -> 11.4 s wall (0.23), 2.23 -> 2.43 s CPU (1.09). Every
#     example's report and files are the same at one thread and at the default count apart
#     from the clock lines (tests/compare_example_reports.sh with OMP_NUM_THREADS=1 and unset,
#     and aspirin and sucrose as VESTROMAL prepares them); fluorite_81_properties differs only
#     in values that vanish by symmetry (below 1e-10, the rounding of the sums).
#   main before this change, fluorite_81_properties at load 28: 13.0 s wall, 3.5 s CPU on one
#   thread; 327 s wall, 233 s CPU on the default thread count (spinning waiters).
set -e
TIMEFORMAT='%3R %3U %3S'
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
[ ${#programs[@]} -gt 0 ] || programs=("$root/build/release/minimiser/kalmort")
vestromal=${VESTROMAL:-$root/build/release/preprocessor/vestromal}
out=$root/build/examples_threads
rm -rf "$out"
mkdir -p "$out/cases"

# One directory per example, holding input.dmain and the files read beside it.
for f in examples/*/*.dmain bench/examples_threads/*.dmain; do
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

. bench/busy_loops.sh
start_busy "${BUSY:-0}"

: > "$out/times.txt"
for round in $(seq "${ROUNDS:-3}"); do
  echo "round $round, load:$(uptime | sed 's/.*load average://')"
  for d in "$out"/cases/*/; do
    name=$(basename "$d")
    echo "$name" | grep -Eq "${CASES:-.}" || continue
    p=0
    for program in "${programs[@]}"; do
      p=$((p + 1))
      for threads in 1 default; do
        run=$out/run
        rm -rf "$run"
        cp -R "$d" "$run"
        if [ "$threads" = 1 ]; then set -- env OMP_NUM_THREADS=1; else set -- env -u OMP_NUM_THREADS; fi
        # Wall, user and system seconds to the millisecond (the small examples take tens of them).
        status=0
        { time (cd "$run" && "$@" "$program" < input.dmain > report.txt 2> errors.txt); } 2> "$run/time.txt" || status=$?
        [ "$status" -eq 0 ] || echo "$name: program $p on $threads thread(s) failed"
        echo "$name $p $threads $(tail -n 1 "$run/time.txt")" >> "$out/times.txt"
      done
    done
  done
done
echo "after the rounds, load:$(uptime | sed 's/.*load average://')"
stop_busy

echo "program: $(for i in "${!programs[@]}"; do printf '%d=%s ' $((i + 1)) "${programs[$i]}"; done)"
printf '%-24s %7s %8s %9s %9s %12s %11s\n' example program threads 'wall s' 'CPU s' 'wall ratio' 'CPU ratio'
sort -k1,1 -k2,2n -k3,3 "$out/times.txt" | awk '
  function median(list,    n, v, i, j, t) {
    n = split(list, v, " ")
    for (i = 2; i <= n; ++i) for (j = i; j > 1 && v[j] + 0 < v[j - 1] + 0; --j) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
    return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
  }
  { key = $1 " " $2 " " $3; if (!(key in wall)) order[++n] = key; wall[key] = wall[key] " " $4; cpu[key] = cpu[key] " " ($5 + $6) }
  END {
    for (i = 1; i <= n; ++i) {
      split(order[i], k, " ")
      w = median(wall[order[i]]); c = median(cpu[order[i]])
      # The ratios of the default thread count to one thread, on the default line.
      one = k[1] " " k[2] " 1"
      if (k[3] == "default" && (one in wall)) {
        w1 = median(wall[one]); c1 = median(cpu[one])
        rw = "-"; rc = "-"
        if (w1 > 0) rw = sprintf("%.2f", w / w1)
        if (c1 > 0) rc = sprintf("%.2f", c / c1)
        printf "%-24s %7s %8s %9.3f %9.3f %12s %11s\n", k[1], k[2], k[3], w, c, rw, rc
      } else {
        printf "%-24s %7s %8s %9.3f %9.3f\n", k[1], k[2], k[3], w, c
      }
    }
  }'
