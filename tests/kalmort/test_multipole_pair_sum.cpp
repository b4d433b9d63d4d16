// The direct-space multipole pair sum: cluster electrostatics of charges and dipoles against a
// brute-force lattice sum written here, the cut-off and the batches, invariance under the order
// of the species and a rigid rotation, FIX, the close-contact bookkeeping and the stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "crystal/basis_blocks.hpp"
#include "crystal/lattice_block.hpp"
#include "crystal/molecule_blocks.hpp"
#include "crystal/multipole_blocks.hpp"
#include "lattice_sums/assembly.hpp"
#include "lattice_sums/evaluation_workspace.hpp"
#include "evaluation/contacts.hpp"
#include "evaluation/energy_terms.hpp"
#include "molecule_fixture.hpp"
#include "multipoles/pair_sum.hpp"
#include "relaxation/stage_blocks.hpp"
#include "run_settings/run_control.hpp"

namespace {

using namespace kalmort;
using moltest::Cell;
using moltest::Crystal;
using moltest::Mat;
using moltest::Site;
using moltest::Vec;

// Class energies (1 CHAR-CHAR, 2 CHAR-DIPL, 3 DIPL-CHAR, 4 DIPL-DIPL) and the pair count of a
// direct sum, e²/Å.
struct Sum {
  double cls[5]{};
  int pairs = 0;
  double total() const { return cls[1] + cls[2] + cls[3] + cls[4]; }
};

// Multipoles are read in atomic units: a dipole in e·bohr.
constexpr double kBohr = 0.529177;  // Å

// A site as the sum sees it: position (Å), charge, dipole in the crystal frame (e·Å).
struct Point {
  Vec r;
  double q = 0.0;
  Vec mu{};
};

// Every pair of different sites i < j (i is site A) with every lattice translation that brings
// them within RC, at full weight, and every site with its own images at half weight. KEEP
// selects the pairs summed (both sites are passed).
template <typename Keep>
Sum brute_force(const Cell& cell, const std::vector<Point>& s, double rc, Keep keep, bool strict = false) {
  const double volume = std::fabs(moltest::det(cell));
  int reach[3];
  for (int k = 0; k < 3; ++k) {
    const Vec b = moltest::cross(cell[(k + 1) % 3], cell[(k + 2) % 3]);
    reach[k] = static_cast<int>(rc * moltest::norm(b) / volume) + 2;
  }
  Sum sum;
  for (std::size_t i = 0; i < s.size(); ++i) {
    for (std::size_t j = i; j < s.size(); ++j) {
      if (!keep(i, j)) continue;
      const double w = i == j ? 0.5 : 1.0;
      for (int t1 = -reach[0]; t1 <= reach[0]; ++t1) {
        for (int t2 = -reach[1]; t2 <= reach[1]; ++t2) {
          for (int t3 = -reach[2]; t3 <= reach[2]; ++t3) {
            if (i == j && t1 == 0 && t2 == 0 && t3 == 0) continue;
            Vec d = moltest::sub(s[j].r, s[i].r);
            for (int c = 0; c < 3; ++c) d[c] += t1 * cell[0][c] + t2 * cell[1][c] + t3 * cell[2][c];
            const double r2 = moltest::dot(d, d);
            if (strict ? r2 >= rc * rc : r2 > rc * rc) continue;
            const double r = std::sqrt(r2);
            const Vec e = moltest::scale(d, 1.0 / r);
            const double ma = moltest::dot(s[i].mu, e), mb = moltest::dot(s[j].mu, e);
            // Charges, the field of each charge on the other site's dipole, the dipoles.
            sum.cls[1] += w * s[i].q * s[j].q / r;
            sum.cls[2] -= w * s[i].q * mb / r2;
            sum.cls[3] += w * s[j].q * ma / r2;
            sum.cls[4] += w * (moltest::dot(s[i].mu, s[j].mu) - 3.0 * ma * mb) / (r2 * r);
            ++sum.pairs;
          }
        }
      }
    }
  }
  return sum;
}
Sum brute_force(const Cell& cell, const std::vector<Point>& s, double rc, bool strict = false) {
  return brute_force(cell, s, rc, [](std::size_t, std::size_t) { return true; }, strict);
}

// The sites of the crystal C in the program's atom order (atom a matched to the input site at the
// same place modulo the lattice), each dipole in e·Å turned by its molecule's axes as the program
// holds them. The lattice unit of these crystals is 1 Å.
std::vector<Point> in_atom_order(const Crystal& c) {
  std::vector<Point> out;
  const Mat inv = [&] {
    // Rows of the inverse of the matrix whose columns are the cell vectors.
    const double v = moltest::det(c.cell);
    Mat m{};
    for (int k = 0; k < 3; ++k) m[k] = moltest::scale(moltest::cross(c.cell[(k + 1) % 3], c.cell[(k + 2) % 3]), 1.0 / v);
    return m;
  }();
  for (int a = 1; a <= testsupport::model().basis_atoms; ++a) {
    Vec p{};
    for (int k = 0; k < 3; ++k) p[k] = testsupport::model().atom_records(a).position[static_cast<std::size_t>(k)] * c.unit;
    std::size_t found = c.sites.size();
    for (std::size_t i = 0; i < c.sites.size(); ++i) {
      const Vec d = moltest::sub(c.sites[i].r, p);
      bool whole = true;
      for (int k = 0; k < 3; ++k) {
        const double f = moltest::dot(inv[k], d);
        whole = whole && std::fabs(f - std::round(f)) < 1e-9;
      }
      if (whole) found = i;
    }
    EXPECT_LT(found, c.sites.size()) << "atom " << a;
    const Site& s = c.sites[found];
    const int m = testsupport::model().atom_records(a).molecule;
    const Vec local = moltest::scale(s.dipole, kBohr);
    Vec mu = local;
    if (s.level >= 1 && m <= testsupport::model().molecule_frames.highest_explicit) {
      Vec g{};
      for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) g[i] += testsupport::model().molecule_frames.rotation(i + 1, k + 1, m) * local[k];
      mu = g;
    }
    out.push_back({s.r, s.charge, mu});
  }
  return out;
}

