// The BASI section: atoms, molecule numbers, free ions, species grouping, equivalent sites,
// fractional coordinates and the multipole blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "crystal/basis_blocks.hpp"
#include "crystal/capacities.hpp"
#include "crystal/lattice_block.hpp"
#include "crystal/molecule_blocks.hpp"
#include "crystal/multipole_blocks.hpp"
#include "crystal/species_blocks.hpp"
#include "input/basis.hpp"
#include "run_settings/run_control.hpp"
#include "run_settings/stage_settings.hpp"
#include "support/kalmort_run.hpp"

namespace {

using namespace kalmort;
using shared::ltrue;
using testsupport::run_directives;

// A 15-character label field followed by the numbers.
std::string atom(const std::string& label, const std::string& rest) {
  std::string f = label;
  f.resize(16, ' ');
  return f + rest + "\n";
}

const std::string kCube10 = "CUTO 1.0 5.\nLATT\n10.0 0 0\n0 10.0 0\n0 0 10.0\n";
const std::string kCube1 = "CUTO 1.0 5.\nLATT\n1.0 0 0\n0 1.0 0\n0 0 1.0\n";

std::string charge(const std::string& q) { return "LEVEL 0\n" + q + "\n"; }

TEST(Basis, RockSaltCellOfFreeIons) {
  std::string d = kCube10 + "BASI\n";
  const double half = 5.0;
  int k = 0;
  for (int x = 0; x < 2; ++x)
    for (int y = 0; y < 2; ++y)
      for (int z = 0; z < 2; ++z) {
        const bool na = (x + y + z) % 2 == 0;
        d += atom(na ? "NA" : "CL", std::to_string(x * half) + " " + std::to_string(y * half) + " " +
                                       std::to_string(z * half));
        d += (k++ < 2) ? charge(na ? "1." : "-1.") : "DUPL\n";
      }
  d += "ENDS\nSTOP\n";
  auto run = run_directives(d);
  ASSERT_FALSE(ltrue(testsupport::settings().directive_state.input_error)) << run.output;
  EXPECT_EQ(testsupport::model().basis_atoms, 8);
  EXPECT_EQ(testsupport::model().basis_species_count, 2);
  EXPECT_EQ(testsupport::model().species_data.species_count, 2);
  EXPECT_EQ(testsupport::model().species_names.name[0], "NA        ");
  EXPECT_EQ(testsupport::model().species_data.charge(1), 1.0);
  EXPECT_EQ(testsupport::model().species_data.charge(2), -1.0);
  EXPECT_EQ(testsupport::model().species_atoms(1, 1), 1);
  EXPECT_EQ(testsupport::model().species_atoms(2, 1), 4);
  EXPECT_EQ(testsupport::model().species_atoms(1, 2), 5);
  EXPECT_EQ(testsupport::model().species_atoms(2, 2), 8);
  for (int i = 1; i <= 8; ++i) {
    EXPECT_EQ(testsupport::model().atom_records(i).label.substr(0, 2), i <= 4 ? "NA" : "CL");
    EXPECT_TRUE(ltrue(testsupport::model().atom_flags.free_ion(i)));
  }
  EXPECT_EQ(testsupport::model().molecule_counts.free_ions, 8);
  EXPECT_EQ(testsupport::model().molecule_counts.molecules, 8);
  EXPECT_NE(run.output.find(" Basis species as input"), std::string::npos);
  EXPECT_NE(run.output.find(" Basis origin shifted"), std::string::npos);
  EXPECT_NE(run.output.find("     1       0.00000000       0.00000000       0.00000000   NA                      1"),
            std::string::npos);
}

TEST(Basis, TheEwaldSplitIsChosenForTheBasisBeforeTheNextDirective) {
  // The Ewald cut-off belongs to the basis just read: a SPLI right after the section tapers from
  // it. Both Gaussian tails equal 1/A at the cut-off, with the work per atom fixed by the volume
  // per atom: Rc = (V²/n)^(1/6) sqrt(ln A) / (sqrt(pi) w), eta = sqrt(ln A) / Rc.
  auto run = run_directives(kCube10 + "BASI\n" + atom("NA", "0. 0. 0.") + charge("1.") + atom("CL", "5. 5. 5.") +
                            charge("-1.") + "ENDS\nSPLI 2.0 4.0\nSTOP\n");
  ASSERT_FALSE(ltrue(testsupport::settings().directive_state.input_error)) << run.output;
  const double a = testsupport::settings().ewald_constants.accuracy;
  const double w = testsupport::settings().ewald_constants.weighting;
  const double s = std::sqrt(std::log(a));
  const double rc = std::pow(1000.0 * 1000.0 / 2.0, 1.0 / 6.0) * s / (std::sqrt(M_PI) * w);
  const CutoffRadii& cutoffs = testsupport::settings().cutoffs;
  EXPECT_NEAR(cutoffs.ewald_taper_start, rc, 1e-12 * rc);
  EXPECT_NEAR(cutoffs.ewald_taper_end, rc + 2.0, 1e-12 * rc);
  EXPECT_NEAR(cutoffs.ewald_cutoff, rc + 4.0, 1e-12 * rc);
  EXPECT_NEAR(testsupport::settings().ewald_constants.eta, s / rc, 1e-12 * s / rc);
  // The section's report gives the split before the next directive's lines.
  const auto split = run.output.find(" Cut off value for direct lattice sum");
  const auto spline = run.output.find(" Potentials will be cutoff with a spline");
  ASSERT_NE(split, std::string::npos) << run.output;
  ASSERT_NE(spline, std::string::npos) << run.output;
  EXPECT_LT(split, spline);
}

TEST(Basis, SpeciesGroupingIsAStableSortByFirstAppearance) {
  std::mt19937 rng(7);
  const char* names[] = {"C1", "H1", "O1", "N1", "C1_molA", "C1_molB"};
  for (int trial = 0; trial < 20; ++trial) {
    testsupport::reset_kalmort();
    const int n = 1 + static_cast<int>(rng() % 40);
    std::vector<std::string> labels;
    for (int i = 1; i <= n; ++i) {
      std::string l = names[rng() % 6];
      l.resize(15, ' ');
      testsupport::model().atom_records(i).label = l;
      labels.push_back(l.substr(0, 10));
      testsupport::model().input_order(i) = i;
    }
    // Independent grouping: rank of each key by first appearance, then a stable sort.
    std::map<std::string, int> rank;
    for (const auto& l : labels) rank.emplace(l, static_cast<int>(rank.size()));
    std::vector<int> expected(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) expected[static_cast<std::size_t>(i)] = i + 1;
    std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) {
      return rank[labels[static_cast<std::size_t>(a - 1)]] < rank[labels[static_cast<std::size_t>(b - 1)]];
    });
    int nspe = 0;
    srttyp(testsupport::model(), FView<int, 1>(testsupport::model().input_order.data(), {kMaxAtoms}), n, 1, nspe);
    EXPECT_EQ(nspe, static_cast<int>(rank.size()));
    for (int i = 1; i <= n; ++i) EXPECT_EQ(testsupport::model().input_order(i), expected[static_cast<std::size_t>(i - 1)]);
    for (int s = 1; s <= nspe; ++s) {
      for (int p = testsupport::model().species_atoms(1, s); p <= testsupport::model().species_atoms(2, s); ++p) {
        EXPECT_EQ(rank[labels[static_cast<std::size_t>(testsupport::model().input_order(p) - 1)]], s - 1);
      }
    }
  }
}

