#!/bin/sh
# Rock-salt supercells of free ions run by the program as a user runs it: a 512-ion stage of one
# evaluation with the elastic constants from the analytic second derivatives (NOPR: without it
# the stage differentiates 5 (3N + 6) gradients numerically, minutes at this size), and a
# 1728-ion constant-pressure relaxation (MAXI 10, NOPR) from a cell strained by 2 %. Prints the
# exit status, wall and CPU seconds and the peak resident memory of each, against the bound of
# two (3N + 6)-square matrices of doubles and 50 MB. A manual benchmark: never run in CI.
#
#   bench/large_crystals/run_large_crystals.sh [large]    (KALMORT=path/to/kalmort, default build/rel;
#                                                         THREADS="1 8" thread counts, default 1,
#                                                         "default" for OMP_NUM_THREADS unset;
#                                                         ROUNDS=n rounds, default 1;
#                                                         BUSY=n busy loops of one thread each
#                                                         running all along, default 0;
#                                                         CASES=regex: only the cases whose
#                                                         names match, default all)
#
# With the word "large": one evaluation with the elastic constants at 1728 and at 4096 ions
# instead (about 1.4 GB of memory and half a minute of CPU at 4096).
#
# Each round runs every case once with each thread count in turn, so that the runs of different
# thread counts are interleaved and share the machine's load alike; after the rounds a table
# gives each column's median over the rounds, with the ratio of the median wall time to that of
# one thread and its inverse, the speed-up (when THREADS holds 1). Note the load (printed before
# every round). Wall-time speed-ups are only meaningful on a quiet machine; CPU seconds on one
# thread are the steadier figure. With BUSY loops (twice as many as cores, say) the ratio shows
# whether threads cost time on a machine full of other work. After the rounds the printed
# energies (every report line with "energy" in it) of the thread counts are compared: they must
# be the same. The BLAS library the program loads is printed first: the dense algebra shares
# the program's threads only with OpenBLAS's OpenMP build.
#
# OpenMP's idle threads spin for a while before they sleep; on a machine loaded by other work
# that spinning took the cores the busy threads needed (8 threads slower than 1). The benchmark
# runs with OMP_WAIT_POLICY=passive unless the caller sets it.
#
# At 4096 ions fort.15 once got asterisks in an I3 field (an atom count too large for it) and the
# run ended with exit status 1 after a complete report; it now ends with status 0. The "note"
# column still names that case for older binaries; any other non-zero exit is a failed run.
#
# Figures (release build, rock salt, NOPR, one evaluation with the elastic constants):
#   main b8dfec9 on a quiet machine: 1728 ions 5.59 s wall and 481.0 MB peak on one thread,
#   2.34 s on eight (2.39x); 4096 ions 47.96 s, 2535.5 MB (bound 2468.3).
#   With the elastic constants read off the minimiser's Cholesky factor, the matrices in 2 MB
#   pages and the free ions' translation block assembled on every thread, both binaries run
#   side by side on a machine at load 24-28 (8 cores; three interleaved rounds, medians of
#   user + system CPU): 1728 ions one thread 9.36 s before, 5.91 s after; eight threads
#   10.89 s before, 6.04 s after; 469 MB peak on one thread (bound 481.0), 490 MB on eight.
#   4096 ions one thread: 90.8 s CPU before (load 24-31), 62.7 and 53.1 s after (load 23-25),
#   2534.6 MB (2558.6 on eight). Wall-time ratios at that load mean nothing (a one-thread run
#   took 3-4 times its CPU time in wall time). Every report equal to the last digit across
#   binaries and thread counts.
#   The same, with charges and short-range terms in one pass, on a quieter machine (load 4-8,
#   two interleaved rounds): 1728 ions 3.10 and 2.65 s wall on one thread, 1.06 and 1.10 s on
#   eight (2.9x and 2.4x), 483 MB peak (504 on eight); 4096 ions 28.1 and 27.0 s CPU on one
#   thread, 6.9 and 7.3 s wall on eight, 2536 MB peak (2559 on eight; bound 2468.3).
#   With small loops and BLAS calls kept on the calling thread and the symmetry check taken tile by
#   tile, before (b) and after (a) side by side at load 13-16 (three interleaved rounds, passive
#   wait policy; wall / user CPU s): 1728 ions one thread b 4.52 / 3.37, a 3.74 / 3.26; eight
#   threads b 3.93 / 3.81, a 3.27 / 3.47 (at that load the eight threads ran one after another,
#   CPU about equal to wall: no ratio can be read off). 4096 ions one thread at load 29-32: 50.7 s
#   CPU (39.8 user, 10.9 system), 176.9 s wall, 2535 MB peak (bound 2468.3: not met).
#   With one matrix for the site and molecular second derivatives of a crystal of free ions (the
#   molecular matrix serves as the site matrix; the site-strain entries, which the molecular
#   translation-strain entries replace, are not written), the real-space translation-strain
#   entries written down their columns only, the pair blocks mirrored on every thread, the
#   reciprocal vectors summed in runs on the threads, the finiteness check on the threads and
#   one pass less over the matrix before its Cholesky factor (load 18-28 throughout, reports
#   identical to the last digit before and after and across thread counts):
#   4096 ions one thread 46.1 s CPU and 2478 MB peak before, 36.6-37.5 s and 1297-1328 MB after
#   (bound 2468.3: met); eight threads 1408 MB. 1728 ions 474 MB before, 264-270 MB after
#   (bound 481.0); one-thread CPU (user + system, three interleaved rounds) 4.09 s median
#   before, 3.71 s after. Wall-time ratios could not be read at that load (a one-thread run
#   took three times its CPU time in wall time); the serial remainder from perf on eight
#   threads instead (CPU of the main thread less the mean of the seven others, three
#   interleaved rounds, medians): 1226 ms before, 759 ms after; the main thread's CPU, a floor
#   of the wall time, 1765 ms before, 1322 ms after. The serial items left: the general
#   real-space batch route (persct and molsct per batch, the pair-list build), the symmetry
#   check before the Cholesky factor (shared/, serial), the report.
#   With the pair batches' buffers, the candidate list and the real-space energies in the
#   evaluation's workspace and the batch procedure's species pairs at derivative order 0 and 1
#   shared out over the threads, before (b) and after (a) side by side at load 19-23 (two
#   interleaved rounds, passive wait policy; wall / user + system CPU s): one evaluation with the
#   elastic constants, 1728 ions, one thread b 21.4 / 6.8 and 9.4 / 3.5, a 12.2 / 3.8 and
#   10.7 / 4.2; eight threads b 8.6 / 5.5 and 7.1 / 4.3, a 8.3 / 4.5 and 6.5 / 5.5; the
#   1728-ion relaxation (MAXI 10), one thread b 43.4 / 11.8 and 14.2 / 11.3, a 39.4 / 11.2 and
#   33.1 / 12.1; eight threads b 25.3 / 14.0 and 14.1 / 12.2, a 18.8 / 10.9 and 22.9 / 12.7.
#   Equal within the noise of that load: rock salt's species pairs go by the charge route at
#   order 1, and the second-derivative batches are still sent from one thread. Printed energies
#   the same in every run.
#   The same binary (main at ff23bf3) on a quiet machine (load 1.2-2.7), passive wait policy:
#   one evaluation with the elastic constants, 1728 ions, ten interleaved pairs of runs (three
#   from this script's "large" rounds, seven more of the same input), wall s one thread / eight:
#   3.51/0.94 3.37/1.06 2.74/1.10 2.63/0.93 3.18/1.02 3.05/0.93 3.27/1.00 3.17/0.98 3.32/0.98
#   2.77/0.91: median ratio 3.2 (2.5-3.7), 271 MB peak on one thread and 305 MB on eight
#   (bound 481.0). 4096 ions 25.9-27.6 s on one thread, 5.8-6.2 s on eight (4.5x), 1328 MB peak
#   on one thread and 1386-1388 on eight (bound 2468.3). Printed energies equal across thread
#   counts, last digit.
set -e
cd "$(dirname "$0")/../.."
kalmort=${KALMORT:-$(pwd)/build/rel/minimiser/kalmort}
out=$(pwd)/build/large_crystals
mkdir -p "$out"