// A cluster calculation of C: one energy evaluation, breakdown printed.
testsupport::Run run_cluster(const Crystal& c, double rdma) {
  Crystal x = c;
  x.with_mole = false;
  x.after_basis = "CLUS\nZVAL 1\nPRIN MINI 3\nRDMA " + moltest::num(rdma / c.unit) + "\n" + c.after_basis;
  return testsupport::run_directives(moltest::directives(x) + "STAR VARN\nENGO 0\nMAXI 0\nSTAR\nSTOP\n");
}

// The pair-sum part of the workspace the run's stage evaluates with: the totals and the batches
// of its last pair sum.
PairSumWorkspace& sum_workspace() { return testsupport::stage().workspace->pair_sum; }
const PairSumTotals& totals() { return sum_workspace().totals; }

// The record of the stage's evaluations, which the pair sum below writes as well.
EvaluationRecord& stage_record() { return testsupport::stage().workspace->record; }

// The pair sum called once more on the structure the last run left, energy only, recording in
// the stage's record.
void pair_now(bool cluster, bool held_atoms = false, bool no_contacts = false) {
  const testsupport::RunCrystal run;
  EnergyRequest r;
  use_workspace(r, *testsupport::stage().workspace);
  r.settings = &testsupport::settings();
  map_sites(testsupport::model(), run.crystal, record_of(r).site_map, held_atoms);
  r.order = 0;
  r.held_atoms = held_atoms;
  r.no_contacts = no_contacts;
  r = testsupport::for_crystal(r, run.crystal);  // the sum's energy goes to the stage's record
  SiteAnisotropic& anisotropic = testsupport::stage_record().site_anisotropic;
  pair(FView<double, 1>{}, FView<double, 1>{}, FView<double, 1>{}, FView<double, 2>{}, FView<double, 1>{},
       FView<double, 2>{}, FView<double, 1>(anisotropic.energy.data(), {kMaxBasis}), 1, 1, shared::lword(cluster), r,
       sum_workspace());
}