TEST(Basis, TwoMoleculesAreSortedIntoSpecies) {
  std::string d = kCube10 + "BASI\n" + atom("C1", "1. 1. 1. 1") + "LEVEL 1\n-.2\n0. 0. .1\n" +
                  atom("H1", "2. 1. 1. 1") + charge(".2") + atom("C1", "4. 4. 4. 2") + "DUPL\n" +
                  atom("H1", "5. 4. 4. 2") + "DUPL\n" + "ENDS\nSTOP\n";
  auto run = run_directives(d);
  ASSERT_FALSE(ltrue(testsupport::settings().directive_state.input_error)) << run.output;
  const int expected_links[4] = {1, 3, 2, 4};
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(testsupport::model().input_order(i), expected_links[i - 1]);
  EXPECT_EQ(testsupport::model().atom_records(2).position[0], 4.0);
  EXPECT_EQ(testsupport::model().atom_records(2).molecule, 2);
  EXPECT_EQ(testsupport::model().molecule_counts.molecules, 2);
  EXPECT_EQ(testsupport::model().molecule_counts.free_ions, 0);
  EXPECT_TRUE(ltrue(testsupport::model().molecule_frames.has_multipoles));
  EXPECT_FALSE(ltrue(testsupport::model().atom_flags.high_level));
  EXPECT_EQ(testsupport::model().species_multipoles.components(4, 1), 0.1);
}

