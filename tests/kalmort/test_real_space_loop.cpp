// The real-space sum loop (which site pairs reach the pair-batch procedures, in which batches),
// the contact list, the minimum-separation check of the main batch procedure and the vector
// operations of the batches.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <memory>
#include <thread>
#include <tuple>

#include "crystal/basis_blocks.hpp"
#include "crystal/bond_tables.hpp"
#include "crystal/lattice_block.hpp"
#include "energy_fixture.hpp"
#include "input/bonded_lists.hpp"
#include "lattice_sums/lattice_ranges.hpp"
#include "lattice_sums/contact_pairs.hpp"
#include "lattice_sums/evaluation_workspace.hpp"
#include "evaluation/contacts.hpp"
#include "evaluation/energy_terms.hpp"
#include "lattice_sums/main_pair_batch.hpp"
#include "lattice_sums/pair_search.hpp"
#include "lattice_sums/real_space_sum.hpp"
#include "potentials/pair_batch_workspace.hpp"
#include "run_settings/cutoffs.hpp"
#include "run_settings/run_control.hpp"
#include "support/capture.hpp"
#include "support/kalmort_run.hpp"

namespace {

using namespace energytest;
using energytest::Crystal;  // the test description of a crystal, not the evaluated value
using shared::kFalse;
using shared::kTrue;
using shared::ltrue;

// ---------------------------------------------------------------------------------------------
// A pair-batch procedure that records what it is sent.

struct Row {
  int i, j;
  double x, y, z, r2;
};
struct Batch {
  int pass, distinct, take_all, short_range, flag_a, flag_b, group;
  std::vector<Row> rows;
};
std::vector<Batch> batches;

void record_batch(PairBatchWorkspace& batch, const PairBatchTargets&, PairBatchSpecies& species,
                  const PairBatchRows& rows, const EnergyRequest&) {
  Batch b{rows.pass, rows.distinct, rows.take_all, species.short_range, species.flag_a, species.flag_b, species.group, {}};
  const PairBatchDistances& cdist = batch.cdist;
  for (int k = 1; k <= rows.count; ++k) {
    b.rows.push_back({cdist.site(k, 1), cdist.site(k, 2), cdist.column(k, 1), cdist.column(k, 2),
                      cdist.column(k, 3), cdist.column(k, 4)});
  }
  batches.push_back(b);
}

class RealSpaceLoop : public EnergyTest {
 protected:
  // One real-space pass with the recording procedure, as the driver runs it.
  // With EWALD every species pair is sent (as for the electrostatic term), else only those with
  // a short-range potential.
  void run_loop(double cut, bool ewald = false) {
    batches.clear();
    workspace.record.ranges = ncut(testsupport::model(), cut, 0.5, kFalse);
    FArray<int, 2> list = testsupport::model().two_body_records > 0 ? bonds : FArray<int, 2>(7, 1);
    EnergyRequest r = request(1, 2, ewald ? kTermEwald | kTermShortRange : kTermShortRange);
    const kalmort::Crystal crystal = run_crystal(testsupport::model(), testsupport::coanis());
    r.crystal = &crystal;
    use_workspace(r, workspace);
    r.settings = &testsupport::settings();
    direct(list.view(), daux.view(), daux.view(), dsite.view(), dextra.view(), dsix.view(), fcs.view(),
           fcm.view(), lsite, nvar, lsix, r, kTrue, kFalse, record_batch, dummy);
  }