// Two free ions and two one-site molecules with dipoles in a triclinic cell (Å, e, e·Å).
Crystal triclinic_cluster() {
  Crystal c;
  c.cell = {{{4.1, 0.0, 0.0}, {0.9, 4.4, 0.0}, {-0.7, 0.6, 5.0}}};
  c.sites = {{"NA_1", {0.2, 0.3, 0.1}, 0, 0.8},
             {"CL_1", {2.3, 1.9, 2.6}, 0, -0.8},
             {"OX_1", {1.1, 3.2, 1.4}, 1, 0.3, 1, {0.12, -0.25, 0.31}},
             {"HY_1", {3.4, 0.7, 3.9}, 2, -0.3, 1, {-0.2, 0.05, 0.17}}};
  c.species_lines = "NA 0.0 23.0\nCL 0.0 35.5\nOX 0.0 16.0\nHY 0.0 1.0\n";
  return c;
}

void expect_sum(const Sum& want, double scale) {
  for (int k = 1; k <= 4; ++k) EXPECT_NEAR(totals().contrb[static_cast<std::size_t>(k - 1)], want.cls[k], 1e-12 * scale) << k;
  for (int k = 5; k <= kClasses; ++k) EXPECT_EQ(totals().contrb[static_cast<std::size_t>(k - 1)], 0.0) << k;
  EXPECT_EQ(totals().pair_count, want.pairs);
}

// A cluster sums charges and dipoles directly over the translations within RDMA, a site meeting
// its own images at half weight: every class, the energy and the pair count as the direct sum
// here has them; then with the two molecules turned, so that the axis tables are read.
TEST(PairSum, ClusterMatchesBruteForceSum) {
  const Crystal c = triclinic_cluster();
  const double rdma = 7.3;
  auto run = run_cluster(c, rdma);
  ASSERT_FALSE(run.stopped) << run.output;
  const Sum want = brute_force(c.cell, in_atom_order(c), rdma);
  ASSERT_GT(want.pairs, kPairBatch);  // more than one batch, images of every kind
  double scale = 0.0;
  for (int k = 1; k <= 4; ++k) scale += std::fabs(want.cls[k]);
  expect_sum(want, scale);
  EXPECT_GT(std::fabs(want.cls[2]) + std::fabs(want.cls[3]) + std::fabs(want.cls[4]), 1e-3);
  // The evaluation doubles the single-counted sum.
  EXPECT_NEAR(testsupport::stage_record().dngs.pair_sum, 2.0 * want.total(), 1e-12 * scale);

  // Molecules turned: dipoles are held in local axes.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int m = 1; m <= 2; ++m) {
    const Vec axis = [&] {
      Vec v{u(rng), u(rng), u(rng)};
      return moltest::scale(v, 1.0 / moltest::norm(v));
    }();
    const Mat r = moltest::axis_angle(axis, 0.4 + 1.1 * m);
    for (int i = 1; i <= 3; ++i)
      for (int k = 1; k <= 3; ++k) testsupport::model().molecule_frames.rotation(i, k, m) = r[i - 1][k - 1];
  }
  pair_now(true);
  const Sum turned = brute_force(c.cell, in_atom_order(c), rdma);
  EXPECT_GT(std::fabs(turned.cls[4] - want.cls[4]), 1e-4);
  expect_sum(turned, scale);
  EXPECT_NEAR(testsupport::stage_record().dngs.pair_sum, turned.total(), 1e-12 * scale);
  testsupport::reset_kalmort();
}

// The cut-off test is "not beyond": a translation exactly at RDMA is summed. In a 5 Å cube each
// ion meets its six nearest images exactly at the cut-off.
TEST(PairSum, TranslationAtTheCutOffIsTaken) {
  Crystal c;
  c.cell = {{{5.0, 0.0, 0.0}, {0.0, 5.0, 0.0}, {0.0, 0.0, 5.0}}};
  c.sites = {{"NA_1", {0.0, 0.0, 0.0}, 0, 1.0}, {"CL_1", {2.5, 2.5, 2.5}, 0, -1.0}};
  c.species_lines = "NA 0.0 23.0\nCL 0.0 35.5\n";
  auto run = run_cluster(c, 5.0);
  ASSERT_FALSE(run.stopped) << run.output;
  const auto sites = in_atom_order(c);
  const Sum want = brute_force(c.cell, sites, 5.0);
  const Sum inside = brute_force(c.cell, sites, 5.0, true);
  ASSERT_EQ(want.pairs - inside.pairs, 12);
  expect_sum(want, 1.0);
}