TEST(Basis, MoleculeNumbering) {
  struct Case {
    std::vector<std::string> numbers;  // the fourth word of each atom line
    std::vector<int> molecules;        // in input order (all atoms have distinct species here)
    bool error;
  } cases[] = {
      {{"3", ""}, {3, 4}, false},
      {{"0", "2"}, {3, 2}, false},            // 0 is automatic; numbered above every explicit one
      {{"", "1"}, {2, 1}, false},             // an automatic number never collides with a later one
      {{"1.0", "x"}, {1, 2}, true},           // not integers: refused, the atoms numbered automatically
      {{"-"}, {1}, true},                      // a sign alone is no number
      {{"201"}, {201}, false},                // the tables hold as many molecules as basis atoms
      {{std::to_string(kMaxMolecules)}, {kMaxMolecules}, false},
      {{std::to_string(kMaxMolecules + 1)}, {kMaxMolecules + 1}, true},
      {{"-4"}, {-4}, true},
  };
  for (const Case& c : cases) {
    std::string d = kCube10 + "BASI\n";
    for (std::size_t i = 0; i < c.numbers.size(); ++i) {
      const std::string label = "S" + std::to_string(i + 1);
      d += atom(label, std::to_string(i + 1) + ". 0. 0. " + c.numbers[i]) + "LEVEL 1\n0.\n0. 0. 0.\n";
    }
    d += "ENDS\nSTOP\n";
    auto run = run_directives(d);
    SCOPED_TRACE(d);
    EXPECT_EQ(ltrue(testsupport::settings().directive_state.input_error), c.error) << run.output;
    for (std::size_t i = 0; i < c.molecules.size(); ++i) {
      EXPECT_EQ(testsupport::model().atom_records(static_cast<int>(i) + 1).molecule, c.molecules[i]);
    }
  }
}