  FArray<int, 2> bonds;
  EvaluationWorkspace workspace;
};

// Separations r(i) − (r(j) + T) of every pair of sites within `cut` (lattice units), from the
// atom positions and cell as they stand: distinct pairs i < j once per translation, a site with
// itself at every non-zero translation.
std::multimap<std::pair<int, int>, double> brute_force_pairs(double cut) {
  std::multimap<std::pair<int, int>, double> out;
  const int nbas = testsupport::model().basis_atoms;
  for (int i = 1; i <= nbas; ++i) {
    for (int j = i; j <= nbas; ++j) {
      for (int t1 = -6; t1 <= 6; ++t1) {
        for (int t2 = -6; t2 <= 6; ++t2) {
          for (int t3 = -6; t3 <= 6; ++t3) {
            if (i == j && t1 == 0 && t2 == 0 && t3 == 0) continue;
            double r2 = 0.0;
            for (int c = 1; c <= 3; ++c) {
              const double d = testsupport::model().atom_records(i).position[static_cast<std::size_t>(c - 1)] -
                               testsupport::model().atom_records(j).position[static_cast<std::size_t>(c - 1)] -
                               t1 * testsupport::model().lattice.vectors(c, 1) - t2 * testsupport::model().lattice.vectors(c, 2) - t3 * testsupport::model().lattice.vectors(c, 3);
              r2 += d * d;
            }
            if (r2 <= cut * cut) out.insert({{i, j}, std::sqrt(r2)});
          }
        }
      }
    }
  }
  return out;
}

std::vector<double> sorted_distances(const std::multimap<std::pair<int, int>, double>& m) {
  std::vector<double> v;
  for (const auto& [k, r] : m) v.push_back(r);
  std::sort(v.begin(), v.end());
  return v;
}

TEST_F(RealSpaceLoop, OneSiteSendsItsSelfTermAndItsImagesOnly) {
  Crystal c = fixture_crystal(false);
  c.sites = {{"NE_1", 0.7, 0.2, 1.1, 0}};
  c.potentials = "BUCK NE_1 NE_1\n" + buck_line(kNeNe, 9.0) + "ENDS\n";
  load(c);
  run_loop(kCutoff, true);
  int self_terms = 0;
  std::vector<double> image_distances;
  for (const Batch& b : batches) {
    EXPECT_NE(b.pass, 3);
    EXPECT_EQ(b.distinct, kFalse);
    for (const Row& r : b.rows) {
      EXPECT_EQ(r.i, 1);
      EXPECT_EQ(r.j, 1);
      if (b.pass == 1) {
        ++self_terms;
        EXPECT_EQ(r.r2, 0.0);
      } else {
        EXPECT_GT(r.r2, 0.0);
        // Only the images within the cut-off of the terms in play are sent.
        const double reach = selection_cutoff(testsupport::settings(), true, terms_of(kTermEwald | kTermShortRange));
        EXPECT_LE(r.r2, reach * reach);
        if (r.r2 <= kCutoff * kCutoff) image_distances.push_back(std::sqrt(r.r2));
      }
    }
  }
  EXPECT_EQ(self_terms, 1);
  std::sort(image_distances.begin(), image_distances.end());
  const auto expected = sorted_distances(brute_force_pairs(kCutoff));
  ASSERT_EQ(image_distances.size(), expected.size());
  for (std::size_t k = 0; k < expected.size(); ++k) EXPECT_NEAR(image_distances[k], expected[k], 1e-12);
}

// Every pair within the cut-off reaches the procedure exactly once, with the separation the
// crystal gives it; batches hold at most 512 pairs of one species pair and one pass.
TEST_F(RealSpaceLoop, EveryPairWithinTheCutOffOnceInHomogeneousBatches) {
  Crystal c = fixture_crystal(false);
  // 40 more AR sites on a skewed grid: species pairs of thousands of pairs per pass.
  for (int k = 0; k < 40; ++k) {
    c.sites.push_back({"AR_1", 0.09 * k + 0.05 * (k % 7), 0.083 * ((k * 7) % 40), 0.091 * ((k * 13) % 40), 0});
  }
  load(c);
  run_loop(kCutoff, true);
  std::multimap<std::pair<int, int>, double> sent;
  bool pass3 = false;
  for (const Batch& b : batches) {
    ASSERT_GE(b.rows.size(), 1u);
    ASSERT_LE(b.rows.size(), 512u);
    EXPECT_EQ(b.distinct, b.pass == 3 ? kTrue : kFalse);
    EXPECT_EQ(b.take_all, kFalse);
    // One species pair per batch.
    const std::string sa = testsupport::model().atom_records(b.rows[0].i).label.substr(0, 10);
    const std::string sb = testsupport::model().atom_records(b.rows[0].j).label.substr(0, 10);
    for (const Row& r : b.rows) {
      EXPECT_EQ(testsupport::model().atom_records(r.i).label.substr(0, 10), sa);
      EXPECT_EQ(testsupport::model().atom_records(r.j).label.substr(0, 10), sb);
      if (b.pass != 1 && r.r2 <= kCutoff * kCutoff) sent.insert({{r.i, r.j}, std::sqrt(r.r2)});
      if (b.pass == 3) {
        EXPECT_LT(r.i, r.j);
      }
    }
    pass3 = pass3 || b.pass == 3;
  }
  EXPECT_TRUE(pass3);
  const auto expected = brute_force_pairs(kCutoff);
  ASSERT_EQ(sent.size(), expected.size());
  for (int i = 1; i <= testsupport::model().basis_atoms; ++i) {
    for (int j = i; j <= testsupport::model().basis_atoms; ++j) {
      std::vector<double> a, e;
      for (auto [it, end] = sent.equal_range({i, j}); it != end; ++it) a.push_back(it->second);
      for (auto [it, end] = expected.equal_range({i, j}); it != end; ++it) e.push_back(it->second);
      std::sort(a.begin(), a.end());
      std::sort(e.begin(), e.end());
      ASSERT_EQ(a.size(), e.size()) << i << " " << j;
      for (std::size_t k = 0; k < a.size(); ++k) EXPECT_NEAR(a[k], e[k], 1e-12);
    }
  }
}

// Bonded pairs of the two-body list leave passes 2 and 3 and come in their own take-all batches;
// with rigid molecules the short-range energy leaves them out.
TEST_F(RealSpaceLoop, BondedPairsComeOnlyInTheirOwnBatches) {
  load(fixture_crystal(false));
  // Atoms: AR 1, AR 2, KR 3, KR 4, NE 5. Species-pair slots: (AR,AR) 1, (AR,KR) 2, (AR,NE) 3, ...
  struct Bond {
    int i, t1, t2, t3, j, run;
  } const list[] = {{2, 1, 0, 0, 2, 1},     // AR 2 with its own image one cell along a
                    {1, 0, 0, 0, 3, 2},     // AR 1 with KR 3 in the same cell
                    {1, 0, -1, -1, 4, 0}};  // AR 1 with KR 4 one cell down b and c
  bonds.resize(7, 3);
  for (int r = 1; r <= 3; ++r) {
    const Bond& b = list[r - 1];
    const int words[7] = {b.i, b.t1, b.t2, b.t3, b.j, b.run, 1};
    for (int w = 1; w <= 7; ++w) bonds(w, r) = words[w - 1];
  }
  testsupport::model().two_body_records = 3;
  testsupport::model().pair_record_ranges.first(1) = 1;
  testsupport::model().pair_record_ranges.last(1) = 1;
  testsupport::model().pair_record_ranges.first(2) = 2;
  testsupport::model().pair_record_ranges.last(2) = 3;
  testsupport::model().mole_read = kTrue;
  list2 = bonds;  // the driver's two-body list argument
  auto separation = [](const Bond& b) {
    std::array<double, 3> d{};
    for (int c = 1; c <= 3; ++c) {
      d[c - 1] = testsupport::model().atom_records(b.i).position[static_cast<std::size_t>(c - 1)] -
                 testsupport::model().atom_records(b.j).position[static_cast<std::size_t>(c - 1)] - b.t1 * testsupport::model().lattice.vectors(c, 1) -
                 b.t2 * testsupport::model().lattice.vectors(c, 2) - b.t3 * testsupport::model().lattice.vectors(c, 3);
    }
    return d;
  };
  // A supercell of three cells along a, so that the bond to the image one cell along a is not
  // at exactly half the supercell (where +a and −a are one image).
  run_loop(kTaperCutoff);
  ASSERT_GE(workspace.record.ranges.nsup1, 3);
  int bonded_rows = 0;
  for (const Batch& b : batches) {
    for (const Row& r : b.rows) {
      for (const Bond& bond : list) {
        const auto d = separation(bond);
        const bool same = r.i == bond.i && r.j == bond.j && std::fabs(r.x - d[0]) < 1e-9 &&
                          std::fabs(r.y - d[1]) < 1e-9 && std::fabs(r.z - d[2]) < 1e-9;
        const bool mirror = bond.i == bond.j && r.i == bond.i && r.j == bond.i && std::fabs(r.x + d[0]) < 1e-9 &&
                            std::fabs(r.y + d[1]) < 1e-9 && std::fabs(r.z + d[2]) < 1e-9;
        if (b.take_all == kTrue) {
          EXPECT_EQ(b.pass, 3);
          EXPECT_EQ(b.distinct, kTrue);
          if (same) ++bonded_rows;
        } else {
          EXPECT_FALSE(same || mirror) << "bond " << bond.i << "-" << bond.j << " in pass " << b.pass;
        }
      }
    }
  }
  EXPECT_EQ(bonded_rows, 3);

  // The energy: the brute-force sum less each bonded pair (counted in both directions, or at
  // both signs of the translation for a site with its own image), whose separation is fixed in
  // a rigid molecule.
  const double etot = evaluate(0, 2);
  double bonded = 0.0;
  for (const Bond& bond : list) {
    const auto d = separation(bond);
    const double r = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) * kUnit;
    bonded += fixture_pair(testsupport::model().atom_records(bond.i).label, testsupport::model().atom_records(bond.j).label, r, false) *
              taper_factor(r, kCutoff * kUnit, kTaperEnd * kUnit);
  }
  const double all = brute_force_energy(
      cell_in_angstrom(), sites_in_angstrom(),
      [](const std::string& a, const std::string& b, double r) { return fixture_pair(a, b, r, false); },
      kTaperCutoff * kUnit, kCutoff * kUnit, kTaperEnd * kUnit);
  EXPECT_NEAR(etot * kHalfCoulomb / kUnit, all - bonded, 1e-10 * std::fabs(all));

