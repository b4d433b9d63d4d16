#!/bin/sh
# KALMORT against LAMMPS on the same work: one energy + gradient (+ virial) evaluation of the
# Ewald sum of rock-salt supercells of 216 and 1728 ions, each program on one core, run side by
# side in this one script. Prints the Ewald parameters KALMORT chose, both programs' times per
# evaluation and the ratios KALMORT / LAMMPS, against LAMMPS with KALMORT's parameters and
# against LAMMPS's own best settings for accuracy 1e-6. A manual benchmark: never run in CI.
#
#   bench/lammps/run_comparison.sh            (REPEATS=5 to take the best of five; default 3)
#
# KALMORT's side is bench/ewald_bench (ewald_rock_salt/3 and /6) in a release build under
# build/bench; LAMMPS is Debian's lmp. Logs are left in build/bench/lammps_comparison.
set -e
cd "$(dirname "$0")/../.."
root=$(pwd)
. scripts/install_tools.sh
install_tools cmake g++ liblapack-dev libopenblas-dev libopenblas-openmp-dev libopenblas-serial-dev libbenchmark-dev lammps

cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DKALMORT_BUILD_BENCH=ON -DKALMORT_BUILD_TESTS=OFF >/dev/null
cmake --build build/bench -j 3 --target ewald_bench >/dev/null

out=build/bench/lammps_comparison
mkdir -p "$out"
repeats=${REPEATS:-3}
# One core for both: no OpenMP or BLAS threads.
export OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1

# KALMORT: one evaluation timing of ewald_rock_salt/N (a fresh child process each), appended to
# the CSV report.
kalmort_run() {
  build/bench/bench/ewald_bench --benchmark_filter="ewald_rock_salt/$1/" --benchmark_format=csv \
    2>/dev/null >>"$out/kalmort.csv"
}

