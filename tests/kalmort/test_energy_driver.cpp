// The energy driver's switches: the term mask, the variable set MODE, the derivative order, the
// energy slots and totals, the terms that are not in the program yet, the printed matrix and
// gradient, the preparation of a calculation, the molecule tables of a basis without MOLE, and
// the layouts with sites held fixed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <vector>

#include "crystal/basis_blocks.hpp"
#include "crystal/lattice_block.hpp"
#include "crystal/molecule_blocks.hpp"
#include "input/molecule_geometry.hpp"
#include "crystal/multipole_blocks.hpp"
#include "crystal/polarisability_blocks.hpp"
#include "energy_fixture.hpp"
#include "evaluation/energy_terms.hpp"
#include "evaluation/sum_constants.hpp"
#include "run_settings/print_control.hpp"
#include "run_settings/run_control.hpp"
#include "support/capture.hpp"
#include "support/kalmort_run.hpp"

namespace {

using namespace energytest;
using energytest::Crystal;  // the test description of a crystal, not the evaluated value
using shared::kFalse;
using shared::kTrue;

constexpr double kSentinel = 7.25;

void fill(FArray<double, 1>& a, double v) { a.fill(v); }

TEST_F(EnergyTest, TermMaskSelectsWhatEntersTheTotal) {
  load(fixture_crystal(true));
  const double short_range = evaluate(0, 2, kShortRangeOnly);
  ASSERT_NE(short_range, 0.0);
  // Values the stage would leave for terms that are off, and stale Ewald slots, in the record
  // the evaluations below are handed.
  EvaluationRecord& record = testsupport::stage_record();
  record.engs.rd_when_off = 0.75;
  record.engs.three_when_off = 0.25;
  record.engs.torsion_when_off = 0.125;
  record.engs.ewald_charge = 3.0;
  record.engs.ewald_dipole = 4.0;
  record.rrfpol.charge_dipole = record.rrfpol.charge_dipole_copy = record.rrfpol.dipole_dipole = 5.0;
  struct Case {
    int iterm;
    double expected;  // ETOT
    int short_range, three_body, pair_sum;
  } cases[] = {
      // The non-ionic model: terms 2..6; no THBO or TORS section, no multipole of rank 2.
      {62, short_range, kTrue, kTrue, kTrue},
      {kShortRangeOnly, short_range + 2 * 0.25 + 2 * 0.125, kTrue, kFalse, kFalse},
      // Nothing on: the values for terms that are off; the three- and four-body ones doubled.
      {0, 0.75 + 2 * 0.25 + 2 * 0.125, kFalse, kFalse, kFalse},
      {32, 0.75 + 2 * 0.25 + 2 * 0.125, kFalse, kFalse, kTrue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.iterm);
    record.dngs.pair_sum = 9.0;
    const double etot = evaluate(0, 2, c.iterm);
    EXPECT_NEAR(etot, c.expected, 1e-12 * std::fabs(c.expected));
    const TermSwitches terms = terms_of(c.iterm);
    EXPECT_EQ(terms.ewald, kFalse);
    EXPECT_EQ(terms.short_range, c.short_range);
    EXPECT_EQ(terms.three_body, c.three_body);
    EXPECT_EQ(terms.pair_sum, c.pair_sum);
    // A stale pair-sum total never survives: no pair sum runs here (no higher multipoles).
    EXPECT_EQ(record.dngs.pair_sum, 0.0);
    // With the electrostatic term off the Ewald slots are zero.
    EXPECT_EQ(record.engs.ewald_charge, 0.0);
    EXPECT_EQ(record.engs.ewald_dipole, 0.0);
    EXPECT_EQ(record.rrfpol.charge_dipole, 0.0);
    EXPECT_EQ(record.rrfpol.dipole_dipole, 0.0);
    EXPECT_EQ(record.engs.electrostatic, record.engs.intramolecular);
  }
}

TEST_F(EnergyTest, PairSumTermsRunWithDerivatives) {
  struct Case {
    const char* name;
    int iterm;
    bool cluster, high_level, induction;
  } cases[] = {
      {"cluster", 2, true, false, false},
      {"higher multipoles", 62, false, true, false},
      {"induction", 2, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load(fixture_crystal(true));
    testsupport::settings().cluster = shared::lword(c.cluster);
    testsupport::model().atom_flags.high_level = shared::lword(c.high_level);
    testsupport::model().polarisabilities.induce = shared::lword(c.induction);
    testsupport::model().molecule_pairs.multipole_cutoff = testsupport::model().molecule_pairs.taper_start = testsupport::model().molecule_pairs.taper_end = 3.0;  // RDMA, lattice units
    tblcnt(testsupport::model(), testsupport::settings());  // as the calculation's set-up builds it for these switches
    double e0 = 0.0, e2 = 0.0;
    auto run = testsupport::capture("", [&] {
      e0 = evaluate(0, 2, c.iterm);
      e2 = evaluate(2, 2, c.iterm);
    });
    EXPECT_FALSE(run.stopped) << run.output;
    EXPECT_EQ(e2, e0);
    testsupport::reset_kalmort();
  }
  // Higher multipoles without term 6 (the VOID scan's mask 7 minus the Ewald bit) run.
  load(fixture_crystal(true));
  testsupport::model().atom_flags.high_level = kTrue;
  auto run = testsupport::capture("", [&] { evaluate(0, 1, 6); });
  EXPECT_FALSE(run.stopped) << run.output;
}

TEST_F(EnergyTest, DerivativeOrderDecidesWhichArraysAreWritten) {
  load(fixture_crystal(true));
  auto preset = [&] {
    fcs.fill(kSentinel);
    fcm.fill(kSentinel);
    for (auto* a : {&drec, &grad, &dsite, &dpair, &dextra, &dsix, &daux}) fill(*a, kSentinel);
  };
  auto all_equal = [](const auto& a, double v) {
    for (long k = 1; k <= a.size(); ++k) {
      if (a.flat(k) != v) return false;
    }
    return true;
  };
  // Order 0: energies only.
  preset();
  const double e0 = evaluate(0, 2);
  for (auto* a : {&drec, &grad, &dsite, &dpair, &dextra, &dsix, &daux}) EXPECT_TRUE(all_equal(*a, kSentinel));
  EXPECT_TRUE(all_equal(fcs, kSentinel));
  EXPECT_TRUE(all_equal(fcm, kSentinel));
  // Order 1: the gradient, the matrices untouched; the same energy.
  preset();
  EXPECT_DOUBLE_EQ(evaluate(1, 2), e0);
  EXPECT_TRUE(all_equal(fcs, kSentinel));
  EXPECT_TRUE(all_equal(fcm, kSentinel));
  EXPECT_FALSE(all_equal(grad, kSentinel));
  const std::vector<double> g1(grad.data(), grad.data() + nvar);
  // Order 2: both matrices, the same gradient.
  preset();
  EXPECT_DOUBLE_EQ(evaluate(2, 2), e0);
  for (int v = 1; v <= nvar; ++v) EXPECT_DOUBLE_EQ(grad(v), g1[static_cast<std::size_t>(v - 1)]) << v;
  EXPECT_FALSE(all_equal(fcm, kSentinel));
  for (long k = 1; k <= fcm.size(); ++k) ASSERT_NE(fcm.flat(k), kSentinel) << k;
  // One-word dummies for the matrices at order 1, as the phonon routine passes them.
  FArray<double, 2> one(1, 1);
  one(1, 1) = kSentinel;
  EnergyOutputs out = outputs();
  out.fcs = one.view();
  out.fcm = one.view();
  frcnst(run_crystal(testsupport::model(), testsupport::coanis()), list2.view(), list3.view(), list4.view(), request(1, 2), out);
  EXPECT_EQ(one(1, 1), kSentinel);
  EXPECT_DOUBLE_EQ(out.etot, e0);
}

TEST_F(EnergyTest, ModeOneLeavesTheStrainPartsAlone) {
  load(fixture_crystal(true));
  evaluate(2, 2);
  const std::vector<double> with_strains(grad.data(), grad.data() + nm);
  FArray<double, 2> full = fcm;
  StrainPositions& positions = record().strain_positions;
  for (int k = 1; k <= 6; ++k) positions.position(k) = 900 + k;  // positions of an earlier evaluation
  fill(grad, kSentinel);
  evaluate(2, 1);
  for (int k = 1; k <= 6; ++k) EXPECT_EQ(positions.position(k), 900 + k);
  for (int k = 1; k <= 6; ++k) EXPECT_EQ(grad(nm + k), kSentinel);  // not cleared, not written
  for (int v = 1; v <= nm; ++v) EXPECT_NEAR(grad(v), with_strains[static_cast<std::size_t>(v - 1)], 1e-12) << v;
  for (int k = 1; k <= 6; ++k) {
    for (int v = 1; v <= nvar; ++v) {
      EXPECT_EQ(fcm(nm + k, v), 0.0);  // the matrix is cleared with its strain rows
      EXPECT_EQ(fcm(v, nm + k), 0.0);
    }
  }
  for (int v = 1; v <= nm; ++v) {
    for (int w = 1; w <= nm; ++w) EXPECT_NEAR(fcm(v, w), full(v, w), 1e-12 * (1 + std::fabs(full(v, w))));
  }
}

// Without SYMM and FIX the first molecule's translations are stiffened by the sum of the
// absolute diagonal of the translation and rotation block; nothing else changes.
TEST_F(EnergyTest, FirstMoleculeIsPinnedUnlessSymmetryOrFix) {
  load(fixture_crystal(true));
  testsupport::settings().symmetry_switches.symm_run = kTrue;
  evaluate(2, 2);
  const FArray<double, 2> unpinned = fcm;
  double t = 0.0;
  for (int k = 1; k <= nm; ++k) t += std::fabs(unpinned(k, k));
  testsupport::settings().symmetry_switches.symm_run = kFalse;
  evaluate(2, 2);
  for (int i = 1; i <= nvar; ++i) {
    for (int j = 1; j <= nvar; ++j) {
      const double shift = (i == j && i <= 3) ? t : 0.0;
      EXPECT_NEAR(fcm(i, j), unpinned(i, j) + shift, 1e-12 * t) << i << " " << j;
    }
  }
}

// DUMP 2 prints the matrix in blocks of eight columns, then the gradient; the numbers read
// back as the matrix and gradient hold them.
TEST_F(EnergyTest, PrintsTheMatrixAndGradientWhenAsked) {
  load(fixture_crystal(false));
  testsupport::settings().symmetry_switches.symm_run = kTrue;
  testsupport::settings().print_levels.dump_level = 2;
  auto run = testsupport::capture("", [&] { evaluate(2, 2); });
  ASSERT_FALSE(run.stopped);
  const auto lines = run.lines();
  auto at = std::find(lines.begin(), lines.end(), " The force constant matrix is as follows.");
  ASSERT_NE(at, lines.end()) << run.output;
  ++at;
  auto read_numbers = [](std::string s) {
    for (char& ch : s) {
      if (ch == 'D') ch = 'E';
    }
    std::istringstream in(s);
    std::vector<double> v;
    for (double x; in >> x;) v.push_back(x);
    return v;
  };
  for (int c0 = 1; c0 <= nvar; c0 += 8) {
    const int c1 = std::min(c0 + 7, nvar);
    std::string head = "  ";
    for (int c = c0; c <= c1; ++c) head += std::string(11, ' ') + (c < 10 ? "  " : " ") + std::to_string(c);
    ASSERT_EQ(*at++, head);
    for (int i = 1; i <= nvar; ++i) {
      const std::string& row = *at++;
      ASSERT_EQ(row.size(), 7u + 15u * static_cast<std::size_t>(c1 - c0 + 1)) << row;
      const auto v = read_numbers(row);
      ASSERT_EQ(v.size(), static_cast<std::size_t>(c1 - c0 + 2));
      EXPECT_EQ(v[0], i);
      for (int c = c0; c <= c1; ++c) {
        EXPECT_NEAR(v[static_cast<std::size_t>(c - c0 + 1)], fcm(i, c), 5e-7 * std::fabs(fcm(i, c)) + 1e-300);
      }
    }
  }
  ASSERT_EQ(*at++, "");
  ASSERT_EQ(*at++, " The gradient vector is as follows");
  ASSERT_EQ(*at++, "");
  for (int c0 = 1; c0 <= nvar; c0 += 8) {
    ++at;  // the index header
    const auto v = read_numbers(*at++);
    for (int c = c0; c <= std::min(c0 + 7, nvar); ++c) {
      EXPECT_NEAR(v[static_cast<std::size_t>(c - c0)], grad(c), 5e-7 * std::fabs(grad(c)) + 1e-300);
    }
  }
  // Thousands digit 3 of the VARN level: the gradient on print cycles only; output off: nothing.
  testsupport::settings().print_levels.dump_level = 0;
  testsupport::stage().varctl.varn_thousands = 3;
  auto quiet = testsupport::capture("", [&] { evaluate(1, 2); });
  EXPECT_EQ(quiet.output.find("gradient"), std::string::npos);
  auto cycle = testsupport::capture("", [&] { evaluate(1, 2, kShortRangeOnly, kFalse, kTrue); });
  EXPECT_NE(cycle.output.find(" The gradient vector is as follows"), std::string::npos);
  EXPECT_EQ(cycle.output.find("force constant matrix"), std::string::npos);
  shared::report_output().output_on = false;
  auto off = testsupport::capture("", [&] { evaluate(1, 2, kShortRangeOnly, kFalse, kTrue); });
  EXPECT_EQ(off.output, "");
}

// The cell and volume of the pressure–volume term are those of the evaluation.
TEST_F(EnergyTest, CurrentCellAndVolumeFollowTheCell) {
  load(fixture_crystal(false));
  evaluate(0, 2);
  auto x = zero();
  x[static_cast<std::size_t>(nm)] = 0.01;
  place(x);
  evaluate(0, 2);
  EXPECT_NEAR(testsupport::stage_record().enthalpy.current_cell(1, 1), 3.6 * 1.01, 1e-14);
  EXPECT_NEAR(testsupport::stage_record().enthalpy.volume, testsupport::model().lattice.volume, 1e-12);
}

TEST_F(EnergyTest, PreparationSquaresTheRangesAndStretchesTheLastOne) {
  load(fixture_crystal(false, false, true));
  // The AR–AR potential (number 1) has two ranges: 3.75 Å and 4.5 Å; the others one of 9 Å.
  const SquaredRangeEnds& fpscut = testsupport::settings().squared_range_ends;
  EXPECT_NEAR(fpscut.range_end2(1, 1), std::pow(kArArRangeEnd / kUnit, 2), 1e-14);
  EXPECT_NEAR(fpscut.range_end2(2, 1), std::pow(4.5 / kUnit, 2), 1e-14);
  EXPECT_NEAR(fpscut.range_end2(1, 2), std::pow(9.0 / kUnit, 2), 1e-14);
  EXPECT_EQ(fpscut.range_end2(3, 1), 0.0);
  EXPECT_NEAR(fpscut.rd_cutoff2, kCutoff * kCutoff, 1e-14);
  EXPECT_NEAR(testsupport::model().pair_potentials.range(1, 1), kArArRangeEnd / kUnit, 1e-14);
  EXPECT_NEAR(testsupport::model().pair_potentials.range(2, 1), kCutoff + 1.0, 1e-14);
  EXPECT_NEAR(testsupport::model().pair_potentials.range(1, 3), kCutoff + 1.0, 1e-14);
  // A B-spline potential keeps its range; the energy terms 1..5 and 7 start from zero.
  testsupport::model().pair_potentials.itype(1, 2) = 15;
  testsupport::model().pair_potentials.range(1, 2) = 2.0;
  EnergyTerms& engs = testsupport::stage_record().engs;
  for (int k = 1; k <= 11; ++k) engs.word(k) = k;
  prepare_calculation(testsupport::stage());
  EXPECT_EQ(testsupport::model().pair_potentials.range(1, 2), 2.0);
  for (int k = 1; k <= 11; ++k) EXPECT_EQ(engs.word(k), (k <= 5 || k == 7) ? 0.0 : k) << k;
}

// Without a MOLE section every molecule is its atoms as the basis gives them: a free ion is
// its own molecule centred on itself; a molecule is centred at its centre of mass.
TEST_F(EnergyTest, MoleculeTablesFromTheBasis) {
  load(fixture_crystal(true));
  // Atoms in species order: AR (molecule 1), AR (2), KR (1), KR (2), NE (the ion, 3).
  ASSERT_EQ(testsupport::model().molecule_counts.molecules, 3);
  ASSERT_EQ(testsupport::model().molecule_counts.free_ions, 1);
  const int starts[4] = {0, 2, 4, 5};
  const int lists[5] = {1, 3, 2, 4, 5};
  for (int m = 1; m <= 4; ++m) EXPECT_EQ(testsupport::model().molecule_lists.start(m), starts[m - 1]);
  for (int q = 1; q <= 5; ++q) EXPECT_EQ(testsupport::model().molecule_lists.list(q), lists[q - 1]);
  for (int a = 1; a <= 5; ++a) EXPECT_EQ(testsupport::model().molecule_lists.positions(a), a == 2 ? 3 : a == 3 ? 2 : a);
  const double ar = 39.948, kr = 83.798;
  const double p_ar[3] = {0.3, 0.4, 0.5}, p_kr[3] = {1.7, 1.2, 0.9};
  EXPECT_NEAR(testsupport::model().molecule_data.mass(1), ar + kr, 1e-12);
  EXPECT_NEAR(testsupport::model().molecule_data.mass(3), 20.1797, 1e-12);
  // The cell holds two argon, two krypton and one neon atom: the density's numerator.
  EXPECT_NEAR(testsupport::model().cell_contents.cell_mass, 2 * ar + 2 * kr + 20.1797, 1e-11);
  for (int c = 1; c <= 3; ++c) {
    const double centre = (ar * p_ar[c - 1] + kr * p_kr[c - 1]) / (ar + kr);
    EXPECT_NEAR(testsupport::model().molecule_pairs.centre(c, 1), centre, 1e-12);
    EXPECT_NEAR(testsupport::model().molecule_data.relative_position(c, 1), p_ar[c - 1] - centre, 1e-12);
    EXPECT_NEAR(testsupport::model().molecule_data.relative_position(c, 2), p_kr[c - 1] - centre, 1e-12);
    EXPECT_NEAR(testsupport::model().molecule_pairs.centre(c, 3), testsupport::model().atom_records(5).position[static_cast<std::size_t>(c - 1)], 0.0);
    EXPECT_EQ(testsupport::model().molecule_data.relative_position(c, 5), 0.0);
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(testsupport::model().molecule_frames.rotation(c, k, 1), c == k ? 1.0 : 0.0);
  }
}

// Sites held fixed ("F" as label character 5). Under FIX every site stays in the layout, but only
// the free molecules are variables: the fixed ion receives nothing and the free sites'
// derivatives follow the energy of the whole crystal. Without FIX the label changes nothing.
TEST_F(EnergyTest, FixedSitesReceiveNothingUnderFix) {
  Crystal c = fixture_crystal(false);
  c.sites[4].label = "NE_1F";
  struct Case {
    int relaxation_mode;  // 3, 4: FIX
    int mode;             // variable set of the evaluation
  } cases[] = {{1, 2}, {3, 1}, {4, 2}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.relaxation_mode);
    load(c, k.relaxation_mode);
    const bool fix = k.relaxation_mode >= 3;
    const int ne = testsupport::model().atom_records(5).molecule;  // the fixed ion is atom 5 (the last species)
    EXPECT_EQ(nsite, 5);
    testsupport::settings().symmetry_switches.symm_run = kTrue;
    evaluate(2, k.mode);
    if (k.mode >= 2) {
      for (int j = 1; j <= 6; ++j) EXPECT_EQ(record().strain_positions.position(j), 3 * nsite + j);
    }
    double scale = 0.0;
    for (int v = 1; v <= nm; ++v) scale = std::max(scale, std::fabs(fcm(v, v)));
    const int last = k.mode >= 2 ? nvar : nm;
    for (int v = 1; v <= last; ++v) {
      const bool fixed_row = fix && v > 3 * (ne - 1) && v <= 3 * ne;
      SCOPED_TRACE(v);
      if (fixed_row) {
        EXPECT_EQ(grad(v), 0.0);
        for (int w = 1; w <= nvar; ++w) EXPECT_EQ(fcm(v, w), 0.0);
        continue;
      }
      EXPECT_NEAR(grad(v), 0.5 * energy_derivative(v, k.mode), 2e-7 * scale);
      for (int w = v; w <= last; ++w) {
        if (fix && w > 3 * (ne - 1) && w <= 3 * ne) continue;
        EXPECT_NEAR(fcm(v, w), 0.5 * energy_second_derivative(v, w, k.mode), 1e-5 * scale) << w;
      }
    }
    testsupport::reset_kalmort();
  }
}

// Two evaluations of one crystal, one under FIX (the held ion no variable) and one with every
// molecule free, each with a workspace of its own and taken in turns: each workspace's record
// keeps the layout of its own evaluation (every site in its slot, the strains after the five),
// each gradient is its own (the held ion's rows empty under FIX alone), and the first
// evaluation taken again after the second gives the same gradient.
TEST_F(EnergyTest, InterleavedEvaluationsKeepTheirLayoutsInTheirOwnRecords) {
  Crystal c = fixture_crystal(false);
  c.sites[4].label = "NE_1F";
  load(c, 4);
  testsupport::settings().symmetry_switches.symm_run = kTrue;
  const auto held = std::make_unique<EvaluationWorkspace>();
  const auto all_free = std::make_unique<EvaluationWorkspace>();
  auto gradient_in = [&](int relaxation_mode, EvaluationWorkspace& workspace) {
    testsupport::stage().itcntl.mode = relaxation_mode;
    size_arrays();
    EnergyOutputs out = outputs();
    EnergyRequest r = request(1, 2);
    use_workspace(r, workspace);
    r.settings = &testsupport::settings();
    frcnst(run_crystal(testsupport::model(), testsupport::coanis()), list2.view(), list3.view(), list4.view(), r, out);
    return std::vector<double>(grad.data(), grad.data() + nvar);
  };
  const std::vector<double> first = gradient_in(4, *held);
  const std::vector<double> free_gradient = gradient_in(2, *all_free);
  for (int k = 1; k <= 6; ++k) {
    EXPECT_EQ(held->record.strain_positions.position(k), 3 * 5 + k);
    EXPECT_EQ(all_free->record.strain_positions.position(k), 3 * 5 + k);
  }
  for (int a = 1; a <= 5; ++a) {
    EXPECT_EQ(all_free->record.site_map.slot(a), a);
    EXPECT_EQ(held->record.site_map.slot(a), a);
  }
  const int ne = testsupport::model().atom_records(5).molecule;  // the held neon ion
  for (int axis = 1; axis <= 3; ++axis) {
    const std::size_t row = static_cast<std::size_t>(3 * (ne - 1) + axis - 1);
    EXPECT_EQ(first[row], 0.0);
    EXPECT_NE(free_gradient[row], 0.0);
  }
  EXPECT_EQ(gradient_in(4, *held), first);
}

// Under FIX a molecule must be fixed or free as a whole: its translation and rotation would
// move a held atom. Such a layout is refused.
TEST_F(EnergyTest, MoleculeWithFixedAndFreeAtomsIsRefusedUnderFix) {
  Crystal c = fixture_crystal(true);
  c.sites[1].label = "KR_1F";
  load(c, 3);
  auto run = testsupport::capture("", [&] { evaluate(1, 1); });
  EXPECT_TRUE(run.stopped);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find(" ERROR - Molecule    1 has both fixed and free atoms"), std::string::npos)
      << run.output;
  // Without FIX the same crystal is an ordinary one (all five sites in the layout).
  testsupport::stage().itcntl.mode = 2;
  size_arrays();
  auto free_run = testsupport::capture("", [&] { evaluate(1, 1); });
  EXPECT_FALSE(free_run.stopped) << free_run.output;
}

// Arrays sized for fewer sites than the layout needs are refused before anything is written.
TEST_F(EnergyTest, ShortDerivativeArraysAreRefused) {
  load(fixture_crystal(false), 3);  // sized for FIX: no site is held, so the same five sites
  lsite -= 3;
  auto run = testsupport::capture("", [&] { evaluate(1, 2); });
  EXPECT_TRUE(run.stopped);
  EXPECT_NE(run.output.find(" ERROR - Derivative arrays too short for the crystal"), std::string::npos)
      << run.output;
}

TEST_F(EnergyTest, MissingMoleculeTablesAreRefused) {
  load(fixture_crystal(false));
  testsupport::model().molecule_lists.list(1) = 0;  // the first list entry names no atom
  auto run = testsupport::capture("", [&] { evaluate(0, 1); });
  EXPECT_TRUE(run.stopped);
  EXPECT_NE(run.output.find("is in no molecule list"), std::string::npos) << run.output;
}

}  // namespace