  // Flexible molecules evaluate the bonded batches with the bonded potential entries, and these
  // potentials have none: the dispatcher stops the run.
  testsupport::stage().cstiff = kFalse;
  auto run = testsupport::capture("", [&] { evaluate(0, 2); });
  EXPECT_TRUE(run.stopped);
  EXPECT_NE(run.output.find("does not have any bonded potentials"), std::string::npos) << run.output;
}

// Under FIX the held atoms stay part of the crystal: every pair is sent, a pair of two held
// sites as well (it counts in the energy, the fields and the strain derivatives), and every site
// carries derivatives (the assembly clears the held molecules' rows afterwards).
TEST_F(RealSpaceLoop, PairsOfHeldSitesAreSentUnderFix) {
  Crystal c = fixture_crystal(false);
  c.sites[0].label = "AR_1F";
  c.sites[2].label = "AR_1F";
  c.sites[4].label = "NE_1F";
  load(c, 3);
  run_loop(kCutoff, true);
  int ar_ne = 0, held_pairs = 0;
  for (const Batch& b : batches) {
    for (const Row& r : b.rows) {
      const bool fixed_i = testsupport::model().atom_records(r.i).label[4] == 'F';
      const bool fixed_j = testsupport::model().atom_records(r.j).label[4] == 'F';
      held_pairs += fixed_i && fixed_j;
      EXPECT_EQ(b.flag_a, kTrue);
      EXPECT_EQ(b.flag_b, kTrue);
      ar_ne += testsupport::model().atom_records(r.i).label[0] == 'K' && testsupport::model().atom_records(r.j).label[0] == 'N';
    }
  }
  EXPECT_GT(ar_ne, 0);  // a free species with a held one is sent
  EXPECT_GT(held_pairs, 0);
}