// One range of 300 accepted translations goes through batches of 128, 128 and 44: after the
// sum the batch holds the last 44 distances, followed by the end of the second batch.
TEST(PairSum, ThreeHundredTranslationsMakeBatchesOf128And128And44) {
  Crystal c;
  c.cell = {{{3.0, 0.0, 0.0}, {0.0, 3.0, 0.0}, {0.0, 0.0, 6.0}}};
  c.sites = {{"NA_1", {0.0, 0.0, 0.0}, 0, 1.0}, {"CL_1", {1.5, 1.5, 3.0}, 0, -1.0}};
  c.species_lines = "NA 0.0 23.0\nCL 0.0 35.5\n";
  const double rdma = 15.6;  // 300 lattice vectors have |T| <= RDMA in this cell
  auto run = run_cluster(c, rdma);
  ASSERT_FALSE(run.stopped) << run.output;
  const Sum want = brute_force(c.cell, in_atom_order(c), rdma);
  expect_sum(want, 1.0);
  // The last range is the second ion with its own images.
  const int m = testsupport::model().atom_records(2).molecule;
  const int first = testsupport::model().molecule_pairs.first(m, m), last = testsupport::model().molecule_pairs.last(m, m);
  ASSERT_EQ(last - first + 1, 300);
  std::vector<double> d;
  for (int t = first; t <= last; ++t) {
    double r2 = 0.0;
    for (int k = 1; k <= 3; ++k) {
      double x = 0.0;
      for (int j = 1; j <= 3; ++j) x += testsupport::model().molecule_pairs.translation(j, t) * testsupport::model().lattice.vectors(k, j);
      r2 += x * x;
    }
    d.push_back(std::sqrt(r2));
  }
  for (int l = 1; l <= 128; ++l) {
    const double expected = l <= 44 ? d[static_cast<std::size_t>(256 + l - 1)] : d[static_cast<std::size_t>(128 + l - 1)];
    EXPECT_NEAR(sum_workspace().part(0).batch.rr(l), expected, 1e-12) << l;
  }
}

// Listing the species in another order, or turning the whole crystal (cell, sites and dipoles)
// rigidly, leaves the energy and the class sums unchanged.
TEST(PairSum, SpeciesOrderAndRigidRotationLeaveTheEnergy) {
  const double rdma = 6.1;
  const Crystal c = triclinic_cluster();
  auto run = run_cluster(c, rdma);
  ASSERT_FALSE(run.stopped) << run.output;
  const std::string first_label = testsupport::model().atom_records(1).label;
  const PairSumTotals reference = totals();
  const double energy = testsupport::stage_record().dngs.pair_sum;
  ASSERT_GT(std::fabs(energy), 1e-3);

  Crystal reordered = c;
  std::swap(reordered.sites[0], reordered.sites[3]);
  std::swap(reordered.sites[1], reordered.sites[2]);
  reordered.sites[0].molecule = 1;  // the two molecules keep numbers 1 and 2
  reordered.sites[1].molecule = 2;
  Crystal turned = c;
  const Mat q = moltest::axis_angle(moltest::scale(Vec{1.0, -2.0, 0.5}, 1.0 / std::sqrt(5.25)), 0.83);
  for (auto& v : turned.cell) v = moltest::apply(q, v);
  for (auto& s : turned.sites) {
    s.r = moltest::apply(q, s.r);
    s.dipole = moltest::apply(q, s.dipole);
  }
  struct Case {
    const char* name;
    Crystal crystal;
  } cases[] = {{"species reordered", reordered}, {"crystal turned", turned}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto again = run_cluster(k.crystal, rdma);
    ASSERT_FALSE(again.stopped) << again.output;
    if (std::string(k.name) == "species reordered") {
      EXPECT_NE(testsupport::model().atom_records(1).label, first_label);
    }
    EXPECT_NEAR(testsupport::stage_record().dngs.pair_sum, energy, 1e-12 * std::fabs(energy));
    const auto& t = totals().contrb;
    const auto& r = reference.contrb;
    EXPECT_NEAR(t[0], r[0], 1e-12);
    EXPECT_NEAR(t[1] + t[2], r[1] + r[2], 1e-12);
    EXPECT_NEAR(t[3], r[3], 1e-12);
    EXPECT_EQ(totals().pair_count, reference.pair_count);
  }
  testsupport::reset_kalmort();
}