# Field FIELD of the repetition of ewald_rock_salt/N with the shortest wall time in the CSV
# report; with a third argument, the smallest value of FIELD over the repetitions instead.
kalmort_field() {
  awk -F, -v n="$1" -v want="$2" -v smallest="${3:-}" '
    NR == 1 { for (i = 1; i <= NF; ++i) { gsub(/"/, "", $i); col[$i] = i }; next }
    {
      name = $1; gsub(/"/, "", name)
      if (name != "ewald_rock_salt/" n "/iterations:1/manual_time" || $col["real_time"] == "") next
      key = smallest ? $col[want] : $col["real_time"]
      if (best == "" || key + 0 < best + 0) { best = key; value = $col[want] }
    }
    END { print value }' "$out/kalmort.csv"
}

# LAMMPS: wall and CPU milliseconds per step of INPUT run for STEPS steps with the given
# variables (the CPU time from LAMMPS's own "% CPU use" of the loop), the log kept as
# $out/LOG.log.
lammps_ms() {
  log=$1
  input=$2
  steps=$3
  shift 3
  lmp -nocite -log none -screen "$out/$log.log" -var dir "$root/bench/lammps" -var steps "$steps" "$@" \
    -in "$root/bench/lammps/$input"
  awk '/^Loop time of/ { wall = 1000 * $4 / $9 }
       /% CPU use with/ { cpu = wall * $1 / 100 }
       END { printf "%.4f %.4f", wall, cpu }' "$out/$log.log"
}

# The smaller of two times, each pair taken field by field ("wall cpu"); an empty first
# argument gives the second.
min() {
  awk -v a="$1" -v b="$2" 'BEGIN {
    if (a == "") { print b; exit }
    split(a, x, " "); split(b, y, " ")
    printf "%s %s", (y[1] + 0 < x[1] + 0 ? y[1] : x[1]), (y[2] + 0 < x[2] + 0 ? y[2] : x[2]) }'
}

# From a LAMMPS log: the kept k-vectors (one of each ±k) and the Madelung constant of the energy
# at step 0 (N ions, nearest-neighbour distance 2.82 Å, e²/4πε0 = 14.399645 eV·Å).
lammps_vectors() { awk '/KSpace vectors: actual/ { print $7 }' "$out/$1.log"; }
lammps_madelung() {
  awk -v ions="$2" '/^ *Step +PotEng/ { getline; printf "%.6f", -$2 / (ions / 2) * 2.82 / 14.399645 }' "$out/$1.log"
}

printf '\nKALMORT Ewald parameters at the default accuracy (ACCM 1e6) and the LAMMPS runs given them\n'
printf '%6s %12s %10s %10s %6s %16s %14s\n' ions 'eta (1/A)' 'rc (A)' '|m| max' kmax 'vectors K / L' 'Madelung K / L'
rm -f "$out/kalmort.csv"
for n in 3 6; do
  ions=$((8 * n * n * n))
  # KALMORT's parameters from a first timing run.
  kalmort_run "$n"
  eta=$(kalmort_field "$n" eta_per_A)
  rc=$(kalmort_field "$n" rc_A)
  radius=$(kalmort_field "$n" k_radius)
  # LAMMPS keeps the k = 2π m / L with |m| <= kmax (an integer); KALMORT those with |m| <= the
  # real radius, so LAMMPS sums over somewhat fewer vectors (counts below).
  kmax=$(awk -v r="$radius" 'BEGIN { printf "%d", r }')
  steps=$([ "$n" -eq 3 ] && echo 50 || echo 10)
  kspace=$([ "$n" -eq 3 ] && echo ewald || echo pppm)
  # The repetitions alternate between the programs, so that a change in the machine's load
  # reaches both alike; each keeps its best time.
  matched=""
  best=""
  r=0
  while [ "$r" -lt "$repeats" ]; do
    [ "$r" -eq 0 ] || kalmort_run "$n"
    matched=$(min "$matched" "$(lammps_ms "matched_$ions" rocksalt_matched.in "$steps" -var n "$n" -var eta "$eta" \
      -var rc "$rc" -var kmax "$kmax")")
    best=$(min "$best" "$(lammps_ms "best_$ions" rocksalt_best.in "$((2 * steps))" -var n "$n" -var kspace "$kspace")")
    r=$((r + 1))
  done
  kms="$(kalmort_field "$n" real_time) $(kalmort_field "$n" ms_cpu smallest)"
  printf '%6d %12.6f %10.4f %10.4f %6d %8s / %-5s %7.5f / %-7s\n' "$ions" "$eta" "$rc" "$radius" "$kmax" \
    "$(kalmort_field "$n" vectors)" "$(lammps_vectors "matched_$ions")" "$(kalmort_field "$n" madelung)" \
    "$(lammps_madelung "matched_$ions" "$ions")"
  eval "k_$n='$kms' m_$n='$matched' b_$n='$best' s_$n=$kspace"
done

for clock in wall CPU; do
  printf '\n%s time per energy + gradient + virial evaluation, ms (best of %s), and KALMORT / LAMMPS\n' \
    "$clock" "$repeats"
  printf '%6s %10s %16s %8s %22s %8s\n' ions KALMORT 'LAMMPS same' ratio 'LAMMPS best (style)' ratio
  for n in 3 6; do
    eval "k=\$k_$n m=\$m_$n b=\$b_$n s=\$s_$n"
    f=$([ "$clock" = wall ] && echo 1 || echo 2)
    awk -v ions=$((8 * n * n * n)) -v k="$k" -v m="$m" -v b="$b" -v s="$s" -v f="$f" 'BEGIN {
      split(k, kk, " "); split(m, mm, " "); split(b, bb, " ")
      printf "%6d %10.3f %16.3f %8.2f %14.3f (%s) %8.2f\n", ions, kk[f], mm[f], kk[f] / mm[f], bb[f], s, kk[f] / bb[f] }'
  done
done