// ---------------------------------------------------------------------------------------------
// Contact list.

// Puts the pairs (distance along x, atoms) into rows 1..n of CDIST.
void batch_rows(PairBatchDistances& cdist, const std::vector<std::tuple<double, int, int>>& rows) {
  int k = 0;
  for (const auto& [r, i, j] : rows) {
    ++k;
    cdist.column(k, 1) = r;
    cdist.column(k, 2) = 0.0;
    cdist.column(k, 3) = 0.0;
    cdist.column(k, 4) = r * r;
    cdist.site(k, 1) = i;
    cdist.site(k, 2) = j;
  }
}

// The entries of LIST (distance, atoms) from its head along the links.
std::vector<std::tuple<double, int, int>> contact_list(const ContactList& list) {
  std::vector<std::tuple<double, int, int>> out;
  for (int s = list.head; s > 0 && out.size() < 3000; s = list.link(s, 1)) {
    out.emplace_back(list.value(s, 1), list.link(s, 3), list.link(s, 4));
  }
  return out;
}

// The record of the stage's evaluations, which the fixture's requests hand down.
EvaluationRecord& stage_record() { return testsupport::stage().workspace->record; }

TEST(ContactPairs, KeepsTheClosestPairsInOrderOfDistanceAndArrival) {
  testsupport::reset_kalmort();
  testsupport::settings().cutoffs.rd_cutoff = 10.0;
  testsupport::settings().contact_settings.pairs_kept = 3;
  FArray<double, 1> v(1);
  FArray<double, 2> m(1, 1);
  int nr = 1;
  const auto workspace = std::make_unique<EvaluationWorkspace>();
  ContactList& list = workspace->record.contacts;
  EnergyRequest request;
  request.model = &testsupport::model();
  request.terms = kTermShortRange;
  request.settings = &testsupport::settings();
  use_workspace(request, *workspace);
  const auto batch = std::make_unique<PairBatchWorkspace>();
  using Rows = std::vector<std::tuple<double, int, int>>;
  // One contact pass of the given batches (rows, pass, take-all).
  auto pass_of = [&](const std::vector<std::tuple<Rows, int, int>>& given) {
    start_contact_list(workspace->real_space.contacts);
    for (const auto& [rows, pass, take_all] : given) {
      batch_rows(batch->cdist, rows);
      PairBatchSpecies species{kTrue, kTrue, kTrue, 1, nr, 0.0};
      setpbl(*batch, PairBatchTargets{v.view(), v.view(), v.view(), v.view(), v.view(), m.view(), m.view(), 1, 1},
             species, PairBatchRows{static_cast<int>(rows.size()), pass, kTrue, take_all}, request);
    }
    finish_contact_list(workspace->real_space.contacts, list, testsupport::settings().contact_settings.pairs_kept);
    return contact_list(list);
  };
  using C = Rows;
  const Rows first{{2.0, 1, 2}, {1.0, 1, 3}, {2.0, 1, 4}, {1.5, 2, 3}, {12.0, 3, 4}};
  EXPECT_EQ(pass_of({{first, 3, kFalse}}), (C{{1.0, 1, 3}, {1.5, 2, 3}, {2.0, 1, 2}}));
  EXPECT_EQ(list.count, 3);
  // Equal to the farthest of a full list: not taken. Closer: the farthest is dropped.
  const Rows second{{2.0, 4, 5}, {0.5, 2, 4}};
  EXPECT_EQ(pass_of({{first, 3, kFalse}, {second, 2, kFalse}}), (C{{0.5, 2, 4}, {1.0, 1, 3}, {1.5, 2, 3}}));
  // Self terms and bonded batches never enter.
  EXPECT_EQ(pass_of({{first, 3, kFalse}, {second, 2, kFalse}, {{{0.1, 1, 1}}, 1, kFalse}, {{{0.2, 1, 2}}, 3, kTrue}}),
            (C{{0.5, 2, 4}, {1.0, 1, 3}, {1.5, 2, 3}}));
  // One pair kept: a later pair at the same distance does not replace it.
  testsupport::settings().contact_settings.pairs_kept = 1;
  EXPECT_EQ(pass_of({{{{1.2, 1, 2}, {1.2, 3, 4}, {1.3, 2, 3}}, 3, kFalse}}), (C{{1.2, 1, 2}}));
  // Many pairs over many batches: the closest 40 of 3000, ties in order of arrival, as a
  // stable sort of all of them gives.
  testsupport::settings().contact_settings.pairs_kept = 40;
  std::vector<std::tuple<Rows, int, int>> many;
  Rows all;
  for (int b = 0; b < 6; ++b) {
    Rows rows;
    for (int k = 0; k < 500; ++k) {
      const int n = b * 500 + k;
      rows.emplace_back(0.5 + 0.01 * ((n * 7919) % 97), 1 + n % 13, 2 + n % 11);
    }
    all.insert(all.end(), rows.begin(), rows.end());
    many.emplace_back(rows, 3, kFalse);
  }
  std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return std::get<0>(a) < std::get<0>(b); });
  all.resize(40);
  const auto got = pass_of(many);
  ASSERT_EQ(got.size(), all.size());
  for (std::size_t k = 0; k < all.size(); ++k) {
    EXPECT_NEAR(std::get<0>(got[k]), std::get<0>(all[k]), 1e-15) << k;
    EXPECT_EQ(std::get<1>(got[k]), std::get<1>(all[k])) << k;
    EXPECT_EQ(std::get<2>(got[k]), std::get<2>(all[k])) << k;
  }
  // Beyond the cut-off of the terms in play: nothing.
  testsupport::settings().contact_settings.pairs_kept = 5;
  request.terms = 0;
  EXPECT_TRUE(pass_of({{{{1.0, 1, 2}}, 3, kFalse}}).empty());
}

