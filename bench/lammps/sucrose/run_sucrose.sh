#!/bin/sh
# KALMORT against LAMMPS on a 4320-site sucrose supercell (4 x 4 x 3 cells of examples/sucrose:
# 96 molecules of 45 atoms, charges and exp-6 terms between molecules): one evaluation of
# energy and first derivatives as a whole single-point run of each program, one core each,
# run side by side in interleaved rounds. A manual benchmark: never run in CI.
#
#   bench/lammps/sucrose/run_sucrose.sh     (ROUNDS=n, default 5; STEPS=n LAMMPS steps of the
#                                            per-step timing, default 5; KALMORT=path and
#                                            VESTROMAL=path, default the release build build/rel)
#
# The crystal: VESTROMAL writes the directive file of examples/sucrose as a user runs it (batch
# answers fort.22); make_supercell.py turns it into the supercell for both programs (see there:
# no taper, one Cartesian frame, every intramolecular pair a LAMMPS bond whose exp-6 term is off
# and whose charge term is on, as KALMORT's NFXP molecules have it), and the same for one cell
# (90 sites), whose runs are subtracted to leave out each program's fixed costs.
#
# The same work in both: KALMORT's Ewald parameters (its printed eta, real-space cut-off and
# reciprocal cut-off) given to LAMMPS (`kspace_style ewald`, `kspace_modify gewald`, `kmax/ewald`
# the integer part of KALMORT's reciprocal limit along each box edge, so LAMMPS keeps slightly
# fewer vectors), `buck/coul/long` at KALMORT's two cut-offs, exact erfc (`pair_modify table 0`).
#
# What is timed, per program and size (CPU seconds of one core):
#   KALMORT  eval   the report's total run time less its set-up time (the first and only
#                   evaluation, with every table it builds on first use, and the end-of-run
#                   report); setup: the report's set-up time.
#   LAMMPS   point  a single-point run (read_data, then run 0) as a whole process (user + system
#                   CPU) less its read_data time: neighbour list, Ewald set-up and one evaluation.
#            step   the CPU time per step of a run of STEPS steps at the same geometry (no
#                   integrator, the neighbour list kept): a repeated evaluation (the loop's
#                   wall time times LAMMPS's own "% CPU use").
# Each is taken for the supercell less the same for one cell; the medians over the rounds and
# the ratios KALMORT eval / LAMMPS point and KALMORT eval / LAMMPS step are printed, with the
# peak resident memory of each whole run. The energies of the first round are compared.
#
# KALMORT's report of the supercell once held asterisks in the "Dipole per unit cell" line (the
# cell's dipole, about 116 e A, did not fit its F10.7 field) and that run ended with exit status 1
# after a complete report; the field now widens and the run ends with status 0. The script still
# accepts that one kind of error (for older binaries) and no other.
set -e
cd "$(dirname "$0")/../../.."
root=$(pwd)
. scripts/install_tools.sh
install_tools cmake g++ liblapack-dev libopenblas-dev libopenblas-openmp-dev libopenblas-serial-dev lammps python3 time

if [ -z "${KALMORT:-}" ] || [ -z "${VESTROMAL:-}" ]; then
  cmake -S . -B build/rel -DCMAKE_BUILD_TYPE=Release -DKALMORT_BUILD_TESTS=OFF >/dev/null
  cmake --build build/rel -j 3 --target kalmort vestromal >/dev/null
fi
kalmort=${KALMORT:-$root/build/rel/minimiser/kalmort}
vestromal=${VESTROMAL:-$root/build/rel/preprocessor/vestromal}
rounds=${ROUNDS:-5}
steps=${STEPS:-5}
out=$root/build/bench/sucrose_comparison
here=$root/bench/lammps/sucrose
rm -rf "$out"
mkdir -p "$out/example"
export OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1

# The directive file of the example, as VESTROMAL writes it, and the two crystals.
cp -R examples/sucrose/. "$out/example"
(cd "$out/example" && echo x | "$vestromal" >/dev/null)
python3 "$here/make_supercell.py" "$out/example/sucrose_p1.dmain" "$out/cell" 1 1 1 0
python3 "$here/make_supercell.py" "$out/example/sucrose_p1.dmain" "$out/super" 4 4 3 1

