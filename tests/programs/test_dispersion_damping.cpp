// The damped dispersion (DBUC) of molecules with and without a damping constant (DDMP). A pair
// takes the geometric mean of its two molecules' constants; a molecule without one takes its
// partner's, and a pair of two such molecules keeps its dispersion undamped. The energies the
// program prints are checked against a Tang–Toennies sum over the pairs written here: a crystal
// of linear molecules in P2₁/c whose O–O pair of one kind is given as DBUC with the A, ρ and C of
// the Buckingham form, so that the DBUC deck differs from the Buckingham deck by the damping of
// that pair's C6 term alone; and rock salt, whose free ions carry no constant, with its Cl–Cl
// dispersion as DBUC.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "support/program_run.hpp"
#include "support/report_text.hpp"
#include "support/text_edit.hpp"

namespace {

using testsupport::number_after;
using testsupport::replaced;
using testsupport::run_program;

constexpr double kBohr = 0.529177;  // Å per bohr in the conversion of DDMP

// P2₁/c crystal of two CO₂-like molecules (lattice unit 1 Å, cut-off 10 Å), energy only. The
// O_F1–O_F1 pair is DBUC with A = 2384.46 eV, ρ = 0.252525 Å, C = 11.6296 eV Å⁶ and no C8, C10.
const std::string kCrystal = R"(TITL
p21c shared iso
ENDS
CUTO 1.0 10.0
ACCM 100000000000000.0
RDMA 10.0
LATT
 5.10000000000000 0.00000000000000 0.00000000000000
 0.00000000000000 4.60000000000000 0.00000000000000
 -1.52410794227791 0.00000000000000 6.11286307553878
BASI
C_F1_1____1___  0.00000000000000 0.00000000000000 0.00000000000000 1
LEVEL 0
 0.897200
C_F1_1____1___  -0.76205397113895 2.30000000000000 3.05643153776939 2
DUPL
O_F1_1____2___  0.65509170525067 0.58112973852882 0.76075165771045 1
LEVEL 0
 -0.448600
O_F1_1____2___  -1.41714567638962 2.88112973852882 2.29567988005894 2
DUPL
O_F2_1____3___  -0.65509170525067 -0.58112973852882 -0.76075165771045 1
LEVEL 0
 -0.448600
O_F2_1____3___  -0.10696226588829 1.71887026147118 3.81718319547984 2
DUPL
ENDS
DAMPING
POTE
SPEC
C_ 0.0 12.011
O_ 0.0 15.999
ENDS
BUCK C_F1 C_F1
 3832.1470 0.277778 25.28695 10.0
ENDS
BUCK C_F1 O_F1
 3022.8465 0.265151 17.14868 10.0
ENDS
BUCK C_F1 O_F2
 3095.2169 0.266389 17.77883 10.0
ENDS
DBUC O_F1 O_F1
 2384.4600 0.252525 11.62960 0.0 0.0 10.0
ENDS
BUCK O_F1 O_F2
 2441.5466 0.253763 12.05695 10.0
ENDS
BUCK O_F2 O_F2
 2500.0000 0.255000 12.50000 10.0
ENDS
ENDS
MOLE
CUTM 3.0
NNCU
C_ O_ 1.3
ENDS
MOLX 1
Z LINE O_F1_1____ C_F1_1____ 1
LINE
ENDS
ZVAL 2
STAR VARN
CONP
MAXI 0
NOPR
ENGO 1
STAR
STOP
)";

// The crystal with the DDMP lines DAMPING (one per line), or with the DBUC pair as the
// Buckingham form of the same A, ρ and C.
std::string crystal_with(const std::string& damping) { return replaced(kCrystal, "DAMPING\n", damping); }
std::string buckingham_crystal() {
  return replaced(crystal_with(""), "DBUC O_F1 O_F1\n 2384.4600 0.252525 11.62960 0.0 0.0 10.0\n",
                  "BUCK O_F1 O_F1\n 2384.4600 0.252525 11.62960 10.0\n");
}