// A molecule number written otherwise than as an integer would leave its atom out of the
// molecule meant (numbered automatically, as a word that is no number used to be): it is refused,
// naming the atom, its line and the word, and the run will not start a calculation. Integers,
// with or without a sign, and no word at all are taken.
TEST(Basis, AMoleculeNumberThatIsNoIntegerIsRefusedNamingTheAtom) {
  struct Case {
    std::string word;
    bool refused;
  } cases[] = {{"4.0", true},  {"4.", true},  {".4", true}, {"4x", true}, {"NaN", true}, {"nan", true},
               {"+", true},    {"-", true},   {"4", false}, {"+4", false}, {"0", false}, {"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    const std::string head = kCube10 + "BASI\n" + atom("C1", "1. 1. 1. 4") + "LEVEL 1\n0.\n0. 0. 0.\n";
    const long line = 1 + std::count(head.begin(), head.end(), '\n');
    auto run = run_directives(head + atom("O1", "2. 1. 1. " + c.word) + "LEVEL 1\n0.\n0. 0. 0.\nENDS\nSTOP\n");
    EXPECT_EQ(ltrue(testsupport::settings().directive_state.input_error), c.refused) << run.output;
    char message[200];
    std::snprintf(message, sizeof message,
                  " ERROR - BASI atom O1              on line%7ld of standard input: the molecule number \"%s\" is not an"
                  " integer\n         write it as digits alone (or leave it out for an automatic number)\n",
                  line, c.word.c_str());
    EXPECT_EQ(run.output.find(message) != std::string::npos, c.refused) << run.output;
  }
}

TEST(Basis, CentreLineAndLabelField) {
  // Numbers inside the 15-character label field belong to the label.
  auto run = run_directives(kCube10 + "BASI\nCENT 0.5 0.5 0.5\n" + atom("NA", "1. 1. 1.") + charge("1.") +
                            "ENDS\nSTOP\n");
  EXPECT_EQ(testsupport::model().lattice.origin[0], 0.0);
  EXPECT_EQ(testsupport::model().atom_records(1).position[0], 1.0);
  run = run_directives(kCube10 + "BASI\n" + atom("CENT", "0.5 0.5 0.5") + atom("NA", "1. 1. 1.") +
                       charge("1.") + "ENDS\nSTOP\n");
  EXPECT_EQ(testsupport::model().lattice.origin[0], 0.5);
  EXPECT_EQ(testsupport::model().atom_records(1).position[0], 0.5);
  EXPECT_NE(run.output.find(" Origin of basis\n\n       0.50000000      0.50000000      0.50000000"),
            std::string::npos);
  // A label longer than the field is cut to 15 characters.
  run = run_directives(kCube10 + "BASI\nNA_a_very_long_label 1. 1. 1.\n" + charge("1.") + "ENDS\nSTOP\n");
  EXPECT_EQ(testsupport::model().atom_records(1).label, "NA_a_very_long_");
}

TEST(Basis, EquivalentSitesAtTheToleranceBoundary) {
  const double tiny = std::ldexp(1.0, -20);   // just inside the default accuracy of 1e-6
  const double small = std::ldexp(1.0, -19);  // just outside it
  struct Case {
    double shift;
    bool equivalent;
  } cases[] = {{0.0, true}, {tiny, true}, {small, false}};
  for (const Case& c : cases) {
    char line[80];
    std::snprintf(line, sizeof line, "%.17f 0.25 0.25", 1.5 + c.shift);
    auto run = run_directives(kCube1 + "BASI\n" + atom("A1", "0.5 0.25 0.25") + charge("1.") + atom("B1", line) +
                              charge("-1.") + "ENDS\nSTOP\n");
    EXPECT_EQ(ltrue(testsupport::settings().directive_state.input_error), c.equivalent) << run.output;
    EXPECT_EQ(run.output.find(" ERROR - Basis species   1 and   2 are at equivalent lattice sites.") != std::string::npos,
              c.equivalent);
  }
}

TEST(Basis, FractionalCoordinatesAndCellIndices) {
  testsupport::reset_kalmort();
  testsupport::model().lattice.reciprocal(1, 1) = testsupport::model().lattice.reciprocal(2, 2) = testsupport::model().lattice.reciprocal(3, 3) = 1.0;
  testsupport::model().basis_atoms = 1;
  testsupport::model().atom_records(1).position = {-1e-13, -0.25, 2.5};
  catocr(testsupport::model());
  EXPECT_EQ(testsupport::model().fractional_sites.frac(1, 1), 0.0);
  EXPECT_EQ(testsupport::model().fractional_sites.icell(1, 1), 0);
  EXPECT_EQ(testsupport::model().fractional_sites.frac(1, 2), 0.75);
  EXPECT_EQ(testsupport::model().fractional_sites.icell(1, 2), -1);
  EXPECT_EQ(testsupport::model().fractional_sites.frac(1, 3), 0.5);
  EXPECT_EQ(testsupport::model().fractional_sites.icell(1, 3), 2);

  // Round trip in a triclinic cell: position = sum over axes of (ICELL + FRAC) a_i.
  run_directives("CUTO 1.0 5.\nLATT\n4.0 0.0 0.0\n1.0 5.0 0.0\n0.5 1.5 6.0\nSTOP\n");
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-20.0, 20.0);
  testsupport::model().basis_atoms = 50;
  for (int j = 1; j <= 50; ++j) testsupport::model().atom_records(j).position = {u(rng), u(rng), u(rng)};
  catocr(testsupport::model());
  for (int j = 1; j <= 50; ++j) {
    for (int c = 1; c <= 3; ++c) {
      double r = 0;
      for (int i = 1; i <= 3; ++i) r += (testsupport::model().fractional_sites.icell(j, i) + testsupport::model().fractional_sites.frac(j, i)) * testsupport::model().lattice.vectors(c, i);
      EXPECT_NEAR(r, testsupport::model().atom_records(j).position[static_cast<std::size_t>(c - 1)], 1e-12);
    }
    for (int i = 1; i <= 3; ++i) {
      EXPECT_GE(testsupport::model().fractional_sites.frac(j, i), 0.0);
      EXPECT_LT(testsupport::model().fractional_sites.frac(j, i), 1.0);
    }
  }
}