# KALMORT on crystal NAME (cell or super) in $out/NAME.kalmort/ (its files), report in
# $out/NAME.kalmort.out; prints
# "setup eval peak_MB". Exit status 1 is accepted when the report's only error is a number
# written as asterisks.
kalmort_run() {
  report="$out/$1.kalmort.out"
  status=0
  mkdir -p "$out/$1.kalmort"
  (cd "$out/$1.kalmort" && /usr/bin/time -f '%M' -o "$out/$1.kalmort.time" "$kalmort" <"$out/$1.dmain" >"$report") ||
    status=$?
  if [ "$status" -ne 0 ]; then
    others=$(grep -c '^ *ERROR' "$report" || true)
    stars=$(grep -c 'ERROR - a number too large for its field' "$report" || true)
    if [ "$status" -ne 1 ] || [ "$others" -ne $((stars + 1)) ]; then
      echo "run_sucrose.sh: KALMORT failed on $1 (status $status); see $report" >&2
      exit 1
    fi
  fi
  awk -v peak="$(tail -n 1 "$out/$1.kalmort.time")" '
    /^Time to set things up/ { setup = $NF }
    /^Total run time/ { total = $NF }
    END { printf "%.4f %.4f %.1f", setup, total - setup, peak / 1000 }' "$report"
}

# KALMORT's Ewald parameters from a report: eta (1/lattice unit), real-space cut-off (lattice
# units), reciprocal cut-off (reciprocal lattice units), the lattice unit and the
# repulsion-dispersion cut-off (A).
kalmort_parameters() {
  awk '/^Eta parameter for division/ { eta = $NF }
       /Cut off value for direct lattice sum/ { rc = $(NF - 2) }
       /Cut off value for reciprocal lattice sum/ { rk = $(NF - 3) }
       END { printf "%s %s %s", eta, rc, rk }' "$out/$1.kalmort.out"
  awk '/^CUTO/ { printf " %s %.9f", $2, $2 * $3 }' "$out/$1.dmain"
}

# LAMMPS's variables for crystal NAME from KALMORT's parameters: eta (1/A), rc (A), rlj (A),
# kx ky kz (the reciprocal limit along each box edge, rounded down).
lammps_variables() {
  set -- $(kalmort_parameters "$1") "$1"
  awk -v eta="$1" -v rc="$2" -v rk="$3" -v unit="$4" -v rlj="$5" -v name="$6" '
    / xlo xhi/ { lx = $2 } / ylo yhi/ { ly = $2 } / zlo zhi/ { lz = $2 }
    END {
      printf "-var data %s.data -var pair %s.pair -var eta %.9f -var rc %.9f -var rlj %s", name, name, eta / unit, rc * unit, rlj
      printf " -var kx %d -var ky %d -var kz %d", rk * lx / unit, rk * ly / unit, rk * lz / unit
    }' "$out/$6.data"
}

# LAMMPS on crystal NAME for N steps, log $out/NAME.lammps.N.log; prints "point step peak_MB":
# the whole process's CPU less read_data's, the loop's CPU time per step (0 for N = 0), the peak.
lammps_run() {
  log="$out/$1.lammps.$2.log"
  (cd "$out" && /usr/bin/time -f '%U %S %M' -o "$log.time" lmp -nocite -log none -screen "$log" \
    $(eval echo "\$vars_$1") -var steps "$2" -in "$here/sucrose.in")
  set -- $(tail -n 1 "$log.time")
  awk -v cpu="$(echo "$1 $2" | awk '{ print $1 + $2 }')" -v peak="$3" '
    /read_data CPU =/ { read = $(NF - 1) }
    /^Loop time of/ { step = ($9 > 0 ? $4 / $9 : 0) }
    /% CPU use with/ { step *= $1 / 100 }
    END { printf "%.4f %.4f %.1f", cpu - read, step, peak / 1000 }' "$log"
}

# Parameters from a first KALMORT run of each crystal.
for name in cell super; do
  kalmort_run "$name" >/dev/null
  eval "vars_$name='$(lammps_variables "$name")'"