double lattice_energy_ev(const std::string& report) { return number_after(report, " Total lattice energy....................="); }

// f6(b) = 1 − e^(−b) Σ_{k=0..6} b^k/k!.
double tang_toennies6(double b) {
  double term = 1.0, sum = 1.0;
  for (int k = 1; k <= 6; ++k) {
    term *= b / k;
    sum += term;
  }
  return 1.0 - std::exp(-b) * sum;
}

// The change of the lattice energy per cell (eV) when the C6 term of the O_F1–O_F1 pairs is
// damped with the constants D1, D2 (per bohr, 0 for none) of molecules 1 and 2: each pair
// within the cut-off, counted once, gains (1 − f6(βr))·C/r⁶, β by the rule above.
double damping_change(double d1, double d2) {
  const double lattice[3][3] = {{5.1, 0.0, 0.0}, {0.0, 4.6, 0.0}, {-1.52410794227791, 0.0, 6.11286307553878}};
  const std::array<double, 3> site[2] = {{0.65509170525067, 0.58112973852882, 0.76075165771045},
                                         {-1.41714567638962, 2.88112973852882, 2.29567988005894}};
  const double damping[2] = {d1 / kBohr, d2 / kBohr};  // per Å
  const double c6 = 11.6296, cutoff = 10.0;
  double change = 0.0;
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 2; ++j) {
      const double a = damping[i], b = damping[j];
      const double beta = a > 0.0 && b > 0.0 ? std::sqrt(a * b) : (a > 0.0 ? a : b);
      for (int n1 = -4; n1 <= 4; ++n1) {
        for (int n2 = -4; n2 <= 4; ++n2) {
          for (int n3 = -4; n3 <= 4; ++n3) {
            if (i == j && n1 == 0 && n2 == 0 && n3 == 0) continue;
            double r2 = 0.0;
            for (int c = 0; c < 3; ++c) {
              const double d = site[j][c] + n1 * lattice[0][c] + n2 * lattice[1][c] + n3 * lattice[2][c] - site[i][c];
              r2 += d * d;
            }
            const double r = std::sqrt(r2);
            if (r >= cutoff) continue;
            const double f = beta > 0.0 ? tang_toennies6(beta * r) : 1.0;
            change += 0.5 * (1.0 - f) * c6 / (r2 * r2 * r2);
          }
        }
      }
    }
  }
  return change;
}

TEST(DispersionDamping, MoleculeWithoutDampingTakesItsPartnersAndTwoWithoutAreUndamped) {
  const auto buck = run_program(buckingham_crystal(), {}, {}, "_buck");
  ASSERT_EQ(buck.status, 0) << buck.output;
  const double e_buck = lattice_energy_ev(buck.output);
  // The cut-off reaches a fourth neighbour cell along no axis: the window of the sum holds
  // every pair within it.
  EXPECT_GT(4 * 4.6, 10.0);
  struct Deck {
    const char* name;
    std::string damping;
    double d1, d2;
  } decks[] = {{"both molecules", "DDMP 1 1.80\nDDMP 2 1.80\n", 1.8, 1.8},
               {"molecule 1 only", "DDMP 1 1.80\n", 1.8, 0.0},
               {"molecule 2 only", "DDMP 2 1.80\n", 0.0, 1.8},
               {"different constants", "DDMP 1 1.80\nDDMP 2 1.20\n", 1.8, 1.2},
               {"neither", "", 0.0, 0.0}};
  for (const Deck& d : decks) {
    SCOPED_TRACE(d.name);
    const auto run = run_program(crystal_with(d.damping), {}, {}, "_dbuc");
    ASSERT_EQ(run.status, 0) << run.output;
    const double expected = e_buck + damping_change(d.d1, d.d2);
    EXPECT_NEAR(lattice_energy_ev(run.output), expected, 6e-9);
  }
  // The values of hand: molecule 1 alone gives −0.307771271 eV, both −0.307763980, neither the
  // Buckingham value −0.308569540 (the Buckingham energy as printed, to 8 digits).
  EXPECT_NEAR(e_buck + damping_change(1.8, 0.0), -0.307771271, 6e-9);
  EXPECT_NEAR(e_buck + damping_change(1.8, 1.8), -0.307763980, 6e-9);
  EXPECT_NEAR(e_buck, -0.308569540, 6e-9);
}

