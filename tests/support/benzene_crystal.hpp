// tests/support/benzene_crystal.hpp — the user's guide's benzene (docs/own_molecule.md, "What a
// model does") as a user prepares it for VESTROMAL: the published Pbca structure, its bond table
// and axis file, the Williams exp-6 C and H parameters, charges −q on C and +q on H.
#pragma once

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace testsupport {

inline const char* const kBenzeneRes =
    "TITL benzene Pbca\nCELL 0.71073 7.390 9.420 6.810 90.0 90.0 90.0\nZERR 4 0.001 0.001 0.001 0.0 0.0 0.0\n"
    "LATT 1\nSYMM 0.5-X,-Y,0.5+Z\nSYMM -X,0.5+Y,0.5-Z\nSYMM 0.5+X,0.5-Y,-Z\nSFAC C H\n"
    "C1    1   -0.0569    0.1387   -0.0054    11.00000    0.05\n"
    "C2    1   -0.1335    0.0460    0.1264    11.00000    0.05\n"
    "C3    1    0.0774    0.0925   -0.1295    11.00000    0.05\n"
    "H1    2   -0.0976    0.2447   -0.0177    11.00000    0.05\n"
    "H2    2   -0.2409    0.0794    0.2218    11.00000    0.05\n"
    "H3    2    0.1371    0.1631   -0.2312    11.00000    0.05\nEND\n";

// The potential file: Williams–Cox A (kJ/mol), B (1/Å), C (kJ/mol Å⁶) of C and H, combined by
// geometric means, in eV.
inline std::string benzene_potentials() {
  struct Element {
    double a, b, c;
  };
  constexpr double kKjPerMolPerEv = 96.484552;
  const Element carbon{369743.0, 3.60, 2439.8}, hydrogen{11971.0, 3.74, 136.4};
  auto block = [&](const char* t1, const char* t2, const Element& e, const Element& f) {
    char line[200];
    std::snprintf(line, sizeof line, "BUCK %s %s\n  %.6f  %.8f  %.6f  0.0  15.0\nENDS\n", t1, t2,
                  std::sqrt(e.a * f.a) / kKjPerMolPerEv, 1.0 / std::sqrt(e.b * f.b), std::sqrt(e.c * f.c) / kKjPerMolPerEv);
    return std::string(line);
  };
  return block("C_W3", "C_W3", carbon, carbon) + block("C_W3", "H_W1", carbon, hydrogen) +
         block("H_W1", "H_W1", hydrogen, hydrogen);
}

// DIR made afresh with the files VESTROMAL reads for benzene of charges −Q on C and +Q on H
// (benzene.res, .cutoff, .mols, .dma and pote.dat), the structure's own name as root.
inline void write_benzene_inputs(const std::filesystem::path& dir, double q) {
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "benzene.res") << kBenzeneRes;
  std::ofstream(dir / "benzene.cutoff") << "C_ C_ 1.70\nC_ H_ 1.20\n";
  std::ofstream(dir / "benzene.mols") << "MOLS 1\nX LINE C_W3_1____ C_W3_2____ 1\nY PLAN C_W3_1____ C_W3_2____ 1 C_W3_3____ 1\nENDS\n";
  std::ofstream(dir / "pote.dat") << benzene_potentials();
  std::ostringstream dma;
  for (int k = 1; k <= 3; ++k) dma << "C_W3_" << k << "____  0.0 0.0 0.0  Rank 0\n " << -q << "\n";
  for (int k = 1; k <= 3; ++k) dma << "H_W1_" << k << "____  0.0 0.0 0.0  Rank 0\n " << q << "\n";
  std::ofstream(dir / "benzene.dma") << dma.str();
}

// The answers of a batch run of VESTROMAL on those files (fort.22, docs/vestromal.md): no
// standardised or foreshortened hydrogens, Williams types, and the representations REMOVE
// ("0" for none; "4\n0" removes representation 4, for instance) at question 8.
inline std::string benzene_answers(const std::string& remove) {
  return "benzene.res\nbenzene.cutoff\n  4.0000\nN\nY\nY\nY\n" + remove +
         "\nY\nbenzene.dma\nY\nbenzene.mols\nN\nY\npote.dat\n";
}

}  // namespace testsupport