// Under FIX the held atoms stay part of the crystal: the pairs of two species held fixed count
// as every other pair, and the sum is the whole crystal's, as without atoms held.
TEST(PairSum, FixKeepsThePairsOfFixedSpecies) {
  Crystal c = triclinic_cluster();
  c.sites[1].species = "CL_1F";
  c.sites.push_back({"KA_1F", {3.1, 3.3, 0.6}, 0, 0.5});
  c.sites.push_back({"BR_1", {0.4, 2.2, 4.1}, 0, -0.5});
  c.species_lines += "KA 0.0 39.1\nBR 0.0 79.9\n";
  const double rdma = 6.5;
  auto run = run_cluster(c, rdma);
  ASSERT_FALSE(run.stopped) << run.output;
  const auto sites = in_atom_order(c);
  std::vector<bool> held(sites.size());
  for (int a = 1; a <= testsupport::model().basis_atoms; ++a) held[static_cast<std::size_t>(a - 1)] = testsupport::model().atom_records(a).label[4] == 'F';
  ASSERT_EQ(std::count(held.begin(), held.end(), true), 2);

  pair_now(true, false);
  const double whole = testsupport::stage_record().dngs.pair_sum;
  const Sum fixed_part = brute_force(c.cell, sites, rdma, [&](std::size_t i, std::size_t j) { return held[i] && held[j]; });
  ASSERT_GT(std::fabs(fixed_part.total()), 1e-3);  // the held pairs are no small part of it
  EXPECT_NEAR(whole, brute_force(c.cell, sites, rdma).total(), 1e-12 * std::fabs(whole));
  pair_now(true, true);
  EXPECT_NEAR(testsupport::stage_record().dngs.pair_sum, whole, 1e-12 * std::fabs(whole));
  EXPECT_EQ(totals().pair_count, brute_force(c.cell, sites, rdma).pairs);
  testsupport::reset_kalmort();
}

// Outside a cluster the charges and dipoles belong to the Ewald sums: with the contact pass on,
// every contact that is a pair of the batch (same atoms, same distance) receives the pair's
// charge and dipole energy, and nothing enters the classes or the energy.
TEST(PairSum, ContactsReceiveTheChargeAndDipoleEnergy) {
  const Crystal c = triclinic_cluster();
  const double rdma = 5.0;
  auto run = run_cluster(c, rdma);
  ASSERT_FALSE(run.stopped) << run.output;
  const auto sites = in_atom_order(c);
  // Contact 1: atoms 1 and 3 at their nearest distance, listed B first; contact 2: the same
  // atoms at a distance no translation gives.
  double best = 1e9;
  for (int t1 = -2; t1 <= 2; ++t1)
    for (int t2 = -2; t2 <= 2; ++t2)
      for (int t3 = -2; t3 <= 2; ++t3) {
        Vec d = moltest::sub(sites[2].r, sites[0].r);
        for (int k = 0; k < 3; ++k) d[k] += t1 * c.cell[0][k] + t2 * c.cell[1][k] + t3 * c.cell[2][k];
        best = std::min(best, moltest::norm(d));
      }
  const Sum one = brute_force(c.cell, sites, best * (1.0 + 1e-12), [](std::size_t i, std::size_t j) { return i == 0 && j == 2; });
  ASSERT_EQ(one.pairs, 1);
  for (bool suppressed : {false, true}) {
    SCOPED_TRACE(suppressed);
    ContactList& contacts = stage_record().contacts;
    contacts.value.fill(0.0);
    contacts.count = 2;
    contacts.link(1, 3) = 3;
    contacts.link(1, 4) = 1;
    contacts.value(1, 1) = best / c.unit;
    contacts.link(2, 3) = 1;
    contacts.link(2, 4) = 3;
    contacts.value(2, 1) = best / c.unit + 1e-3;
    stage_record().contacts_active = shared::kTrue;
    pair_now(false, false, suppressed);
    EXPECT_NEAR(contacts.value(1, 4), suppressed ? 0.0 : one.total(), 1e-13);
    EXPECT_EQ(contacts.value(2, 4), 0.0);
    EXPECT_EQ(contacts.value(1, 5), 0.0);
    for (double e : totals().contrb) EXPECT_EQ(e, 0.0);
    EXPECT_EQ(testsupport::stage_record().dngs.pair_sum, 0.0);
    EXPECT_GT(totals().pair_count, 0);
  }
  testsupport::reset_kalmort();
}