// Two contact passes at once, each in the workspace of its own evaluation, with batches of pairs
// of two different crystals, sent in turn from one thread and then each from a thread of its
// own: each list is the one its pass gives alone, the closest pairs in order of distance and arrival as a stable sort of its own pairs
// gives them. A gathering shared by the process would mix the two crystals' pairs (or lose
// some to the other thread's sorting).
TEST(ContactPairs, TwoPassesOnTwoThreadsEachListTheirOwnPairs) {
  testsupport::reset_kalmort();
  testsupport::settings().cutoffs.rd_cutoff = 10.0;
  testsupport::settings().contact_settings.pairs_kept = 60;
  using Rows = std::vector<std::tuple<double, int, int>>;
  struct Pass {
    std::unique_ptr<EvaluationWorkspace> workspace = std::make_unique<EvaluationWorkspace>();
    std::unique_ptr<PairBatchWorkspace> batch = std::make_unique<PairBatchWorkspace>();
    std::vector<Rows> batches;
    Rows expected;
  };
  // Crystal 0 sends distances 0.5 .. 1.46 between atoms 1..13 and 2..12, crystal 1 distances
  // 0.45 .. 1.75 between atoms 20..36 and 21..27: many ties, in many batches.
  Pass passes[2];
  for (int c = 0; c < 2; ++c) {
    Rows all;
    for (int b = 0; b < 200; ++b) {
      Rows rows;
      for (int k = 0; k < 400; ++k) {
        const int n = b * 400 + k;
        rows.push_back(c == 0 ? std::make_tuple(0.5 + 0.01 * ((n * 7919) % 97), 1 + n % 13, 2 + n % 11)
                              : std::make_tuple(0.45 + 0.02 * ((n * 631) % 66), 20 + n % 17, 21 + n % 7));
      }
      all.insert(all.end(), rows.begin(), rows.end());
      passes[c].batches.push_back(rows);
    }
    std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return std::get<0>(a) < std::get<0>(b); });
    all.resize(60);
    passes[c].expected = all;
  }
  ASSERT_NE(std::get<1>(passes[0].expected.front()), std::get<1>(passes[1].expected.front()));
  // Both passes wait for each other before they start, so that their batches interleave.
  std::atomic<int> waiting{0};
  auto run = [&waiting](Pass& p) {
    waiting.fetch_add(1);
    while (waiting.load() < 2) std::this_thread::yield();
    FArray<double, 1> v(1);
    FArray<double, 2> m(1, 1);
    int nr = 1;
    EnergyRequest request;
    request.model = &testsupport::model();
    request.terms = kTermShortRange;
    request.settings = &testsupport::settings();
    use_workspace(request, *p.workspace);
    start_contact_list(p.workspace->real_space.contacts);
    for (const Rows& rows : p.batches) {
      batch_rows(p.batch->cdist, rows);
      PairBatchSpecies species{kTrue, kTrue, kTrue, 1, nr, 0.0};
      setpbl(*p.batch, PairBatchTargets{v.view(), v.view(), v.view(), v.view(), v.view(), m.view(), m.view(), 1, 1},
             species, PairBatchRows{static_cast<int>(rows.size()), 3, kTrue, kFalse}, request);
    }
    finish_contact_list(p.workspace->real_space.contacts, p.workspace->record.contacts,
                        testsupport::settings().contact_settings.pairs_kept);
  };
  auto expect_own_list = [](const Pass& p) {
    const auto got = contact_list(p.workspace->record.contacts);
    ASSERT_EQ(got.size(), p.expected.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
      EXPECT_NEAR(std::get<0>(got[k]), std::get<0>(p.expected[k]), 1e-15) << k;
      EXPECT_EQ(std::get<1>(got[k]), std::get<1>(p.expected[k])) << k;
      EXPECT_EQ(std::get<2>(got[k]), std::get<2>(p.expected[k])) << k;
    }
  };
  // Batch by batch in turn on one thread: the two gatherings hold their own pairs throughout.
  {
    FArray<double, 1> v(1);
    FArray<double, 2> m(1, 1);
    int nr = 1;
    EnergyRequest requests[2];
    for (int c = 0; c < 2; ++c) {
      requests[c].terms = kTermShortRange;
      requests[c].settings = &testsupport::settings();
      use_workspace(requests[c], *passes[c].workspace);
      start_contact_list(passes[c].workspace->real_space.contacts);
    }
    for (std::size_t b = 0; b < passes[0].batches.size(); ++b) {
      for (int c = 0; c < 2; ++c) {
        Pass& p = passes[c];
        batch_rows(p.batch->cdist, p.batches[b]);
        PairBatchSpecies species{kTrue, kTrue, kTrue, 1, nr, 0.0};
        setpbl(*p.batch, PairBatchTargets{v.view(), v.view(), v.view(), v.view(), v.view(), m.view(), m.view(), 1, 1},
               species, PairBatchRows{static_cast<int>(p.batches[b].size()), 3, kTrue, kFalse}, requests[c]);
      }
    }
    for (Pass& p : passes) finish_contact_list(p.workspace->real_space.contacts, p.workspace->record.contacts,
                        testsupport::settings().contact_settings.pairs_kept);
    SCOPED_TRACE("in turn");
    expect_own_list(passes[0]);
    expect_own_list(passes[1]);
  }
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    waiting = 0;
    std::thread first([&] { run(passes[0]); });
    std::thread second([&] { run(passes[1]); });
    first.join();
    second.join();
    expect_own_list(passes[0]);
    expect_own_list(passes[1]);
  }
}

