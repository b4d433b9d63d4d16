// The whole VARN stage on real crystals: relaxed structures against independent lattice sums
// written here, vanishing forces and strain derivatives at the minimum, −dE/dV = P under
// pressure, and the stage's flow (cycle limit, MAXI 0, a stage without a settings block).
#include <gtest/gtest.h>

#include <array>

#include <cmath>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "crystal/basis_blocks.hpp"
#include "crystal/lattice_block.hpp"
#include "crystal/molecule_blocks.hpp"
#include "crystal/multipole_blocks.hpp"
#include "farray.hpp"
#include "lattice_sums/energy_driver.hpp"
#include "multipoles/pair_sum.hpp"
#include "potentials/potential_blocks.hpp"
#include "program/directive_loop.hpp"
#include "program/run_context.hpp"
#include "relaxation/properties.hpp"
#include "relaxation/settings.hpp"
#include "relaxation/stage.hpp"
#include "relaxation/stage_blocks.hpp"
#include "relaxation/induction.hpp"
#include "lattice_sums/ewald_setup.hpp"
#include "support/kalmort_run.hpp"
#include "crystal_compare.hpp"

namespace {

using namespace kalmort;
using shared::ltrue;

// Lennard-Jones "argon": V = A/r¹² − B/r⁶ (eV, Å), cut off at 1.9 lattice units of 5.3 Å. The
// face-centred cubic crystal in its conventional cubic cell of four atoms.
constexpr double kA = 98000.0;
constexpr double kB = 64.3;
constexpr double kUnit = 5.3;
constexpr double kCut = 1.9 * kUnit;
constexpr double kGpaToEvPerA3 = 1.0e9 / 1.602176634e11;

// Energy per atom of the fcc crystal with cubic edge a (Å), and its derivative by a: half the
// sum of V over every neighbour r = (a/2)·|(i, j, k)|, i + j + k even, inside the cut-off.
void fcc_lj(double a, double& e, double& deda) {
  e = 0.0;
  deda = 0.0;
  const int n = 6;
  for (int i = -n; i <= n; ++i) {
    for (int j = -n; j <= n; ++j) {
      for (int k = -n; k <= n; ++k) {
        if ((i + j + k) % 2 != 0 || (i == 0 && j == 0 && k == 0)) continue;
        const double r = 0.5 * a * std::sqrt(double(i * i + j * j + k * k));
        if (r > kCut) continue;
        e += 0.5 * (kA / std::pow(r, 12) - kB / std::pow(r, 6));
        deda += 0.5 * (-12.0 * kA / std::pow(r, 13) + 6.0 * kB / std::pow(r, 7)) * (r / a);
      }
    }
  }
}

// The cubic edge where f(a) changes sign, by bisection.
double root(const std::function<double(double)>& f, double lo, double hi) {
  for (int it = 0; it < 200; ++it) {
    const double mid = 0.5 * (lo + hi);
    if ((f(mid) > 0) == (f(hi) > 0)) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  return 0.5 * (lo + hi);
}

std::string fcc_input(const std::string& latt, const std::string& atoms, const std::string& settings,
                      const std::string& zval = "ZVAL 4\n") {
  return "CUTO 5.3 1.9\nLATT\n" + latt + "BASI\n" + atoms + "ENDS\nNOIO\n" + zval +
         "DBAS 0\nPRIN VARN 0\nPOTE\nSPEC\nAR 0.0 39.948\nENDS\n"
         "LENN AR_1 AR_1 12 6\n 98000.0 64.3 10.07\nENDS\nENDS\nSTAR VARN\n" +
         settings + "STAR\nSTOP\n";
}

const std::string kCubic = " 1.0 0.0 0.0\n 0.0 1.0 0.0\n 0.0 0.0 1.0\n";
const std::string kIdealAtoms =
    "AR_1            0.0 0.0 0.0\nLEVEL 0\n 0.0\nAR_1            0.0 0.5 0.5\nDUPL\nAR_1            0.5 0.0 0.5\nDUPL\nAR_1            0.5 0.5 0.0\nDUPL\n";

double length(int k) {
  return std::sqrt(testsupport::model().lattice.vectors(1, k) * testsupport::model().lattice.vectors(1, k) + testsupport::model().lattice.vectors(2, k) * testsupport::model().lattice.vectors(2, k) +
                   testsupport::model().lattice.vectors(3, k) * testsupport::model().lattice.vectors(3, k));
}

// The largest component of the molecular gradient of the structure as it stands (the
// translations of the four atoms, then the six strains).
double largest_gradient() {
  double x = 0.0;
  for (double v : testsupport::molecular_gradient_now()) x = std::max(x, std::fabs(v));
  return x;
}

// From a sheared, stretched cell with displaced atoms the crystal relaxes to the cubic fcc
// structure whose edge minimises the lattice sum; forces and strain derivatives vanish there.
TEST(StageRelaxation, DistortedFccRelaxesToTheLatticeSumMinimumWithVanishingGradient) {
  testsupport::ScratchDir dir("stage_fcc");
  const std::string latt = " 1.02 0.01 0.0\n 0.0 0.98 0.0\n 0.0 0.02 1.03\n";
  const std::string atoms =
      "AR_1            0.0 0.0 0.0\nLEVEL 0\n 0.0\nAR_1            0.01 0.5 0.52\nDUPL\nAR_1            0.5 -0.01 0.5\nDUPL\nAR_1            0.5 0.5 0.02\nDUPL\n";
  // The gradient at the start, for scale.
  auto start = testsupport::run_directives(fcc_input(latt, atoms, "MAXI 0\nNOPR\n"));
  ASSERT_EQ(start.status, 0) << start.output;
  const double g0 = largest_gradient();
  ASSERT_GT(g0, 1e-3);

  auto run = testsupport::run_directives(fcc_input(latt, atoms, "CONP\nMAXI 60\nNOPR\nLIMI 0.000000001\nLIMG 0.0\n"));
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(testsupport::stage().cexit.outcome == 1 || testsupport::stage().cexit.outcome == 2) << testsupport::stage().cexit.outcome;
  EXPECT_NE(run.output.find("      VALID MINIMISATION"), std::string::npos);
  EXPECT_NE(run.output.find("\n Coordinates dumped\n"), std::string::npos);

  const double a = root([](double x) { double e, d; fcc_lj(x, e, d); return d; }, 4.8, 6.0);
  for (int k = 1; k <= 3; ++k) EXPECT_NEAR(length(k) * kUnit, a, 1e-6 * a);
  for (int j = 1; j <= 3; ++j) {
    for (int k = j + 1; k <= 3; ++k) {
      double dot = 0.0;
      for (int c = 1; c <= 3; ++c) dot += testsupport::model().lattice.vectors(c, j) * testsupport::model().lattice.vectors(c, k);
      EXPECT_NEAR(dot, 0.0, 1e-7);
    }
  }
  // Every atom back on its fcc site relative to the first one (fractions mod 1).
  const double ideal[4][3] = {{0, 0, 0}, {0, 0.5, 0.5}, {0.5, 0, 0.5}, {0.5, 0.5, 0}};
  for (int s = 2; s <= 4; ++s) {
    for (int c = 1; c <= 3; ++c) {
      double f = testsupport::model().fractional_sites.frac(s, c) + testsupport::model().fractional_sites.icell(s, c) - testsupport::model().fractional_sites.frac(1, c) - testsupport::model().fractional_sites.icell(1, c) - ideal[s - 1][c - 1];
      f -= std::round(f);
      EXPECT_NEAR(f, 0.0, 1e-7);
    }
  }
  EXPECT_LT(largest_gradient(), 1e-6 * g0);
}

// Under an external pressure the relaxed cell satisfies −dE/dV = P for the lattice energy
// alone, E from the independent lattice sum.
TEST(StageRelaxation, UnderPressureMinusDEdVEqualsThePressure) {
  testsupport::ScratchDir dir("stage_pressure");
  const double p_gpa = 0.5;
  auto run = testsupport::run_directives(fcc_input(kCubic, kIdealAtoms, "MAXI 60\nNOPR\nPRES 0.5 GPa\n"));
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find(" Pressure set to   0.50E+09 Pa\n"), std::string::npos);
  const double a = length(1) * kUnit;
  double e = 0.0, dea = 0.0;
  fcc_lj(a, e, dea);
  const double dv_da = 3.0 * a * a / 4.0;  // volume per atom a³/4
  EXPECT_NEAR(-dea / dv_da / kGpaToEvPerA3, p_gpa, 1e-6);
  // Compressed with respect to the zero-pressure edge.
  const double a0 = root([](double x) { double ee, d; fcc_lj(x, ee, d); return d; }, 4.8, 6.0);
  EXPECT_LT(a, a0);
}

// One argon atom in the primitive face-centred cell: a crystal of free ions whose molecular
// matrix has no translation stiffness at all (the atom's translation is the crystal's). It is
// pinned all the same, so the energy pass and the relaxation run; the formula units default to
// the one atom. The relaxed edge is the lattice-sum minimum, and the conventional cell of four
// atoms gives four times the energy and the same edge.
TEST(StageRelaxation, OneArgonAtomPerCellRelaxes) {
  testsupport::ScratchDir dir("stage_argon");
  const std::string primitive = " 0.0 0.5 0.5\n 0.5 0.0 0.5\n 0.5 0.5 0.0\n";
  const std::string one_atom = "AR_1            0.0 0.0 0.0\nLEVEL 0\n 0.0\n";
  const double a0 = root([](double x) { double e, d; fcc_lj(x, e, d); return d; }, 4.8, 6.0);
  double e_start = 0.0, d = 0.0;
  fcc_lj(kUnit, e_start, d);  // the cells as given: cubic edge one lattice unit
  struct Case {
    const char* name;
    std::string latt, atoms, zval;
    int atoms_per_cell;
  } cases[] = {{"primitive cell, Z from the atoms", primitive, one_atom, "", 1},
               {"primitive cell, ZVAL 1", primitive, one_atom, "ZVAL 1\n", 1},
               {"conventional cell", kCubic, kIdealAtoms, "ZVAL 4\n", 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto energy = testsupport::run_directives(fcc_input(c.latt, c.atoms, "MAXI 0\nNOPR\n", c.zval));
    ASSERT_EQ(energy.status, 0) << energy.output;
    EXPECT_EQ(energy.output.find("Singular"), std::string::npos);
    EXPECT_EQ(energy.output.find("differs from number of molecules"), std::string::npos) << energy.output;
    EXPECT_EQ(testsupport::model().molecule_data.z, c.atoms_per_cell);
    // The lattice energy in internal units (7.1998792 eV·Å over the lattice unit) per cell.
    EXPECT_NEAR(testsupport::stage().prop.energy * 7.1998792 / kUnit, c.atoms_per_cell * e_start, 1e-9 * std::fabs(e_start) * c.atoms_per_cell);

    auto relaxed = testsupport::run_directives(fcc_input(c.latt, c.atoms, "CONP\nMAXI 50\nNOPR\n", c.zval));
    ASSERT_EQ(relaxed.status, 0) << relaxed.output;
    EXPECT_NE(relaxed.output.find("      VALID MINIMISATION"), std::string::npos);
    const double edge = c.atoms_per_cell == 1 ? std::sqrt(2.0) * length(1) : length(1);
    EXPECT_NEAR(edge * kUnit, a0, 1e-6 * a0);
  }
}

// The formula units that Z is compared with and defaults to: the greatest common divisor of the
// counts of each kind of unit (molecules and free ions of one composition), worked by hand for
// each cell. Labels of their own for atoms of one element (site types split by the inversion, a
// relabelled ion) leave the composition, and so Z, as it is.
TEST(StageSetUp, FormulaUnitsOfTheComposition) {
  auto atom = [](const std::string& label, double x, int molecule) {
    std::string f = label;
    f.resize(16, ' ');
    return f + std::to_string(x) + " 0.1 0.2" + (molecule > 0 ? " " + std::to_string(molecule) : std::string()) + "\n";
  };
  auto block = [](double q) { return "LEVEL 0\n " + std::to_string(q) + "\n"; };
  // A basis of sites along x: a label's first site gives its charge block, later ones DUPL.
  struct Site {
    std::string label;
    int molecule;  // 0: numbered automatically (a free ion)
    double charge;
  };
  auto basis = [&](const std::vector<Site>& sites) {
    std::set<std::string> seen;
    std::string s;
    for (std::size_t k = 0; k < sites.size(); ++k) {
      const Site& site = sites[k];
      s += atom(site.label, 0.9 * static_cast<double>(k) / static_cast<double>(sites.size()), site.molecule) +
           (seen.insert(site.label).second ? block(site.charge) : std::string("DUPL\n"));
    }
    return s;
  };
  auto ions = [](const std::string& label, int n, double q) { return std::vector<Site>(static_cast<std::size_t>(n), Site{label, 0, q}); };
  auto molecule = [](const std::vector<std::string>& labels, int m) {
    std::vector<Site> sites;
    for (const std::string& l : labels) sites.push_back({l, m, 0.0});
    return sites;
  };
  auto join = [](std::initializer_list<std::vector<Site>> parts) {
    std::vector<Site> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  const std::vector<std::string> co = {"C_1", "O_1"};
  const std::vector<std::string> water = {"O_2", "H_1", "H_1"};
  const std::vector<std::string> ammonium = {"N_1", "H_2"};
  struct Case {
    const char* name;
    std::string basis;
    int expected;
  } cases[] = {
      {"one argon atom", atom("AR_1", 0.0, 0) + block(0.0), 1},
      {"primitive rock salt", atom("NA_1", 0.0, 0) + block(1.0) + atom("CL_1", 0.5, 0) + block(-1.0), 1},
      {"conventional rock salt",
       atom("NA_1", 0.0, 0) + block(1.0) + atom("NA_1", 0.5, 0) + "DUPL\n" + atom("NA_1", 0.25, 0) + "DUPL\n" +
           atom("NA_1", 0.75, 0) + "DUPL\n" + atom("CL_1", 0.125, 0) + block(-1.0) + atom("CL_1", 0.375, 0) +
           "DUPL\n" + atom("CL_1", 0.625, 0) + "DUPL\n" + atom("CL_1", 0.875, 0) + "DUPL\n",
       4},
      {"conventional rock salt, two Na under a label of their own",
       basis(join({ions("NA_1", 2, 1.0), ions("NA_2", 2, 1.0), ions("CL_1", 4, -1.0)})), 4},
      {"FeCl3: each ion split into a site type and its inversion image",
       basis(join({ions("FE_1", 1, 3.0), ions("FEI1", 1, 3.0), ions("CL_1", 3, -1.0), ions("CLI1", 3, -1.0)})), 2},
      {"two ions of one kind and three of another",
       atom("MG_1", 0.0, 0) + block(0.0) + atom("MG_1", 0.2, 0) + "DUPL\n" + atom("O_1", 0.4, 0) + block(0.0) +
           atom("O_1", 0.6, 0) + "DUPL\n" + atom("O_1", 0.8, 0) + "DUPL\n",
       1},
      {"two molecules and a free ion: (CO)2Na",
       atom("C_1", 0.0, 1) + block(0.0) + atom("O_1", 0.1, 1) + block(0.0) + atom("C_1", 0.5, 2) + "DUPL\n" +
           atom("O_1", 0.6, 2) + "DUPL\n" + atom("NA_1", 0.8, 0) + block(0.0),
       1},
      {"four molecules of one kind", basis(join({molecule(co, 1), molecule(co, 2), molecule(co, 3), molecule(co, 4)})), 4},
      {"a hydrate: two molecules and four waters",
       basis(join({molecule(co, 1), molecule(co, 2), molecule(water, 3), molecule(water, 4), molecule(water, 5),
                   molecule(water, 6)})),
       2},
      {"a salt of molecular ions: four cations, two anions of one atom",
       basis(join({molecule(ammonium, 1), molecule(ammonium, 2), molecule(ammonium, 3), molecule(ammonium, 4),
                   ions("CL_1", 2, 0.0)})),
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = testsupport::run_directives("CUTO 5.0 1.5\nLATT\n 1.0 0.0 0.0\n 0.0 1.0 0.0\n 0.0 0.0 1.0\nBASI\n" + c.basis +
                                           "ENDS\nSTOP\n");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(composition_formula_units(testsupport::model()), c.expected);
  }
}

// Rock salt with the Ewald sum: the relaxed edge against a Madelung + Buckingham minimisation.
// The Ewald accuracy is raised far above the default (1e6), whose truncation alone moves the
// edge by 2e-6 of itself, so that the sum is converged to the independent constant's digits.
TEST(StageRelaxation, RockSaltLatticeConstantAgreesWithMadelungPlusBuckingham) {
  testsupport::ScratchDir dir("stage_rocksalt");
  const std::string input =
      "CUTO 5.64 1.9\nACCM 100000000000000.0\nLATT\n 0.0 0.5 0.5\n 0.5 0.0 0.5\n 0.5 0.5 0.0\nBASI\n"
      "NA_core         0.0 0.0 0.0\nLEVEL 0\n 1.0\nCL_core         0.5 0.0 0.0\nLEVEL 0\n-1.0\nENDS\n"
      "ZVAL 1\nDBAS 0\nPRIN VARN 0\nPOTE\nSPEC\nNA 0.0 22.99\nCL 0.0 35.453\nENDS\n"
      "BUCK NA_c CL_c\n 1254.0 0.3078 0.0 10.72\nENDS\nBUCK CL_c CL_c\n 3488.0 0.3078 40.0 10.72\nENDS\nENDS\n"
      "STAR VARN\nCONP\nMAXI 50\nNOPR\nSTAR\nSTOP\n";
  auto run = testsupport::run_directives(input);
  ASSERT_EQ(run.status, 0) << run.output;
  // Per NaCl unit at nearest-neighbour distance r: −M·e²/(4πε₀ r) + the Buckingham terms of
  // every neighbour within the cut-off (Na–Cl at odd (i+j+k), Cl–Cl at even, half-counted).
  const double m = 1.74756459463;
  const double ke = 14.3997584;
  const double cut = 1.9 * 5.64;
  auto dedr = [&](double r) {
    double d = m * ke / (r * r);
    const int n = 8;
    for (int i = -n; i <= n; ++i) {
      for (int j = -n; j <= n; ++j) {
        for (int k = -n; k <= n; ++k) {
          if (i == 0 && j == 0 && k == 0) continue;
          const double s = std::sqrt(double(i * i + j * j + k * k));
          const double x = r * s;
          if (x > cut) continue;
          if ((i + j + k) % 2 != 0) {
            d += s * (-1254.0 / 0.3078 * std::exp(-x / 0.3078));
          } else {
            d += 0.5 * s * (-3488.0 / 0.3078 * std::exp(-x / 0.3078) + 6.0 * 40.0 / std::pow(x, 7));
          }
        }
      }
    }
    return d;
  };
  const double r0 = root(dedr, 2.2, 3.5);
  // The primitive vectors of the face-centred cell are r0·√2 long.
  EXPECT_NEAR(length(1) * 5.64, r0 * std::sqrt(2.0), 1e-6 * r0);
}

// A neutral crystal of the rock-salt structure: the small two-atom cell of the flow tests.
std::string neutral_rocksalt(const std::string& settings, const std::string& star = "STAR VARN\n") {
  return "CUTO 5.64 1.9\nLATT\n 0.0 0.5 0.5\n 0.5 0.0 0.5\n 0.5 0.5 0.0\nBASI\n"
         "NA_core         0.0 0.0 0.0\nLEVEL 0\n 0.0\nCL_core         0.5 0.0 0.0\nLEVEL 0\n 0.0\nENDS\n"
         "NOIO\nZVAL 1\nDBAS 0\nPRIN VARN 0\nPOTE\nSPEC\nNA 0.0 22.99\nCL 0.0 35.453\nENDS\n"
         "BUCK NA_c CL_c\n 1254.0 0.3078 60.0 10.7\nENDS\nBUCK CL_c CL_c\n 3488.0 0.3078 80.0 10.7\nENDS\n"
         "BUCK NA_c NA_c\n 3488.0 0.3078 10.0 10.7\nENDS\nENDS\n" +
         star + settings;
}

// A potential line's own range maximum gives way to the cut-off (10.716 Å here): the report
// says so in one line for all the potentials, once also when a second stage follows, and not
// for a maximum that prints as the cut-off (closer to it than the 0.0001 Å of the note).
TEST(StageRelaxation, NoteOnRangeMaximaThatGiveWayToTheCutoff) {
  const std::string two_stages = "MAXI 0\nNOPR\nSTAR\nSTAR VARN\nMAXI 0\nNOPR\nSTAR\nSTOP\n";
  // The three maxima of the fixture's BUCK lines, replaced one by one.
  auto with_maxima = [&](const std::array<const char*, 3>& maxima) {
    std::string input = neutral_rocksalt(two_stages);
    std::size_t at = 0;
    for (const char* m : maxima) {
      at = input.find(" 10.7\n", at);
      input.replace(at, 6, std::string(" ") + m + "\n");
      at += 1;
    }
    return input;
  };
  struct Case {
    const char* name;
    std::array<const char*, 3> maxima;
    const char* note;  // the whole note line, or "" for none
  } cases[] = {
      {"three alike", {"10.7", "10.7", "10.7"},
       " Note - 3 potential(s): the last range ends at the cut-off (10.7160 Å), not at the 10.7000 Å given\n"},
      {"a spread of maxima", {"10.7", "10.5", "10.716"},
       " Note - 2 potential(s): the last range ends at the cut-off (10.7160 Å), not at the 10.5000 to 10.7000 Å given\n"},
      {"within the printed precision", {"10.71604", "10.71597", "10.716"}, ""},
      {"just beyond it", {"10.7162", "10.716", "10.716"},
       " Note - 1 potential(s): the last range ends at the cut-off (10.7160 Å), not at the 10.7162 Å given\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::ScratchDir dir("stage_range_note");
    const auto run = testsupport::run_directives(with_maxima(c.maxima));
    ASSERT_EQ(run.status, 0) << run.output;
    const auto first = run.output.find(" Note - ");
    if (*c.note == '\0') {
      EXPECT_EQ(first, std::string::npos) << run.output;
      continue;
    }
    EXPECT_EQ(first, run.output.find(c.note)) << run.output;
    ASSERT_NE(first, std::string::npos) << run.output;
    EXPECT_EQ(run.output.find(" Note - ", first + 1), std::string::npos) << run.output;
  }
}

// One evaluation of a relaxation: the crystal evaluated, the run's structure at that moment,
// and whether it is one of the stage's own passes (the displaced structures of numerical second
// derivatives make no contact pass).
struct Visit {
  Crystal evaluated;
  Crystal run;
  bool stage_pass;
};

bool same_structure(const Crystal& a, const Crystal& b) {
  return crystaltest::same_elements("cell", a.lattice.vectors.data(), b.lattice.vectors.data(), 9) &&
         crystaltest::same_array("sites", a.position, b.position) &&
         crystaltest::same_array("cell coordinates", a.fractional_sites.frac, b.fractional_sites.frac) &&
         crystaltest::same_array("centres", a.centre, b.centre);
}

// The relaxation of INPUT with every evaluation recorded. With WRITE_EACH_POINT every structure
// of the stage's own passes is written into the run's blocks (cell, sites, Ewald constant)
// before it is evaluated, the way the run's structure once followed every trial point of the
// line search.
testsupport::Run relax_recording(const std::string& input, bool write_each_point, std::vector<Visit>& visits) {
  testsupport::reset_kalmort();
  replace_energy_evaluation(testsupport::stage(), [&visits, write_each_point](const Crystal& crystal, FView<int, 2> l2, FView<int, 2> l3,
                                                        FView<int, 2> l4, const EnergyRequest& request,
                                                        EnergyOutputs& out) {
    visits.push_back({crystal, run_crystal(testsupport::model(), testsupport::coanis()), !request.no_contacts});
    if (write_each_point && !request.no_contacts) {
      const Crystal point = crystal;
      set_run_crystal(testsupport::model(), point, testsupport::coanis());
      prmrst(testsupport::settings(), point.lattice);
    }
    frcnst(crystal, l2, l3, l4, request, out);
  });
  testsupport::Run run = testsupport::capture(input, [] { cascad(testsupport::run_context()); });
  replace_energy_evaluation(testsupport::stage(), nullptr);
  return run;
}

// A model put in the energy driver's place belongs to the stage it was given to: the stage's
// requests reach it, and the next run's stage evaluates with the driver again.
TEST(StageRelaxation, ReplacedEvaluationEndsWithItsRun) {
  testsupport::reset_kalmort();
  int calls = 0;
  replace_energy_evaluation(testsupport::stage(), [&calls](const Crystal&, FView<int, 2>, FView<int, 2>, FView<int, 2>,
                                                           const EnergyRequest&, EnergyOutputs& out) {
    ++calls;
    out.etot = -2.5;
  });
  FArray<double, 2> matrix(1, 1);
  FArray<double, 1> word(1);
  FArray<int, 2> lists(14, 1);
  EnergyOutputs out{matrix.view(), matrix.view(), word.view(), word.view(), word.view(), word.view(),
                    word.view(),   word.view(),   word.view(), 1,           1,           1};
  const Crystal crystal{};
  evaluate_structure(testsupport::settings(), crystal, lists.view(), lists.view(), lists.view(),
                     stage_request(testsupport::stage(), 1, kAllTerms, false, false), out);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(out.etot, -2.5);

  testsupport::reset_kalmort();
  const EnergyRequest fresh = stage_request(testsupport::stage(), 1, kAllTerms, false, false);
  EXPECT_TRUE(fresh.replacement == nullptr || !*fresh.replacement);
  EXPECT_EQ(calls, 1);
}

// A shipped example's directive file.
std::string example_input(const std::string& relative) {
  std::ifstream in(std::string(TEST_DATA_DIR) + "/../../examples/" + relative);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Dry ice from the shipped example (four rigid linear molecules, under pressure) with the first
// molecule tilted off its three-fold axis, so that the molecules turn as the crystal relaxes.
std::string dry_ice_input() {
  std::string s = example_input("co2/co2_relax.dmain");
  const std::pair<const char*, const char*> tilt[] = {
      {"O_F1_1____2___      0.117954    0.117954    0.117954", "O_F1_1____2___      0.125000    0.110000    0.118385"},
      {"O_F1_1____3___     -0.117954   -0.117954   -0.117954", "O_F1_1____3___     -0.125000   -0.110000   -0.118385"}};
  for (const auto& [from, to] : tilt) {
    const auto at = s.find(from);
    if (at != std::string::npos) s.replace(at, std::string(from).size(), to);
  }
  return s;
}

// The trial points of the line search are evaluated as values: the run's structure holds only
// points the minimiser accepted (it is always a structure evaluated before), and the relaxation
// is the same, to the last bit and line for line, as when the run's structure follows every
// point evaluated. The report prints every cycle's energy, the steps proposed with the
// molecules' rotation axes in their own frames, and the minimiser's messages.
TEST(StageRelaxation, LineSearchEvaluatesTrialPointsWithoutWritingTheRun) {
  const std::string latt = " 1.02 0.01 0.0\n 0.0 0.98 0.0\n 0.0 0.02 1.03\n";
  const std::string atoms =
      "AR_1            0.0 0.0 0.0\nLEVEL 0\n 0.0\nAR_1            0.01 0.5 0.52\nDUPL\nAR_1            0.5 -0.01 0.5\nDUPL\nAR_1            0.5 0.5 0.02\nDUPL\n";
  std::string argon = fcc_input(latt, atoms, "CONP\nMAXI 40\nLIMI 0.000000001\nLIMG 0.0\n");
  argon.replace(argon.find("PRIN VARN 0"), 11, "PRIN VARN 2\nPRIN MINI 3");
  std::string dry_ice = dry_ice_input();
  ASSERT_NE(dry_ice.find("0.125000    0.110000"), std::string::npos);
  ASSERT_NE(dry_ice.find("STAR VARN"), std::string::npos);
  dry_ice.insert(dry_ice.find("STAR VARN"), "PRIN VARN 2\nPRIN MINI 3\n");
  // An ion pair whose induced dipoles are made self-consistent at every point of the line.
  std::string induced = example_input("induction/ion_pair_cluster.dmain");
  ASSERT_NE(induced.find("POLZ"), std::string::npos);
  induced.insert(induced.find("STAR VARN"), "PRIN MINI 3\n");
  const struct {
    const char* name;
    std::string input;
    const char* printed;
  } cases[] = {{"distorted fcc argon", argon, "Strain derivatives for matrix deformation"},
               {"dry ice", dry_ice, "(eV per radian) ["},
               {"polarisable ion pair", induced, "Intermolecular induction energy"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::ScratchDir dir("stage_line_trials");
    std::vector<Visit> visits;
    const testsupport::Run run = relax_recording(c.input, false, visits);
    ASSERT_EQ(run.status, 0) << run.output;
    const Crystal relaxed = run_crystal(testsupport::model(), testsupport::coanis());
    const double energy = testsupport::stage().varsav.etot;
    const int cycles = testsupport::stage().itcntl.cycle;
    ASSERT_GT(visits.size(), 4u);

    int trials = 0;
    for (std::size_t k = 0; k < visits.size(); ++k) {
      SCOPED_TRACE(k);
      if (!visits[k].stage_pass || same_structure(visits[k].evaluated, visits[k].run)) continue;
      ++trials;
      bool evaluated_before = false;
      for (std::size_t j = 0; j < k && !evaluated_before; ++j) {
        evaluated_before = same_structure(visits[k].run, visits[j].evaluated);
      }
      EXPECT_TRUE(evaluated_before) << "the run's structure was never evaluated";
    }
    EXPECT_GE(trials, 3);
    // The final structure is that of the last pass.
    std::size_t last = visits.size() - 1;
    while (last > 0 && !visits[last].stage_pass) --last;
    EXPECT_TRUE(same_structure(relaxed, visits[last].evaluated));

    std::vector<Visit> followed;
    const testsupport::Run before = relax_recording(c.input, true, followed);
    ASSERT_EQ(before.status, 0) << before.output;
    EXPECT_EQ(followed.size(), visits.size());
    crystaltest::expect_same_crystal(run_crystal(testsupport::model(), testsupport::coanis()), relaxed);
    EXPECT_EQ(crystaltest::bits(testsupport::stage().varsav.etot), crystaltest::bits(energy));
    EXPECT_EQ(testsupport::stage().itcntl.cycle, cycles);
    // The report line for line, up to the clock figures at its end.
    const std::vector<std::string> a = run.lines(), b = before.lines();
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t k = 0; k < a.size() && a[k] != "Timing information"; ++k) {
      if (a[k].find(" time") != std::string::npos) continue;
      EXPECT_EQ(a[k], b[k]) << "line " << k + 1;
    }
    EXPECT_NE(run.output.find(c.printed), std::string::npos);
  }
}

TEST(StageRelaxation, StageFlow) {
  struct Case {
    const char* name;
    std::string input;
    int status;
    int cycle;       // cycle counter after the run
    int outcome;     // cexit (-1: converged, 1 or 2)
    int evaluations; // energy evaluations of the last stage (-1: not checked)
    const char* printed;
    bool hessian_requests = false;
  } cases[] = {
      {"MAXI 0: one pass, no step", neutral_rocksalt("NOPR\nSTAR\nSTOP\n"), 0, 1, 0, 1, " Final lattice vectors are\n"},
      {"MAXI 1: the limit message after the first step, then the final pass",
       neutral_rocksalt("MAXI 1\nNOPR\nSTAR\nSTOP\n"), 0, 2, 5, 2,
       " Number of cycles has reached maximum permitted by the MAXI directive:  Coordinates dumped\n"},
      {"MAXI 3: the limit reached before convergence", neutral_rocksalt("MAXI 3\nNOPR\nSTAR\nSTOP\n"), 0, 4, 5, -1,
       "On returning from minimiser proposed alterations are:\n"},
      {"ENGO 1: an identity start still converges", neutral_rocksalt("MAXI 80\nENGO 1\nNOPR\nSTAR\nSTOP\n"), 0, -1, -1,
       -1, "      VALID MINIMISATION"},
      {"MAXU 1: the Hessian is recomputed at the same structure, and the run still converges",
       neutral_rocksalt("MAXI 80\nMAXU 1\nNOPR\nSTAR\nSTOP\n"), 0, -1, -1, -1,
       " HESSIAN RECALCULATED - NUMBER OF UPDATES IS EQUAL TO MAXIMUM PERMITTED\n", true},
      {"first stage without a settings block: one energy-only pass", neutral_rocksalt("STOP\n", "STAR VARN X\n"), 0,
       2, 0, 1, " Final basis positions are\n"},
      {"a completed stage, then one without a block: nothing more is evaluated",
       neutral_rocksalt("MAXI 30\nNOPR\nSTAR\nSTAR VARN AGAIN\nSTOP\n"), 0, 1, 0, 0, ""},
      {"DBAS 1: the iteration count, then the end-of-run report",
       neutral_rocksalt("NOPR\nSTAR\nSTOP\n") + "", 0, 1, 0, 1,
       "\nNumber of iterations =        1\n\n\nChanges in structure during program run (Refer to primitive cell)\n"},
      {"final properties without symmetry: numerical second derivatives, outside the stage's count",
       neutral_rocksalt("STAR\nSTOP\n"), 0, 1, 0, 1, " Final lattice vectors are\n"},
      {"a bad keyword", neutral_rocksalt("MAXX 3\nSTAR\nSTOP\n"), 1, 0, 0, 0,
       "\n ERROR - Unrecognised keyword MAXX\n         found whilst reading VARN parameters\n"},
  };
  // DBAS 1 case: the same input with the report switched on.
  std::string& dbas = cases[7].input;
  dbas.replace(dbas.find("DBAS 0"), 6, "DBAS 1");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::ScratchDir dir("stage_flow");
    testsupport::stage().varsav = StageEnergies{};
    auto run = testsupport::run_directives(c.input);
    EXPECT_EQ(run.status, c.status) << run.output;
    if (c.outcome >= 0) {
      EXPECT_EQ(testsupport::stage().cexit.outcome, c.outcome);
    } else {
      EXPECT_TRUE(testsupport::stage().cexit.outcome == 1 || testsupport::stage().cexit.outcome == 2) << testsupport::stage().cexit.outcome;
    }
    if (c.cycle >= 0) {
      EXPECT_EQ(testsupport::stage().itcntl.cycle, c.cycle);
    }
    if (c.evaluations >= 0) {
      EXPECT_EQ(testsupport::stage().varsav.evaluations, c.evaluations);
    }
    if (*c.printed) {
      EXPECT_NE(run.output.find(c.printed), std::string::npos) << run.output;
    }
    // A new Hessian costs an evaluation at the same structure, without a cycle.
    if (c.hessian_requests) {
      EXPECT_GT(testsupport::stage().varsav.evaluations, testsupport::stage().itcntl.cycle);
    }
  }
}

}  // namespace

namespace {

// The multipole sets of the species go to their atoms; under FIX the free atoms come first.
TEST(StageSetUp, ChsetCopiesSpeciesSetsToAtoms) {
  testsupport::reset_kalmort();
  testsupport::model().basis_species_count = 2;
  testsupport::model().species_atoms(1, 1) = 1;  // species 1: atoms 1, 2 (held fixed)
  testsupport::model().species_atoms(2, 1) = 2;
  testsupport::model().species_atoms(1, 2) = 3;  // species 2: atom 3 (free)
  testsupport::model().species_atoms(2, 2) = 3;
  testsupport::model().species_charges.ispcas(1) = -1;
  testsupport::model().species_charges.ispcas(2) = 2;
  FArray<double, 2> q(25, 2), dst(25, 3);
  FArray<int, 1> level(2);
  level(1) = 0;  // charge only
  level(2) = 1;  // charge and dipole
  for (int c = 1; c <= 25; ++c) {
    q(c, 1) = 10 + c;
    q(c, 2) = 20 + c;
  }
  struct Case {
    int fix;
    int species_of_column[3];
  } cases[] = {{shared::kFalse, {1, 1, 2}}, {shared::kTrue, {2, 1, 1}}};
  for (const Case& c : cases) {
    dst.fill(-1.0);
    chset(testsupport::model(), q.view(), dst.view(), level.view(), c.fix);
    for (int t = 1; t <= 3; ++t) {
      const int sp = c.species_of_column[t - 1];
      const int n = sp == 1 ? 1 : 4;
      for (int k = 1; k <= 25; ++k) EXPECT_EQ(dst(k, t), k <= n ? q(k, sp) : -1.0) << t << " " << k;
    }
  }
}

// Without a pair of sites inside any molecule the intramolecular totals are zero; a molecule
// of one site carrying a dipole keeps that dipole, turned into the cell frame by its axes.
TEST(StageSetUp, IntramolecularElectrostaticsWithoutSitePairs) {
  testsupport::reset_kalmort();
  testsupport::model().lattice.unit = 2.0;
  testsupport::model().molecule_data.z = 2;
  testsupport::model().basis_species_count = 2;
  testsupport::model().molecule_counts.molecules = 2;
  testsupport::model().molecule_counts.free_ions = 1;
  testsupport::model().molecule_frames.highest_explicit = 1;
  testsupport::model().molecule_lists.start(1) = 0;
  testsupport::model().molecule_lists.start(2) = 1;
  testsupport::model().molecule_lists.start(3) = 2;
  testsupport::model().molecule_lists.list(1) = 1;
  testsupport::model().molecule_lists.list(2) = 2;
  testsupport::model().atom_flags.free_ion(2) = shared::kTrue;
  testsupport::model().species_atoms(1, 1) = 1;
  testsupport::model().species_atoms(2, 1) = 1;
  testsupport::model().species_atoms(1, 2) = 2;
  testsupport::model().species_atoms(2, 2) = 2;
  testsupport::model().species_charges.ispcas(1) = 1;
  testsupport::model().species_charges.ispcas(2) = 2;
  testsupport::model().species_multipoles.level(1) = 1;
  testsupport::model().species_multipoles.components(1, 1) = 0.5;
  testsupport::model().species_multipoles.components(2, 1) = 0.3;  // Q10 = μz
  testsupport::model().species_multipoles.components(3, 1) = 0.0;  // Q11c = μx
  testsupport::model().species_multipoles.components(4, 1) = 0.4;  // Q11s = μy
  testsupport::model().species_multipoles.intramolecular_charge = 7.0;
  // Axes of molecule 1: local x along global y, local y along −x, z along z.
  testsupport::model().molecule_frames.rotation(2, 1, 1) = 1.0;
  testsupport::model().molecule_frames.rotation(1, 2, 1) = -1.0;
  testsupport::model().molecule_frames.rotation(3, 3, 1) = 1.0;
  auto run = testsupport::capture("", [] { intra2(testsupport::model(), testsupport::settings()); });
  EXPECT_FALSE(run.stopped) << run.output;
  EXPECT_EQ(testsupport::model().species_multipoles.intramolecular_charge, 0.0);
  EXPECT_DOUBLE_EQ(testsupport::model().molecular_dipoles.molecule(2, 1), 0.4);
  EXPECT_DOUBLE_EQ(testsupport::model().molecular_dipoles.cell[0], -0.4);  // local y → −x
  EXPECT_DOUBLE_EQ(testsupport::model().molecular_dipoles.cell[2], 0.3);
  // Dipoles are printed in e·Å (× the lattice unit 2 Å).
  EXPECT_NE(run.output.find("\nCHAR-CHAR           0.0000    (        0.0000  )\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("\nNumber of Energy calculations =        0\n"), std::string::npos);
  EXPECT_NE(run.output.find("      1      0.0000000     0.8000000     0.6000000     1.0000000"), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("  -0.8000000     0.0000000     0.6000000     1.0000000"), std::string::npos);
}

// Each run keeps its stage in its own context. A STAR without a settings block continues the
// stages of its own run only: in a second run it is a first stage (one energy pass from the
// start-up state), not the end of the first run's relaxation, and the second run leaves the
// first run's stage as that run left it.
TEST(StageRelaxation, EachRunKeepsItsOwnStage) {
  testsupport::ScratchDir dir("stage_contexts");
  const auto first = std::make_unique<RunContext>();
  const auto second = std::make_unique<RunContext>();
  testsupport::reset_kalmort();
  const auto a = testsupport::capture(neutral_rocksalt("MAXI 30\nNOPR\nSTAR\nSTOP\n"), [&] { cascad(*first); });
  ASSERT_EQ(a.status, 0) << a.output;
  const int cycles = first->stage.itcntl.cycle;
  const int evaluations = first->stage.varsav.evaluations;
  ASSERT_EQ(first->stage.itcntl.loop_state, 3);
  ASSERT_GT(evaluations, 1);

  testsupport::reset_kalmort();
  const auto b = testsupport::capture(neutral_rocksalt("STOP\n", "STAR VARN X\n"), [&] { cascad(*second); });
  ASSERT_EQ(b.status, 0) << b.output;
  EXPECT_EQ(second->stage.varsav.evaluations, 1);
  EXPECT_EQ(second->stage.itcntl.cycle, 2);
  EXPECT_EQ(second->stage.cexit.outcome, 0);
  EXPECT_EQ(first->stage.itcntl.cycle, cycles);
  EXPECT_EQ(first->stage.varsav.evaluations, evaluations);
  EXPECT_EQ(first->stage.itcntl.loop_state, 3);
}

// The settings the directives give belong to their run. A second run without NOIO, DBAS 0 and
// EXTN starts from the defaults (the model is ionic, its stage prints the end-of-run report),
// and the first run's settings stay as that run left them.
TEST(StageRelaxation, EachRunKeepsItsOwnSettings) {
  testsupport::ScratchDir dir("settings_contexts");
  const auto first = std::make_unique<RunContext>();
  const auto second = std::make_unique<RunContext>();
  testsupport::reset_kalmort();
  const auto a = testsupport::capture(neutral_rocksalt("MAXI 0\nNOPR\nSTAR\nSTOP\n", "EXTN 0.2\nSTAR VARN\n"),
                                      [&] { cascad(*first); });
  ASSERT_EQ(a.status, 0) << a.output;
  EXPECT_EQ(a.output.find("Number of iterations ="), std::string::npos) << a.output;

  std::string plain = neutral_rocksalt("MAXI 0\nNOPR\nSTAR\nSTOP\n");
  for (const std::string word : {"NOIO\n", "DBAS 0\n"}) plain.erase(plain.find(word), word.size());
  testsupport::reset_kalmort();
  const auto b = testsupport::capture(plain, [&] { cascad(*second); });
  ASSERT_EQ(b.status, 0) << b.output;
  EXPECT_NE(b.output.find("Number of iterations ="), std::string::npos) << b.output;
  EXPECT_FALSE(ltrue(second->settings.nion));
  EXPECT_EQ(second->settings.rest.dbas, 1);
  EXPECT_FALSE(ltrue(second->settings.logext));
  EXPECT_TRUE(ltrue(first->settings.nion));
  EXPECT_EQ(first->settings.rest.dbas, 0);
  EXPECT_TRUE(ltrue(first->settings.logext));
  EXPECT_DOUBLE_EQ(first->settings.exth, 0.2);
}

}  // namespace
