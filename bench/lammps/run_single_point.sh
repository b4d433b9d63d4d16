#!/bin/sh
# Whole-program single point of rock salt (charges +-1, a = 5.64 A, the Ewald sum alone): KALMORT
# (STAR VARN, ENGO 1, MAXI 0, NOPR, CONP: energy, forces and strain derivatives) against LAMMPS
# given KALMORT's Ewald parameters (its printed eta, direct and reciprocal cut-offs), each a
# whole process on one core, set-up included, run side by side in interleaved rounds. A manual
# benchmark: never run in CI.
#
#   bench/lammps/run_single_point.sh     (ROUNDS=n, default 5; SIZES="6 8" cubes per edge;
#                                         STEPS=n LAMMPS steps of the per-step timing, default 100;
#                                         KALMORT=path, default build/release)
#
# What is timed (user + system CPU seconds of the whole process, /usr/bin/time):
#   KALMORT  the single point.
#   LAMMPS   point: `run 0` (neighbour list, Ewald set-up, one evaluation with energy and
#            virial); step: (CPU of `run STEPS` - CPU of `run 0`) / STEPS, a repeated evaluation
#            with the neighbour list kept (the perfect lattice: nothing moves).
# The single points are taken for the supercell less the same for one cube (8 ions), so that each
# program's start-up (LAMMPS loads MPI and its styles, about 0.5 s) is left out; the step needs no
# such subtraction (a one-cube step costs microseconds). The timer counts hundredths of a second:
# take enough steps that the difference of the two LAMMPS runs is seconds. Prints every round, then the medians
# over the rounds of KALMORT / LAMMPS point and KALMORT / LAMMPS step, and the peak resident
# memory of each program. LAMMPS is Debian's lmp.
set -e
cd "$(dirname "$0")/../.."
root=$(pwd)
kalmort=${KALMORT:-$root/build/release/minimiser/kalmort}
out=$root/build/bench/single_point
rm -rf "$out"
mkdir -p "$out"
export OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1

. bench/lammps/rock_salt_single_point.sh

cat >"$out/single_point.in" <<'EOF'
include         ${dir}/rocksalt_crystal.lmp
pair_style      coul/long ${rc}
pair_coeff      * *
kspace_style    ewald 1.0e-6
kspace_modify   gewald ${eta} kmax/ewald ${kmax} ${kmax} ${kmax}
neighbor        2.0 bin
neigh_modify    one 20000 page 400000
velocity        all set 0.0 0.0 0.0
fix             1 all nve
thermo_style    custom step pe press
run             ${steps}
EOF

# One KALMORT run of N cubes: prints "cpu_s peak_MB".
kalmort_run() {
  dir="$out/kalmort_$1"
  mkdir -p "$dir"
  [ -f "$dir/input.dmain" ] || rock_salt_single_point "$1" >"$dir/input.dmain"
  (cd "$dir" && /usr/bin/time -f "%U %S %M" -o time.txt "$kalmort" <input.dmain >report.txt)
  tail -n 1 "$dir/time.txt" | awk '{ printf "%.2f %.1f", $1 + $2, $3 / 1000 }'
}

# LAMMPS's parameters from KALMORT's report of N cubes: eta (1/A), rc (A), kmax.
parameters() {
  awk -v n="$1" '/Cut off value for direct lattice sum/ { rc = $(NF - 2) * 5.64 }
    /Cut off value for reciprocal lattice sum/ { rk = $(NF - 3) }
    /^Eta parameter for division/ { eta = $NF / 5.64 }
    END { printf "%.9f %.9f %d", eta, rc, rk * n }' "$out/kalmort_$1/report.txt"
}

# One LAMMPS run of N cubes and STEPS steps: prints "cpu_s peak_MB".
lammps_run() {
  set -- "$1" "$2" $(parameters "$1")
  /usr/bin/time -f "%U %S %M" -o "$out/lammps.time" lmp -nocite -log none -screen "$out/lammps_$1_$2.log" \
    -var dir "$root/bench/lammps" -var n "$1" -var eta "$3" -var rc "$4" -var kmax "$5" -var steps "$2" \
    -in "$out/single_point.in" >/dev/null 2>&1
  tail -n 1 "$out/lammps.time" | awk '{ printf "%.2f %.1f", $1 + $2, $3 / 1000 }'
}

steps=${STEPS:-100}
printf '%5s %6s | %8s %8s | %8s %8s %8s | %s\n' round ions 'K CPU' 'K MB' 'L run0' "L run$steps" 'L MB' load
: >"$out/rounds.txt"
r=1
while [ "$r" -le "${ROUNDS:-5}" ]; do
  load=$(cut -d ' ' -f 1 /proc/loadavg)
  for n in 1 ${SIZES:-6 8}; do
    set -- $(kalmort_run "$n") $(lammps_run "$n" 0) $(lammps_run "$n" "$steps")
    printf '%5d %6d | %8.2f %8.1f | %8.2f %8.2f %8.1f | %s\n' "$r" $((8 * n * n * n)) "$1" "$2" "$3" "$5" "$4" "$load"
    echo "$r $n $1 $3 $5 $2 $4" >>"$out/rounds.txt"
  done
  r=$((r + 1))
done

# Per round: the supercell less one cube, the ratios; then their medians.
awk -v steps="$steps" '
  function median(a, n,   i, j, t) {
    for (i = 1; i <= n; ++i) for (j = i + 1; j <= n; ++j) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2 }
  { k[$1, $2] = $3; p[$1, $2] = $4; s[$1, $2] = $5; km[$2] = $6; lm[$2] = $7; if ($2 != 1) size[$2] = 1; if ($1 > rounds) rounds = $1 }
  END {
    printf "\nmedians over %d rounds, each less one cube: KALMORT / LAMMPS single point, KALMORT / LAMMPS step\n", rounds
    for (n in size) {
      for (r = 1; r <= rounds; ++r) {
        a[r] = (k[r, n] - k[r, 1]) / (p[r, n] - p[r, 1])
        b[r] = (k[r, n] - k[r, 1]) / ((s[r, n] - p[r, n]) / steps)
      }
      printf "  %6d ions: %.2f  %.2f   (peak MB, whole process: KALMORT %.1f, LAMMPS %.1f)\n", 8 * n * n * n,
        median(a, rounds), median(b, rounds), km[n], lm[n]
    }
  }' "$out/rounds.txt"