// Through the driver: the contact pass lists the closest pairs of the crystal, and the main pass
// adds the dispersion and repulsion parts of the Buckingham pairs to their entries.
TEST_F(RealSpaceLoop, ContactPassListsTheClosestPairsWithTheirEnergyParts) {
  load(fixture_crystal(false));
  testsupport::settings().contact_switch.requested = kTrue;
  testsupport::settings().contact_settings.pairs_kept = 12;
  testsupport::settings().contact_settings.mode = 3;
  evaluate(0, 2);
  const ContactList& contacts = stage_record().contacts;
  ASSERT_EQ(stage_record().contacts_active, kTrue);
  const auto list = contact_list(contacts);
  ASSERT_EQ(list.size(), 12u);
  EXPECT_EQ(contacts.count, 12);
  // The twelve smallest separations, a site with its own image counted at +T and −T.
  std::vector<double> all;
  for (const auto& [k, r] : brute_force_pairs(kTaperCutoff)) {
    const std::string a = testsupport::model().atom_records(k.first).label.substr(0, 2);
    const std::string b = testsupport::model().atom_records(k.second).label.substr(0, 2);
    if ((a == "KR" && b == "NE") || (a == "NE" && b == "KR")) continue;  // no potential: not sent
    all.push_back(r);
    if (k.first == k.second) all.push_back(r);
  }
  std::sort(all.begin(), all.end());
  for (std::size_t k = 0; k < list.size(); ++k) EXPECT_NEAR(std::get<0>(list[k]), all[k], 1e-12) << k;
  int bucks = 0;
  for (int s = contacts.head; s > 0; s = contacts.link(s, 1)) {
    const double r = contacts.value(s, 1) * kUnit;
    const std::string a = testsupport::model().atom_records(contacts.link(s, 3)).label.substr(0, 2);
    const std::string b = testsupport::model().atom_records(contacts.link(s, 4)).label.substr(0, 2);
    const Buck* p = a == "AR" && b == "AR" ? &kArAr : a == "KR" && b == "KR" ? &kKrKr : a == "NE" && b == "NE" ? &kNeNe : nullptr;
    const double to_internal = kUnit / (2.0 * kHalfCoulomb);
    ASSERT_LT(r, kCutoff * kUnit);  // below the taper window
    if (p == nullptr) {
      EXPECT_EQ(contacts.value(s, 2), 0.0);
      EXPECT_EQ(contacts.value(s, 3), 0.0);
      continue;
    }
    ++bucks;
    // A site with its own image: the pairs at +T and −T share sites and distance.
    const double times = contacts.link(s, 3) == contacts.link(s, 4) ? 2.0 : 1.0;
    EXPECT_NEAR(contacts.value(s, 2), -times * p->c / std::pow(r, 6) * to_internal, 1e-12);
    EXPECT_NEAR(contacts.value(s, 3), times * p->a * std::exp(-r / p->rho) * to_internal, 1e-12);
  }
  EXPECT_GT(bucks, 0);
  // No contact pass when the caller suppresses it: the list stays as it was.
  stage_record().contacts.head = 4321;
  evaluate(0, 2, kShortRangeOnly, kTrue);
  EXPECT_EQ(stage_record().contacts.head, 4321);
}

