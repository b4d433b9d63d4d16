# KALMORT's directives for rock salt in N x N x N conventional cubes (charges +-1, the cube edge
# 5.64 A the lattice unit, the Ewald sum alone) and one single point: energy, forces and strain
# derivatives (STAR VARN, CONP, NOPR, ENGO 1, MAXI 0). Sourced by the benchmark scripts:
#   rock_salt_single_point N > input.dmain
rock_salt_single_point() {
  awk -v n="$1" 'BEGIN {
    print "CUTO 5.64 2.0\nLATT"
    printf " %d.0 0.0 0.0\n 0.0 %d.0 0.0\n 0.0 0.0 %d.0\nBASI\n", n, n, n
    split("0 0 0.5 0.5", fx, " "); split("0 0.5 0 0.5", fy, " "); split("0 0.5 0.5 0", fz, " ")
    for (sp = 0; sp < 2; ++sp) {
      first = 1
      for (i = 0; i < n; ++i) for (j = 0; j < n; ++j) for (k = 0; k < n; ++k) for (p = 1; p <= 4; ++p) {
        printf "%s%.6f %.6f %.6f\n", (sp == 0 ? "NA_core         " : "CL_core         "),
          i + fx[p] + 0.5 * sp, j + fy[p], k + fz[p]
        print (first ? (sp == 0 ? "LEVEL 0\n 1.0" : "LEVEL 0\n-1.0") : "DUPL")
        first = 0
      }
    }
    printf "ENDS\nZVAL %d\nPOTE\nSPEC\nNA 0.0 22.99\nCL 0.0 35.453\nENDS\nENDS\n", 4 * n * n * n
    print "STAR VARN\nCONP\nNOPR\nENGO 1\nMAXI 0\nSTAR\nSTOP"
  }'
}
