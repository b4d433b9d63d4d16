// tests/support/fluorite_crystal.hpp — the directives of a fluorite crystal of any size, for the
// tests that run the program on a crystal small or large.
#pragma once

#include <cstdio>
#include <string>

namespace testsupport {

// Fluorite (CaF2) in R × R × R primitive cells of the face-centred cube (edge 1, the lattice
// unit): 3R³ free ions, Ewald sum at a high accuracy and Buckingham repulsion, one pass with
// second derivatives and no minimisation step (MAXI 0, NOPR).
inline std::string fluorite(int r) {
  const double a[3][3] = {{0.0, 0.5, 0.5}, {0.5, 0.0, 0.5}, {0.5, 0.5, 0.0}};
  char line[160];
  std::string text = "CUTO 5.46 2.0\nACCM 10000000000.0\nLATT\n";
  for (const auto& v : a) {
    std::snprintf(line, sizeof line, " %.6f %.6f %.6f\n", r * v[0], r * v[1], r * v[2]);
    text += line;
  }
  text += "BASI\n";
  const struct {
    const char* label;
    double offset;
    const char* charge;
  } kinds[] = {{"CA_core         ", 0.0, "LEVEL 0\n 2.0\n"}, {"F_core          ", 0.25, "LEVEL 0\n-1.0\n"},
               {"F_core          ", 0.75, nullptr}};
  bool f_seen = false;
  for (const auto& kind : kinds) {
    bool first = true;
    for (int i = 0; i < r; ++i) {
      for (int j = 0; j < r; ++j) {
        for (int k = 0; k < r; ++k) {
          double p[3];
          for (int c = 0; c < 3; ++c) p[c] = i * a[0][c] + j * a[1][c] + k * a[2][c] + kind.offset;
          std::snprintf(line, sizeof line, "%s%.6f %.6f %.6f\n", kind.label, p[0], p[1], p[2]);
          text += line;
          const bool fluorine = kind.offset > 0.0;
          text += (first && kind.charge != nullptr && !(fluorine && f_seen)) ? kind.charge : "DUPL\n";
          first = false;
          if (fluorine) f_seen = true;
        }
      }
    }
  }
  std::snprintf(line, sizeof line, "ENDS\nZVAL %d\n", r * r * r);
  return text + line +
         "POTE\nSPEC\nCA 0.0 40.078\nF 0.0 18.998\nENDS\nBUCK CA_c F_co\n 1272.8 0.2997 0.0 10.0\nENDS\n"
         "BUCK F_co F_co\n 99731.8 0.1227 17.02 10.0\nENDS\nENDS\nSTAR VARN\nCONP\nNOPR\nMAXI 0\nSTAR\nSTOP\n";
}

}  // namespace testsupport