TEST_F(RealSpaceLoop, ContactModeDecidesWhichCyclesRunTheContactPass) {
  load(fixture_crystal(false));
  testsupport::settings().contact_settings.pairs_kept = 4;
  struct Case {
    int requested, mode, print_cycle, cycle;
    int active;
  } cases[] = {
      {kTrue, 1, kTrue, 3, kTrue},   {kTrue, 1, kFalse, 10, kFalse}, {kTrue, 2, kFalse, 20, kTrue},
      {kTrue, 2, kFalse, 21, kFalse}, {kTrue, 3, kFalse, 7, kTrue},   {kFalse, 3, kTrue, 0, kFalse},
      {kTrue, 0, kTrue, 0, kFalse},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << " " << c.print_cycle << " " << c.cycle);
    testsupport::settings().contact_switch.requested = c.requested;
    testsupport::settings().contact_settings.mode = c.mode;
    testsupport::stage().itcntl.cycle = c.cycle;
    evaluate(0, 2, kShortRangeOnly, kFalse, c.print_cycle);
    EXPECT_EQ(stage_record().contacts_active, c.active);
  }
}

// ---------------------------------------------------------------------------------------------
// Minimum separation: a pair closer than CUTSHL abandons its batch with a message and sets the
// close-contact flag. The check belongs to the electrostatic part of the batch.

TEST_F(RealSpaceLoop, SitesCloserThanTheMinimumSeparationAreReported) {
  constexpr double kUnwritten = 7.25;
  load(fixture_crystal(false));
  evaluate(0, 2);  // the site map and the strain positions of a layout with strains
  const int order = 1;
  const double cutshl = testsupport::settings().cutoffs.min_separation;
  struct Case {
    const char* name;
    double r2;
    int pass;
    int ewald, cluster;
    bool reported, evaluated;  // evaluated: the batch reached the electrostatic kernels
  } cases[] = {
      {"closer than CUTSHL", 0.25 * cutshl * cutshl, 3, kTrue, kFalse, true, false},
      {"exactly at CUTSHL", cutshl * cutshl, 3, kTrue, kFalse, false, true},
      {"self term", 0.0, 1, kTrue, kFalse, false, true},
      {"cluster: no check", 0.25 * cutshl * cutshl, 3, kTrue, kTrue, false, false},
  };
  const auto batch = std::make_unique<PairBatchWorkspace>();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::stage_record().cerrfl = kFalse;
    testsupport::settings().cluster = c.cluster;
    batch_rows(batch->cdist, {{1.0, 1, 3}, {std::sqrt(c.r2), 2, c.pass == 1 ? 2 : 4}});
    batch->cdist.column(2, 4) = c.r2;
    for (int k = 1; k <= 2; ++k) batch->cdist.column(k, 6) = 1.0;
    int nr = 1;
    batch->gwork.column(1, 1) = kUnwritten;  // the kernels write the pair energies of the batch here
    const testsupport::RunCrystal structure;
    auto run = testsupport::capture("", [&] {
      PairBatchSpecies species{kTrue, kTrue, kFalse, 0, nr, 0.0};
      setpp(*batch,
            PairBatchTargets{daux.view(), daux.view(), dsite.view(), dextra.view(), dsix.view(), fcs.view(), fcm.view(),
                             lsite, nvar},
            species, PairBatchRows{2, c.pass, shared::lword(c.pass == 3), kFalse},
            testsupport::for_crystal(
                request(order, 2, ltrue(c.ewald) ? kTermEwald | kTermShortRange : kTermShortRange),
                structure.crystal));
    });
    const std::string message =
        "\n ERROR - Basis species numbers    2 and    4 Labels AR_1             KR_1           \n"
        "         are separated by less than CUTSHL\n"
        "CUTSHL ( the minimum site separation) is set in subroutine cascad\n"
        " Check that you have not input two atoms in the same place\n";
    EXPECT_EQ(run.output.find(message) != std::string::npos, c.reported) << run.output;
    EXPECT_EQ(testsupport::stage_record().cerrfl, c.reported ? kTrue : kFalse);
    EXPECT_FALSE(run.stopped) << run.output;
    EXPECT_EQ(batch->gwork.column(1, 1) != kUnwritten, c.evaluated);
  }
}