TEST(Basis, FreeIonFlagsFollowTheSpeciesSort) {
  // Input order: A1 (molecule 1), B1 (automatic, charge only: a free ion), A1 (molecule 2).
  auto run = run_directives(kCube10 + "BASI\n" + atom("A1", "1. 1. 1. 1") + "LEVEL 1\n.5\n0. 0. 0.\n" +
                            atom("B1", "3. 3. 3.") + charge("-1.") + atom("A1", "6. 6. 6. 2") + "DUPL\n" +
                            "ENDS\nSTOP\n");
  ASSERT_FALSE(ltrue(testsupport::settings().directive_state.input_error)) << run.output;
  EXPECT_EQ(testsupport::model().atom_records(3).label.substr(0, 2), "B1");
  EXPECT_FALSE(ltrue(testsupport::model().atom_flags.free_ion(1)));
  EXPECT_FALSE(ltrue(testsupport::model().atom_flags.free_ion(2)));
  EXPECT_TRUE(ltrue(testsupport::model().atom_flags.free_ion(3)));
  EXPECT_EQ(testsupport::model().atom_records(3).molecule, 3);
  EXPECT_EQ(testsupport::model().molecule_counts.free_ions, 1);
}

// N atoms on a 40 × 40 × n grid of a cubic cell (every site distinct), with alternating
// charges, free ions; CENTRE before the first atom when asked.
std::string grid_basis(int n, bool centre) {
  std::string d = "CUTO 1.0 0.5\nLATT\n40.0 0 0\n0 40.0 0\n0 0 40.0\nPRIN BASI -1\nBASI\n";
  if (centre) d += "CENT 0.1 0.1 0.1\n";
  for (int i = 0; i < n; ++i) {
    const int x = i % 40, y = (i / 40) % 40, z = i / 1600;
    d += atom(i % 2 == 0 ? "NA" : "CL", std::to_string(x) + ".25 " + std::to_string(y) + ".25 " + std::to_string(z) + ".25") +
         (i < 2 ? charge(i == 0 ? "1." : "-1.") : "DUPL\n");
  }
  return d + "ENDS\nSTOP\n";
}

