#!/bin/bash
# The program's rules on threads, measured on the whole program as a user runs it (start and
# report included), with the thread settings interleaved within each round and the medians
# over the rounds compared:
#   - speed-up: on an idle machine, eight threads at least 3x faster (wall) than one on one
#     evaluation of 1728 ions of rock salt with the elastic constants, and at least 4x on 4096
#     ions, where most of the time goes to dense products and factorisations: a BLAS that does
#     not share the program's threads fails it;
#   - a busy machine: with twice as many busy loops of one thread as cores (16 on 8 cores) the
#     default thread count (OMP_NUM_THREADS unset) at most 1.2x the wall time of
#     OMP_NUM_THREADS=1, on the 1728-ion run and on the sucrose example.
# The printed energies must not depend on the thread count (checked by the scripts it runs).
# A manual benchmark: never run in CI; it takes minutes (the busy runs wait for the busy loops).
#
#   bench/thread_rules.sh     (KALMORT, VESTROMAL: the programs, default build/release;
#                             ROUNDS=n rounds of each measurement, default 5;
#                             BUSY=n busy loops, default twice the number of cores;
#                             RULES="speedup busy": the measurements to make, default both)
#
# Prints the BLAS library the program loads, the load average before and after each
# measurement, the tables of the scripts it runs (bench/large_crystals, bench/examples_threads)
# and a verdict per rule. A speed-up is only meaningful on an idle machine: note the load.
#
# Figures: see the end of this file.
set -e
cd "$(dirname "$0")/.."
root=$(pwd)
export KALMORT=${KALMORT:-$root/build/release/minimiser/kalmort}
export VESTROMAL=${VESTROMAL:-$root/build/release/preprocessor/vestromal}
rounds=${ROUNDS:-5}
busy=${BUSY:-$((2 * $(nproc)))}
out=$root/build/thread_rules
mkdir -p "$out"

load() { uptime | sed 's/.*load average: *//'; }
echo "kalmort: $KALMORT"
echo "BLAS: $(ldd "$KALMORT" | grep -E 'blas|lapack' | sed 's/ (0x[0-9a-f]*)//' | tr -s ' \t\n' ' ')"
echo "cores: $(nproc), load before: $(load)"

# VERDICT NAME VALUE OP LIMIT: prints whether VALUE OP LIMIT holds (OP ">=" or "<=").
verdict() {
  awk -v name="$1" -v v="$2" -v op="$3" -v limit="$4" 'BEGIN {
    if (v == "" || v == "-") { printf "%-52s not measured\n", name; exit }
    met = (op == ">=") ? (v + 0 >= limit + 0) : (v + 0 <= limit + 0)
    printf "%-52s %6.2f (rule %s %s): %s\n", name, v, op, limit, met ? "met" : "NOT MET"
  }'
}

verdicts=()
for rule in ${RULES:-speedup busy}; do
  case $rule in
    speedup)
      echo "== speed-up, 1 and 8 threads, $rounds rounds"
      THREADS="1 8" ROUNDS=$rounds BUSY=0 bench/large_crystals/run_large_crystals.sh large | tee "$out/speedup.txt"
      echo "load after: $(load)"
      # The medians table: case threads wall CPU wall/1 speed-up.
      for c in "elastic_1728 3" "elastic_4096 4"; do
        set -- $c
        s=$(awk -v c="$1" '/^medians/ { m = 1 } m && $1 == c && $2 == 8 { print $6 }' "$out/speedup.txt")
        verdicts+=("$(verdict "speed-up 8 threads / 1, $1" "$s" ">=" "$2")")
      done
      ;;
    busy)
      echo "== $busy busy loops, default threads and 1 thread, $rounds rounds"
      THREADS="1 default" ROUNDS=$rounds BUSY=$busy CASES='^elastic_1728$' \
        bench/large_crystals/run_large_crystals.sh large | tee "$out/busy_rock_salt.txt"
      r=$(awk '/^medians/ { m = 1 } m && $1 == "elastic_1728" && $2 == "default" { print $5 }' "$out/busy_rock_salt.txt")
      verdicts+=("$(verdict "busy machine, wall default / 1 thread, elastic_1728" "$r" "<=" 1.2)")
      ROUNDS=$rounds BUSY=$busy CASES='^sucrose$' bench/examples_threads/run_examples_threads.sh "$KALMORT" |
        tee "$out/busy_sucrose.txt"
      r=$(awk '$1 == "sucrose" && $3 == "default" { print $6 }' "$out/busy_sucrose.txt")
      verdicts+=("$(verdict "busy machine, wall default / 1 thread, sucrose" "$r" "<=" 1.2)")
      echo "load after: $(load)"
      ;;
    *) echo "unknown rule $rule (speedup, busy)"; exit 1 ;;
  esac
done
echo "== rules (load now: $(load))"
printf '%s\n' "${verdicts[@]}"

# Figures:
#   Release build linking OpenBLAS's OpenMP build by its own directory (Debian 12, 8 cores),
#   five rounds, on a machine loaded by other builds (load 7-15 during the speed-up rounds,
#   12-22 during the busy ones besides the busy loops): speed-up 8 threads / 1 (median wall)
#   1.56 at 1728 ions (3.24 s -> 2.08 s) and 2.05 at 4096 (30.8 s -> 15.1 s), neither rule
#   measurable at that load (the eight threads shared the cores with the other work while the
#   one-thread run kept a core: its wall equal to its CPU); an earlier round at load 18-20: 2.73
#   and 3.24. Busy machine, 16 loops: default / 1 thread 0.90 on the 1728-ion run (17.2 s one
#   thread), 0.92 on sucrose (3.62 s): both met. Energies the same at every thread count.
#   The same binary on eight threads with the POSIX-threads build put first on the library path
#   (LD_LIBRARY_PATH, as the alternatives link resolved before), three interleaved rounds at
#   load 10-14, median wall: 1728 ions 2.06 s against 1.13 s with the OpenMP build; 4096 ions
#   18.3 s against 11.3 s.
#   On the same machine once idle (load 1.6-2.2), RULES=speedup ROUNDS=3: 1728 ions 2.62 s on one
#   thread, 0.81 s on eight (3.23x, rule >= 3 met); 4096 ions 25.40 s and 4.91 s (5.17x, rule
#   >= 4 met); printed energies the same.