// A pair exactly at the cut-off is evaluated, one a rounding beyond it is not; the energy of a
// pair of distinct sites is credited to both.
TEST_F(RealSpaceLoop, PairExactlyAtTheCutOffIsKept) {
  load(fixture_crystal(false, false));
  evaluate(0, 2);
  ASSERT_EQ(testsupport::model().species_pair_potentials.ident(1, 1) % 1000, 1);  // AR–AR is potential number 1
  SiteEnergies& engy = testsupport::stage_record().engy;  // the record the batch's request carries
  engy.energy.fill(0.0);
  const int order = 0;
  const double rc2 = testsupport::settings().cutoffs.rd_cutoff * testsupport::settings().cutoffs.rd_cutoff;
  const auto batch = std::make_unique<PairBatchWorkspace>();
  batch_rows(batch->cdist, {{testsupport::settings().cutoffs.rd_cutoff, 1, 2}, {testsupport::settings().cutoffs.rd_cutoff, 1, 2}});
  batch->cdist.column(1, 4) = rc2;
  batch->cdist.column(2, 4) = std::nextafter(rc2, 1e300);
  for (int k = 1; k <= 2; ++k) batch->cdist.column(k, 6) = 1.0;
  int nr = testsupport::model().pair_potentials.nrange(1);
  const testsupport::RunCrystal run;
  PairBatchSpecies species{kTrue, kTrue, kTrue, 1, nr, 0.0};
  setpp(*batch,
        PairBatchTargets{daux.view(), daux.view(), dsite.view(), dextra.view(), dsix.view(), fcs.view(), fcm.view(),
                         lsite, nvar},
        species, PairBatchRows{2, 3, kTrue, kFalse}, testsupport::for_crystal(request(order, 2), run.crystal));
  const double r = std::sqrt(rc2) * kUnit;
  const double expected = kArAr(r) * kUnit / (2.0 * kHalfCoulomb);
  EXPECT_NEAR(engy.energy(1, 10), expected, 1e-13 * std::fabs(expected));
  EXPECT_NEAR(engy.energy(2, 10), expected, 1e-13 * std::fabs(expected));
}

// ---------------------------------------------------------------------------------------------
// Vector operations.

TEST(BatchVectors, CompressGatherAndInverseRoots) {
  FArray<double, 1> x(10), y(10);
  FArray<int, 1> idx(10);
  const double values[5] = {4.0, 1.0, 9.0, 2.25, 0.5};
  for (int k = 1; k <= 5; ++k) x(2 * k - 1) = values[k - 1];
  int m = -1;
  vcmile(x.view(), 2, y.view(), 1, idx.view(), 1, 5, 2.25, m);  // every second entry
  ASSERT_EQ(m, 3);
  EXPECT_EQ(y(1), 1.0);
  EXPECT_EQ(y(2), 2.25);  // an entry equal to the limit is kept
  EXPECT_EQ(y(3), 0.5);
  EXPECT_EQ(idx(1), 2);
  EXPECT_EQ(idx(2), 4);
  EXPECT_EQ(idx(3), 5);
  vcmile(x.view(), 1, y.view(), 1, idx.view(), 1, 0, 100.0, m);
  EXPECT_EQ(m, 0);
  vcmile(x.view(), 1, y.view(), 1, idx.view(), 1, -3, 100.0, m);
  EXPECT_EQ(m, 0);

  FArray<double, 2> s(512, 3), d(512, 3);
  for (int c = 1; c <= 3; ++c) {
    for (int k = 1; k <= 5; ++k) s(k, c) = 10 * c + k;
  }
  idx(1) = 4;
  idx(2) = 2;
  getdts(s.view(), d.view(), idx.view(), 2);
  EXPECT_EQ(d(1, 1), 14.0);
  EXPECT_EQ(d(2, 3), 32.0);

  FArray<double, 1> r2(4), inv(4);
  r2(1) = 4.0;
  r2(2) = 0.0;
  r2(3) = 1e-51;
  r2(4) = 0.25;
  vzsqrt(r2.view(), 1, inv.view(), 1, 4);
  EXPECT_EQ(inv(1), 0.5);
  EXPECT_EQ(inv(2), 0.0);  // the self term at r = 0
  EXPECT_EQ(inv(3), 0.0);
  EXPECT_EQ(inv(4), 2.0);
  vrsqrt(r2.view(), 1, inv.view(), 1, 1);
  EXPECT_EQ(inv(1), 0.5);
}

}  // namespace