// An atom beyond a million cells of the origin has no cell index: the run stops at the refusal,
// naming every such atom, and reads nothing after the section (the molecule set-up of a MOLE
// section would otherwise work on positions it cannot place). Atoms within the limit are read.
TEST(Basis, AnAtomBeyondAMillionCellsStopsTheRunAtTheRefusal) {
  const std::string mole = "POTE\nSPEC\nC1 0.0 12.0\nO1 0.0 16.0\nENDS\nENDS\nMOLE\nCUTM 3.0\nNNCU\nC1 O1 1.3\nENDS\nENDS\n";
  struct Case {
    std::string x;  // the first coordinate of the second atom, lattice units (cube edge 10)
    bool stopped;
  } cases[] = {{"100000000000000000000.0", true}, {"-10000010.0", true}, {"9999990.0", false}, {"2.", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    auto run = run_directives(kCube10 + "BASI\n" + atom("C1", "1. 1. 1. 1") + "LEVEL 1\n.5\n0. 0. 0.\n" +
                              atom("O1", c.x + " 1. 1. 1") + "LEVEL 1\n-.5\n0. 0. 0.\nENDS\n" + mole + "STOP\n");
    const bool refused = run.output.find("has the fractional coordinate") != std::string::npos;
    EXPECT_EQ(refused, c.stopped) << run.output;
    if (!c.stopped) continue;
    EXPECT_TRUE(run.stopped);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find(" ERROR - BASI atom O1              has the fractional coordinate "), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("\n         Give every BASI coordinate (lattice units) within a million cells of the origin;"
                              " the run stops\n"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("START OF REPULSION"), std::string::npos) << "nothing after the section is read";
  }
}

// The basis holds as many atoms as the cell has atom records: a basis of more atoms than the
// tables once held is read in full, without an error.
TEST(Basis, ThousandsOfAtomsAreRead) {
  auto run = run_directives(grid_basis(6001, false));
  EXPECT_FALSE(ltrue(testsupport::settings().directive_state.input_error)) << run.output.substr(0, 3000);
  EXPECT_EQ(testsupport::model().basis_atoms, 6001);
  EXPECT_EQ(testsupport::model().molecule_counts.free_ions, 6001);
  EXPECT_EQ(run.output.find("ERROR"), std::string::npos);
}

// A basis beyond the capacity stops the run with one message that names the number of atoms
// given, the capacity and the directive to change, however many atoms lie beyond it (their
// multipole blocks and a CENT line are not taken for atoms), and nothing about the truncated
// crystal follows (no charge-neutrality complaint).
TEST(Basis, ABasisBeyondTheCapacityStopsWithOneMessage) {
  for (int extra : {1, 7}) {
    SCOPED_TRACE(extra);
    const int given = kMaxBasis + extra;
    auto run = run_directives(grid_basis(given, extra > 1));
    EXPECT_TRUE(run.stopped);
    EXPECT_EQ(run.status, 1);
    char expected[160];
    std::snprintf(expected, sizeof expected, " ERROR - the BASI section gives %8d basis atoms; the program holds at most %6d\n", given,
                  kMaxBasis);
    EXPECT_NE(run.output.find(expected), std::string::npos) << run.output.substr(run.output.size() > 2000 ? run.output.size() - 2000 : 0);
    EXPECT_NE(run.output.find("Give a smaller basis (cell) on the BASI directive."), std::string::npos);
    std::size_t errors = 0;
    for (auto at = run.output.find("ERROR"); at != std::string::npos; at = run.output.find("ERROR", at + 1)) ++errors;
    EXPECT_EQ(errors, 1u);
    EXPECT_EQ(run.output.find("charge neutral"), std::string::npos);
  }
}

TEST(Multipoles, LevelFourFillsAllComponentsAndScalScalesThem) {
  const std::string block =
      "LEVEL 4\n1.\n2. 3. 4.\n5. 6. 7. 8. 9.\n10. 11. 12. 13. 14. 15. 16.\n17. 18. 19. 20. 21. 22. 23.\n24. 25.\n";
  auto run = run_directives(kCube10 + "BASI\n" + atom("O1", "1. 1. 1. 1") + block + "ENDS\nSTOP\n");
  ASSERT_FALSE(ltrue(testsupport::settings().directive_state.input_error)) << run.output;
  for (int c = 1; c <= 25; ++c) EXPECT_EQ(testsupport::model().species_multipoles.components(c, 1), c);
  EXPECT_EQ(testsupport::model().species_multipoles.level(1), 4);
  EXPECT_TRUE(ltrue(testsupport::model().atom_flags.high_level));

  run = run_directives("SCAL 0.5\n" + kCube10 + "BASI\n" + atom("O1", "1. 1. 1. 1") + block + "ENDS\nSTOP\n");
  for (int c = 1; c <= 25; ++c) EXPECT_EQ(testsupport::model().species_multipoles.components(c, 1), 0.5 * c);
  EXPECT_EQ(testsupport::model().species_data.charge(1), 0.5);
}

// A line without words inside the section, and inside a multipole block between its keyword
// and its value lines, is skipped: the section reads as it does without it.
TEST(Multipoles, LinesWithoutWordsInsideBlocksAreSkipped) {
  auto blank_after_every_line = [](const std::string& text) {
    std::string out;
    for (char ch : text) {
      out += ch;
      if (ch == '\n') out += "\n   \n";
    }
    return out;
  };
  const std::string level4 =
      "LEVEL 4\n1.\n2. 3. 4.\n5. 6. 7. 8. 9.\n10. 11. 12. 13. 14. 15. 16.\n17. 18. 19. 20. 21. 22. 23.\n24. 25.\n";
  // A rejected block (level 5) is passed over line by line before the next atom.
  const std::string atoms = atom("O1", "1. 1. 1. 1") + level4 + atom("H1", "2. 2. 2. 1") + charge(".5") +
                            atom("O1", "6. 6. 6. 2") + "DUPL\n" + atom("X1", "3. 3. 3. 3") +
                            "LEVEL 5\n1.\n2. 3. 4.\n5.\n6.\n7.\n8.\n" + atom("N1", "4. 4. 4. 3") + charge("-.5");
  auto plain = run_directives(kCube10 + "BASI\n" + atoms + "ENDS\nSTOP\n");
  const int species = testsupport::model().species_data.species_count;
  ASSERT_EQ(species, 3) << plain.output;
  std::vector<double> expected;
  for (int k = 1; k <= species; ++k) {
    for (int c = 1; c <= 25; ++c) expected.push_back(testsupport::model().species_multipoles.components(c, k));
  }
  EXPECT_EQ(expected[24], 25.0);  // the last hexadecapole component of O1

  auto spaced = run_directives(blank_after_every_line(kCube10 + "BASI\n" + atoms + "ENDS\nSTOP\n"));
  auto untimed = [](const std::string& text) { return text.substr(0, text.find("\nTiming information")); };
  EXPECT_EQ(untimed(spaced.output), untimed(plain.output));
  ASSERT_EQ(testsupport::model().species_data.species_count, species);
  for (int k = 1; k <= species; ++k) {
    for (int c = 1; c <= 25; ++c) {
      EXPECT_EQ(testsupport::model().species_multipoles.components(c, k), expected[static_cast<std::size_t>(25 * (k - 1) + c - 1)])
          << k << " " << c;
    }
  }
  EXPECT_EQ(testsupport::model().species_data.charge(3), -0.5);
  EXPECT_EQ(testsupport::model().basis_atoms, 5);  // the atom of the rejected block stays an atom
}

TEST(Multipoles, ErrorsInBlocks) {
  struct Case {
    std::string atoms;
    std::string message;
    int species;
  } cases[] = {
      {atom("O1", "1. 1. 1. 1") + charge("-1.") + atom("O1", "2. 2. 2. 2") + charge("-1."),
       "\n ERROR - The species type O1         is\n duplicated.\n Use the DUPL keyword for second molecule\n", 1},
      {atom("O1", "1. 1. 1. 1") + "DUPL\n",
       "\n ERROR - The species type O1         is labelled DUPL\n but no duplicate has been read in yet\n", 0},
      {atom("O1", "1. 1. 1. 1") + "LEVL 0\n",
       "\n ERROR in distributed multipole input -  expected keyword LEVEL or DUPL, found: LEVL\n", 0},
      // A level outside 0..4: its lines are read and discarded (six of them, as for level 4).
      {atom("O1", "1. 1. 1. 1") + "LEVEL 5\n1.\n2. 3. 4.\n5.\n6.\n7.\n8.\n" + atom("H1", "2. 2. 2. 1") + charge(".5"),
       "\n ERROR - multipole level       5 for species O1         is outside 0 to 4\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.atoms);
    auto run = run_directives(kCube10 + "BASI\n" + c.atoms + "ENDS\nSTOP\n");
    EXPECT_TRUE(ltrue(testsupport::settings().directive_state.input_error));
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    EXPECT_EQ(testsupport::model().species_data.species_count, c.species);
    EXPECT_EQ(run.output.find("Unidentified directive"), std::string::npos);
  }
}

TEST(Multipoles, SpeciesLimit) {
  std::string d = "CUTO 1.0 5.\nLATT\n100.0 0 0\n0 100.0 0\n0 0 100.0\nPRIN BASI -1\nBASI\n";
  for (int i = 0; i < 1001; ++i) {
    d += atom("S" + std::to_string(i), std::to_string(i % 100) + ".5 " + std::to_string(i / 100) + ".5 0.") +
         charge("0.");
  }
  d += "ENDS\nSTOP\n";
  auto run = run_directives(d);
  EXPECT_TRUE(ltrue(testsupport::settings().directive_state.input_error));
  EXPECT_EQ(testsupport::model().species_data.species_count, 1000);
  EXPECT_NE(run.output.find("\n ERROR - The limit of 1000 species has been exceeded\n"), std::string::npos);
}

}  // namespace
