// tests/vestromal/test_atoms_near_symmetry_elements.cpp — atoms published a little off their special
// positions. Coordinates printed to four or five decimals put the symmetry copies of an atom on
// a special position apart by far more than the coincidence tolerance but far less than any two
// real atoms can be; such copies are one atom, placed on the position, and the run says so in
// the listing and on the screen. Copies 0.2 Å apart are two atoms, and an atom given exactly
// on its position is left as it is.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "unit_compositions.hpp"
#include "vestromal_fixture.hpp"
#include "support/vestromal_test_run.hpp"

namespace {

using namespace vtest;

const char* const kAnswers = "i\ns.res\n4.0\nN\nN\nW\nN\n0\nN\nN\nN\n";

double wrapped(double x) { return x - std::floor(x + 1e-9); }

TEST(SpecialPositions, CopiesCloserThanATenthOfAnAngstromAreOneAtom) {
  // Quartz, P3₂21, as published: Si on the twofold axis at z = 2/3 printed as 0.6667. The copy
  // under (x−y, −y, 1/3−z) has z = 0.66663..., 0.00036 Å away; the mean of the two is 2/3, so
  // Si moves by (0.6667 − 2/3) c = 3.333e-5 × 5.40385 Å = 0.00018 Å.
  const std::string quartz =
      "TITL quartz\nCELL 0.71073 4.91239 4.91239 5.40385 90 90 120\nZERR 3 0 0 0 0 0 0\nLATT -1\n"
      "SYMM -Y, X-Y, Z+2/3\nSYMM -X+Y, -X, Z+1/3\nSYMM Y, X, -Z\nSYMM X-Y, -Y, -Z+1/3\nSYMM -X, -X+Y, -Z+2/3\n"
      "SFAC SI O\nSi1 1 0.4701 0. 0.6667\nO1 2 0.4139 0.2674 0.7856\nEND\n";
  // P-1 with an atom 1e-5 of the 10 Å edges off the inversion centre (1/2, 1/2, 0) along a and
  // b: it moves by √2 × 1e-4 Å = 0.00014 Å.
  const std::string near_centre = "TITL c\nCELL 0.7 10 10 10 90 90 90\nLATT 1\nSFAC N\nN1 1 0.50001 0.49999 0.0\nEND\n";
  // 0.01 of the 10 Å edge off the centre, 0.2 Å from its copy: two
  // atoms, as close as no real pair, but not copies of one atom.
  const std::string apart = "TITL c\nCELL 0.7 10 10 10 90 90 90\nLATT 1\nSFAC N\nN1 1 0.51 0.5 0.0\nEND\n";
  const std::string exact = "TITL c\nCELL 0.7 10 10 10 90 90 90\nLATT 1\nSFAC N\nN1 1 0.5 0.5 0.5\nEND\n";
  struct Case {
    const char* name;
    std::string file;
    int natoms;
    std::string notice;  // "" for none
    std::vector<std::array<double, 3>> first;  // the fractional positions of the first atoms
  } cases[] = {
      {"quartz", quartz, 9,
       "\n Atom Si1     lies  0.00018 Angstrom from a special position: its symmetry copies closer than 0.1 Angstrom\n"
       " are one atom, now placed on the position at  0.470100  0.000000  0.666667\n\n",
       {{0.4701, 0.0, 2.0 / 3.0}}},
      {"near an inversion centre", near_centre, 1,
       "\n Atom N1      lies  0.00014 Angstrom from a special position: its symmetry copies closer than 0.1 Angstrom\n"
       " are one atom, now placed on the position at  0.500000  0.500000  0.000000\n\n",
       {{0.5, 0.5, 0.0}}},
      {"0.2 Angstrom from its copy", apart, 2, "", {{0.51, 0.5, 0.0}, {0.49, 0.5, 0.0}}},
      {"exactly on the centre", exact, 1, "", {{0.5, 0.5, 0.5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workdir dir("special_positions");
    test_run().stages = LaterStages{};
    dir.write_file("s.res", c.file);
    dir.write_file("cutoff", "C_ C_ 1.6\n");
    const Outcome result = run_program(kAnswers);
    ASSERT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(test_run().system.natoms, c.natoms);
    for (std::size_t k = 0; k < c.first.size(); ++k) {
      const std::array<double, 3> f = fractional_of(static_cast<int>(k) + 1);
      for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(wrapped(f[i]), c.first[k][i], 1e-12) << "atom " << k + 1 << " " << i;
    }
    const std::string listing = dir.read_file("fort.21");
    if (c.notice.empty()) {
      EXPECT_EQ(listing.find("special position"), std::string::npos);
      EXPECT_EQ(result.out.find("special position"), std::string::npos);
    } else {
      EXPECT_NE(listing.find(c.notice), std::string::npos) << listing.substr(0, 3000);
      EXPECT_NE(result.out.find(c.notice), std::string::npos) << result.out;
    }
  }
}

// Quartz's silicon atoms, once on the axis, are each their own image under the twofold rotation
// through them: every cell atom's image under every operator is a cell atom within the
// tolerance, the test of a closed orbit, and Z is the published 3 without a warning.
TEST(SpecialPositions, MergedAtomsGenerateClosedOrbits) {
  Workdir dir("special_orbits");
  test_run().stages = LaterStages{};
  dir.write_file("s.res",
                 "TITL quartz\nCELL 0.71073 4.91239 4.91239 5.40385 90 90 120\nZERR 3 0 0 0 0 0 0\nLATT -1\n"
                 "SYMM -Y, X-Y, Z+2/3\nSYMM -X+Y, -X, Z+1/3\nSYMM Y, X, -Z\nSYMM X-Y, -Y, -Z+1/3\nSYMM -X, -X+Y, -Z+2/3\n"
                 "SFAC SI O\nSi1 1 0.4701 0. 0.6667\nO1 2 0.4139 0.2674 0.7856\nEND\n");
  dir.write_file("cutoff", "C_ C_ 1.6\n");
  const Outcome result = run_program(kAnswers);
  ASSERT_EQ(result.status, 0) << result.out;
  ASSERT_EQ(test_run().system.natoms, 9);
  for (int i = 1; i <= test_run().system.natoms; ++i) {
    const std::array<double, 3> f = fractional_of(i);
    for (int k = 1; k <= test_run().symmi.nsym; ++k) {
      double best = 1.0;
      for (int j = 1; j <= test_run().system.natoms; ++j) {
        const std::array<double, 3> g = fractional_of(j);
        double d = 0.0;
        for (int r = 1; r <= 3; ++r) {
          // The operator in fractional form: M⁻¹ (R M f + t).
          double y = 0.0;
          for (int l = 1; l <= 3; ++l) {
            double x = test_run().symmf.sym_op(l, 4, k);
            for (int m = 1; m <= 3; ++m) {
              for (int n = 1; n <= 3; ++n) x += test_run().symmf.sym_op(l, m, k) * test_run().latice.to_orthonormal(m, n) * f[n - 1];
            }
            y += test_run().latice.to_fractional(r, l) * x;
          }
          const double diff = y - g[r - 1];
          d = std::max(d, std::abs(diff - std::round(diff)));
        }
        best = std::min(best, d);
      }
      EXPECT_LT(best, 1e-9) << "atom " << i << " operator " << k;
    }
  }
  EXPECT_EQ(dir.read_file("fort.21").find("Differs from number counted"), std::string::npos);
}

}  // namespace