done
printf '\nKALMORT Ewald parameters given to LAMMPS (supercell): %s\n' "$vars_super"

printf '\n%5s %8s | %8s %8s %8s | %8s %8s %8s %8s | %s\n' round crystal 'K setup' 'K eval' 'K MB' \
  'L point' 'L step' 'L MB' 'L stepMB' load
: >"$out/rounds.txt"
r=1
while [ "$r" -le "$rounds" ]; do
  load=$(awk '{ print $1 }' /proc/loadavg)
  for name in super cell; do
    k=$(kalmort_run "$name")
    p=$(lammps_run "$name" 0)
    s=$(lammps_run "$name" "$steps")
    set -- $k $p $s
    printf '%5d %8s | %8.4f %8.4f %8.1f | %8.4f %8.4f %8.1f %8.1f | %s\n' "$r" "$name" "$1" "$2" "$3" "$4" "$8" "$6" "$9" "$load"
    echo "$r $name $1 $2 $3 $4 $8 $6" >>"$out/rounds.txt"
  done
  r=$((r + 1))
done

# Medians over the rounds of each column, the supercell less one cell, and the ratios.
awk '
  function median(a, n,   i, j, t) {
    for (i = 2; i <= n; ++i) { t = a[i]; for (j = i - 1; j >= 1 && a[j] > t; --j) a[j + 1] = a[j]; a[j + 1] = t }
    return n % 2 ? a[(n + 1) / 2] : 0.5 * (a[n / 2] + a[n / 2 + 1])
  }
  { n[$2]++; for (c = 3; c <= 8; ++c) v[$2, c, n[$2]] = $c }
  END {
    split("K_setup K_eval K_MB L_point L_step L_MB", label, " ")
    for (c = 3; c <= 8; ++c) {
      for (i = 1; i <= n["super"]; ++i) s[i] = v["super", c, i]; ms[c] = median(s, n["super"])
      for (i = 1; i <= n["cell"]; ++i) s[i] = v["cell", c, i]; mc[c] = median(s, n["cell"])
    }
    printf "\nmedians over %d rounds (CPU s, MB)       supercell   one cell   difference\n", n["super"]
    for (c = 3; c <= 8; ++c) printf "  %-36s %10.4f %10.4f %12.4f\n", label[c - 2], ms[c], mc[c], ms[c] - mc[c]
    ke = ms[4] - mc[4]
    printf "\nKALMORT evaluation / LAMMPS single point (both less one cell): %.3f\n", ke / (ms[6] - mc[6])
    printf "KALMORT evaluation / LAMMPS repeated step (both less one cell): %.3f\n", ke / (ms[7] - mc[7])
    printf "KALMORT set-up / KALMORT evaluation (supercell):                %.3f\n", ms[3] / ms[4]
  }' "$out/rounds.txt"

printf '\nk-vectors of LAMMPS (one of each +-k; KALMORT keeps those within its reciprocal cut-off):\n'
grep -h -A1 'KSpace vectors' "$out/super.lammps.0.log"

# The energies of the supercell: KALMORT's Ewald charge-charge sum (every pair, intramolecular
# too) and exp-6 sum (pairs of different molecules), LAMMPS's E_coul + E_long and E_vdwl.
printf '\nEnergies of the supercell (eV per cell), KALMORT / LAMMPS / relative difference\n'
awk '/Ewald summed charge-charge energy/ { split($0, w, "="); split(w[2], x, "["); printf "%.10g ", x[1] }
     /Total isotropic repulsion-dispersion/ { split($0, w, "="); split(w[2], x, "["); printf "%.10g ", x[1] }
     END { print "" }' \
  "$out/super.kalmort.out" >"$out/energies.txt"
awk '/^ *Step +PotEng/ { getline; printf "%.10f %.10f\n", $4 + $5, $3 }' "$out/super.lammps.0.log" >>"$out/energies.txt"
awk '{ kc = $1; kv = $2; getline; lc = $1; lv = $2
       printf "  charge-charge  %18.8f %18.8f %10.2e\n", kc, lc, (kc - lc) / lc
       printf "  exp-6          %18.8f %18.8f %10.2e\n", kv, lv, (kv - lv) / lv }' "$out/energies.txt"