// Two sites on top of each other, and a species whose molecules disagree on being linear within
// one batch, stop the run with their messages.
TEST(PairSum, CoincidentSitesAndLinearFlagsStop) {
  Crystal c = triclinic_cluster();
  c.sites[3].species = "OX_1";  // the second molecule takes the first one's species
  c.after_basis = "CHGC\n";     // and its charge
  auto run = run_cluster(c, 6.0);
  ASSERT_FALSE(run.stopped) << run.output;

  auto coincide = testsupport::capture("", [] {
    testsupport::model().atom_records(2).position = testsupport::model().atom_records(1).position;
    pair_now(true);
  });
  EXPECT_TRUE(coincide.stopped);
  EXPECT_EQ(coincide.status, 1);
  EXPECT_NE(coincide.output.find("\n ERROR - Sites in molecules coincide.\nProblem is with sites:    1     2  NA_1        CL_1      \n"
                                 " Task abandoned in subroutine PAIR.\n"),
            std::string::npos)
      << coincide.output;

  run = run_cluster(c, 6.0);
  ASSERT_FALSE(run.stopped) << run.output;
  testsupport::model().molecule_frames.axis_type(1) = shared::kTrue;
  testsupport::model().molecule_frames.axis_type(2) = shared::kFalse;
  auto linear = testsupport::capture("", [] { pair_now(true); });
  EXPECT_TRUE(linear.stopped);
  EXPECT_EQ(linear.status, 1);
  EXPECT_NE(linear.output.find("\n ERROR - LINEAR MOLECULE FLAG ERROR\n\n"), std::string::npos) << linear.output;
  testsupport::reset_kalmort();
}

}  // namespace

namespace {

// CLUS given after the MOLE section: the calculation builds the molecule-pair table itself, so
// the pair sum finds its translations (it read an unbuilt table before).
TEST(PairSum, ClusterDeclaredAfterTheMoleSection) {
  Crystal x;
  x.cell = {{{6.0, 0, 0}, {0, 6.0, 0}, {0, 0, 6.0}}};
  x.sites = {{"A_1", {1.0, 1.0, 1.0}, 1, 0.7}, {"B_1", {2.2, 1.0, 1.0}, 1, -0.3}, {"C_1", {1.0, 2.0, 1.0}, 1, -0.4}};
  x.species_lines = "A_ 0.0 10.0\nB_ 0.0 10.0\nC_ 0.0 10.0\n";
  x.after_basis = "RDMA 6.5\nPRIN MINI 3\n";
  x.mole = "NFXP\nCUTM 2.5\nNNCU\nA_ B_ 1.3\nA_ C_ 1.3\nENDS\nMOLX 1\nX LINE A_1        B_1        1\n"
           "Y PLAN A_1        B_1        1 C_1        1\n";
  auto run = testsupport::run_directives(moltest::directives(x) + "CLUS\nSTAR VARN\nENGO 0\nMAXI 0\nSTAR\nSTOP\n");
  ASSERT_FALSE(run.stopped) << run.output;
  EXPECT_NE(run.output.find(" Contributions to inter-molecular electrostatics"), std::string::npos) << run.output;
  // The molecule's centre meets its six nearest images within 6.5 Å; every pair of sites of the
  // molecule, and every site with itself at half weight, is summed over those six translations.
  double e = 0.0;
  const Vec t[6] = {{6, 0, 0}, {-6, 0, 0}, {0, 6, 0}, {0, -6, 0}, {0, 0, 6}, {0, 0, -6}};
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t j = i; j < 3; ++j) {
      for (const Vec& tr : t) {
        const Vec d = moltest::add(moltest::sub(x.sites[j].r, x.sites[i].r), tr);
        e += (i == j ? 0.5 : 1.0) * x.sites[i].charge * x.sites[j].charge / moltest::norm(d);
      }
    }
  }
  EXPECT_EQ(totals().pair_count, 36);
  EXPECT_NEAR(totals().contrb[0], e, 1e-12);
  testsupport::reset_kalmort();
}

}  // namespace