# Directives of rock salt in N x N x N conventional cubes (edge 5.64 Å, the lattice unit) with
# every edge stretched by the factor S, Buckingham repulsion, then a VARNO stage of MAXI cycles.
rock_salt() {
  awk -v n="$1" -v s="$2" -v maxi="$3" 'BEGIN {
    print "CUTO 5.64 2.0\nLATT"
    printf " %.6f 0.0 0.0\n 0.0 %.6f 0.0\n 0.0 0.0 %.6f\nBASI\n", n * s, n * s, n * s
    split("0 0 0.5 0.5", fx, " "); split("0 0.5 0 0.5", fy, " "); split("0 0.5 0.5 0", fz, " ")
    for (sp = 0; sp < 2; ++sp) {
      first = 1
      for (i = 0; i < n; ++i) for (j = 0; j < n; ++j) for (k = 0; k < n; ++k) for (p = 1; p <= 4; ++p) {
        printf "%s%.6f %.6f %.6f\n", (sp == 0 ? "NA_core         " : "CL_core         "),
          (i + fx[p] + 0.5 * sp) * s, (j + fy[p]) * s, (k + fz[p]) * s
        print (first ? (sp == 0 ? "LEVEL 0\n 1.0" : "LEVEL 0\n-1.0") : "DUPL")
        first = 0
      }
    }
    printf "ENDS\nZVAL %d\nPOTE\nSPEC\nNA 0.0 22.99\nCL 0.0 35.453\nENDS\n", 4 * n * n * n
    print "BUCK NA_c CL_c\n 1254.0 0.3078 0.0 11.28\nENDS\nBUCK CL_c CL_c\n 3488.0 0.3078 40.0 11.28\nENDS\nENDS"
    printf "STAR VARN\nCONP\nNOPR\nMAXI %d\nSTAR\nSTOP\n", maxi
  }'
}