// Rock salt in its primitive cell (lattice unit 5.64 Å, cut-off 2 lattice units), Na–Cl
// Buckingham repulsion and a Cl–Cl DBUC dispersion of C = 40 eV Å⁶. The free ions carry no
// damping constant, so the Cl–Cl pairs keep their whole dispersion: the energy of the
// Buckingham deck, lower than that of the same deck without the Cl–Cl C by the lattice sum
// −½ Σ C/r⁶ over the face-centred lattice of the chloride ions.
TEST(DispersionDamping, FreeIonsKeepTheirDispersion) {
  const std::string deck = R"(TITL
rock salt
ENDS
CUTO 5.64 2.0
ACCM 100000000000000.0
LATT
 0.0000000000 0.4883777100 0.4883777100
 0.4883777100 0.0000000000 0.4883777100
 0.4883777100 0.4883777100 0.0000000000
BASI
NA_core         0.0000000000 0.0000000000 0.0000000000
LEVEL 0
 1.000000
CL_core         0.4883777100 0.0000000000 0.0000000000
LEVEL 0
 -1.000000
ENDS
ZVAL 1
POTE
SPEC
NA 0.0 22.99
CL 0.0 35.453
ENDS
BUCK NA_c CL_c
 1254.0 0.3078 0.0 11.28
ENDS
DBUC CL_c CL_c
 3488.0 0.3078 40.0 0.0 0.0 11.28
ENDS
ENDS
STAR VARN
CONV
MAXI 0
ENGO 1
STAR
STOP
)";
  const auto dbuc = run_program(deck, {}, {}, "_dbuc");
  const auto buck = run_program(replaced(deck, "DBUC CL_c CL_c\n 3488.0 0.3078 40.0 0.0 0.0 11.28\n",
                                         "BUCK CL_c CL_c\n 3488.0 0.3078 40.0 11.28\n"),
                                {}, {}, "_buck");
  const auto no_c6 = run_program(replaced(deck, " 3488.0 0.3078 40.0 0.0 0.0 11.28\n", " 3488.0 0.3078 0.0 0.0 0.0 11.28\n"),
                                 {}, {}, "_no_c6");
  ASSERT_EQ(dbuc.status, 0) << dbuc.output;
  ASSERT_EQ(buck.status, 0) << buck.output;
  ASSERT_EQ(no_c6.status, 0) << no_c6.output;
  EXPECT_EQ(lattice_energy_ev(dbuc.output), lattice_energy_ev(buck.output));
  // The Cl sublattice: a0/2 (0 1 1) and its permutations, a0 = 2 × 0.48837771 × 5.64 Å.
  const double half = 0.48837771 * 5.64, cutoff = 2.0 * 5.64;
  double dispersion = 0.0;
  for (int i = -6; i <= 6; ++i) {
    for (int j = -6; j <= 6; ++j) {
      for (int k = -6; k <= 6; ++k) {
        if ((i + j + k) % 2 != 0 || (i == 0 && j == 0 && k == 0)) continue;
        const double r2 = half * half * (i * i + j * j + k * k);
        if (r2 >= cutoff * cutoff) continue;
        dispersion -= 0.5 * 40.0 / (r2 * r2 * r2);
      }
    }
  }
  EXPECT_NEAR(lattice_energy_ev(dbuc.output) - lattice_energy_ev(no_c6.output), dispersion, 2e-7);
  EXPECT_LT(dispersion, -0.05);
}

}  // namespace
