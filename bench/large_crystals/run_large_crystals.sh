#!/bin/sh
# Rock-salt supercells of free ions run by the program as a user runs it: a 512-ion stage of one
# evaluation with the elastic constants from the analytic second derivatives (NOPR: without it
# the stage differentiates 5 (3N + 6) gradients numerically, minutes at this size), and a
# 1728-ion constant-pressure relaxation (MAXI 10, NOPR) from a cell strained by 2 %. Prints the
# exit status, wall and CPU seconds and the peak resident memory of each, against the bound of
# two (3N + 6)-square matrices of doubles and 50 MB. A manual benchmark: never run in CI.
#
#   bench/large_crystals/run_large_crystals.sh [large]    (KALMORT=path/to/kalmort, default build/rel;
#                                                         THREADS=n threads, default 1)
#
# With the word "large": one evaluation with the elastic constants at 1728 and at 4096 ions
# instead (about 2.5 GB of memory and minutes of CPU at 4096).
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

# Runs one case: NAME, N, strain factor, MAXI.
run_case() {
  dir="$out/$1"
  rm -rf "$dir"
  mkdir -p "$dir"
  rock_salt "$2" "$3" "$4" > "$dir/input.dmain"
  status=0
  (cd "$dir" && OMP_NUM_THREADS=${THREADS:-1} /usr/bin/time -f "%e %U %S %M" -o time.txt "$kalmort" < input.dmain > report.txt) ||
    status=$?
  ions=$((8 * $2 * $2 * $2))
  awk -v name="$1" -v ions="$ions" -v status="$status" '{
    order = 3 * ions + 6
    bound = (2 * order * order * 8 + 50e6) / 1e6
    printf "%-24s %6d %6d %9.2f %9.2f %10.1f %10.1f\n", name, ions, status, $1, $2 + $3, $4 * 1024 / 1e6, bound }' \
    "$dir/time.txt"
}

printf '%-24s %6s %6s %9s %9s %10s %10s\n' case ions exit 'wall s' 'CPU s' 'peak MB' 'bound MB'
case ${1:-all} in
  all)
    run_case elastic_512 4 1.0 0
    run_case relax_1728_strained 6 1.02 10
    ;;
  large)
    run_case elastic_1728 6 1.0 0
    run_case elastic_4096 8 1.0 0
    ;;
esac