# Runs one case: NAME, N, strain factor, MAXI, thread count ("default": OMP_NUM_THREADS unset).
run_case() {
  echo "$1" | grep -Eq "${CASES:-.}" || return 0
  dir="$out/$1/threads_$5"
  rm -rf "$dir"
  mkdir -p "$dir"
  rock_salt "$2" "$3" "$4" > "$dir/input.dmain"
  if [ "$5" = default ]; then threads="-u OMP_NUM_THREADS"; else threads="OMP_NUM_THREADS=$5"; fi
  status=0
  # shellcheck disable=SC2086
  (cd "$dir" && env $threads OMP_WAIT_POLICY="${OMP_WAIT_POLICY:-passive}" \
    /usr/bin/time -f "%e %U %S %M" -o time.txt "$kalmort" < input.dmain > report.txt) || status=$?
  note=""
  if [ "$status" -eq 1 ] && grep -q "written as asterisks to fort.15" "$dir/report.txt" &&
     [ "$(grep -c "ERROR" "$dir/report.txt")" -eq 2 ]; then
    note="fort.15 I3 field overflow only (known)"
  elif [ "$status" -ne 0 ]; then
    note="FAILED"
  fi
  ions=$((8 * $2 * $2 * $2))
  # The last line of time.txt (a failed command adds a line before it).
  tail -n 1 "$dir/time.txt" | awk -v name="$1" -v ions="$ions" -v status="$status" -v threads="$5" -v note="$note" '{
    order = 3 * ions + 6
    bound = (2 * order * order * 8 + 50e6) / 1e6
    printf "%-24s %6d %7s %6d %9.2f %9.2f %10.1f %10.1f  %s\n", name, ions, threads, status, $1, $2 + $3,
      $4 * 1024 / 1e6, bound, note }' | tee -a "$out/times.txt"
}

# The printed energies of one case must not depend on the thread count.
compare_energies() {
  echo "$1" | grep -Eq "${CASES:-.}" || return 0
  first=""
  for t in ${THREADS:-1}; do
    grep -i "energy" "$out/$1/threads_$t/report.txt" | grep -v "Energy calculation\.\.\." > "$out/$1/threads_$t/energies.txt"
    if [ -z "$first" ]; then
      first=$t
    elif ! cmp -s "$out/$1/threads_$first/energies.txt" "$out/$1/threads_$t/energies.txt"; then
      echo "$1: printed energies DIFFER between $first and $t threads"
      return
    fi
  done
  echo "$1: printed energies the same for threads ${THREADS:-1}"
}

run_cases() {
  for t in ${THREADS:-1}; do
    case ${1:-all} in
      all)
        run_case elastic_512 4 1.0 0 "$t"
        run_case relax_1728_strained 6 1.02 10 "$t"
        ;;
      large)
        run_case elastic_1728 6 1.0 0 "$t"
        run_case elastic_4096 8 1.0 0 "$t"
        ;;
    esac
  done
}

echo "BLAS: $(ldd "$kalmort" | grep -E 'blas|lapack' | sed 's/ (0x[0-9a-f]*)//' | tr -s ' \t\n' ' ')"
. bench/busy_loops.sh
start_busy "${BUSY:-0}"
: > "$out/times.txt"
printf '%-24s %6s %7s %6s %9s %9s %10s %10s  %s\n' case ions threads exit 'wall s' 'CPU s' 'peak MB' 'bound MB' note
round=1
while [ "$round" -le "${ROUNDS:-1}" ]; do
  echo "round $round, load:$(uptime | sed 's/.*load average://')"
  run_cases "${1:-all}"
  round=$((round + 1))
done
case ${1:-all} in
  all) names="elastic_512 relax_1728_strained" ;;
  large) names="elastic_1728 elastic_4096" ;;
esac
echo "after the rounds, load:$(uptime | sed 's/.*load average://')"
stop_busy

# Medians over the rounds of each case and thread count, and the ratios to one thread.
echo "medians over ${ROUNDS:-1} round(s):"
printf '%-24s %7s %9s %9s %10s %9s\n' case threads 'wall s' 'CPU s' 'wall / 1' speed-up
awk '
  function median(list,    n, v, i, j, t) {
    n = split(list, v, " ")
    for (i = 2; i <= n; ++i) for (j = i; j > 1 && v[j] + 0 < v[j - 1] + 0; --j) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
    return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
  }
  { key = $1 " " $3; if (!(key in wall)) order[++n] = key; wall[key] = wall[key] " " $5; cpu[key] = cpu[key] " " $6 }
  END {
    for (i = 1; i <= n; ++i) {
      split(order[i], k, " ")
      w = median(wall[order[i]]); ratio = "-"; speedup = "-"
      if ((k[1] " 1") in wall) {
        w1 = median(wall[k[1] " 1"])
        if (w1 > 0 && w > 0) { ratio = sprintf("%.2f", w / w1); speedup = sprintf("%.2f", w1 / w) }
      }
      printf "%-24s %7s %9.2f %9.2f %10s %9s\n", k[1], k[2], w, median(cpu[order[i]]), ratio, speedup
    }
  }' "$out/times.txt"
for name in $names; do compare_energies "$name"; done
