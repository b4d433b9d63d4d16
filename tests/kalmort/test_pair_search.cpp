// The candidate list of the real-space sum: the pairs the loop sends are exactly those of a
// brute-force enumeration over every translation, on skewed cells, cells shorter than the
// cut-off and supercells, few candidates per pair kept; the list is kept while the sites and the
// cell move within the skin and rebuilt past it, with the results of a fresh build either way.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

#include "crystal/basis_blocks.hpp"
#include "crystal/lattice_block.hpp"
#include "energy_fixture.hpp"
#include "input/basis.hpp"
#include "lattice_sums/lattice_ranges.hpp"
#include "evaluation/energy_terms.hpp"
#include "lattice_sums/pair_search.hpp"
#include "lattice_sums/real_space_sum.hpp"
#include "potentials/pair_batch_workspace.hpp"
#include "run_settings/cutoffs.hpp"

namespace {

using namespace energytest;
using energytest::Crystal;  // the test description of a crystal, not the evaluated value
using shared::kFalse;
using shared::kTrue;

using PairKey = std::array<int, 5>;  // i, j, translation n of the second site

// Every pair the loop sends in passes 2 and 3, by sites and translation (from its separation
// d = r(i) − r(j) − A n and the cell as the test gave it).
std::set<PairKey> sent_pairs;
int sent_beyond = 0;  // rows farther than the cut-off
double test_cut = 0.0;
std::array<std::array<double, 3>, 3> test_inverse;  // rows: reciprocal vectors of the test's cell

void record_pairs(PairBatchWorkspace& batch, const PairBatchTargets&, PairBatchSpecies&, const PairBatchRows& rows,
                  const EnergyRequest&) {
  const int count = rows.count;
  if (rows.pass == 1 || rows.take_all == kTrue) return;
  const PairBatchDistances& cdist = batch.cdist;
  for (int k = 1; k <= count; ++k) {
    const int i = cdist.site(k, 1);
    const int j = cdist.site(k, 2);
    if (cdist.column(k, 4) > test_cut * test_cut) ++sent_beyond;
    double v[3];
    for (int c = 0; c < 3; ++c) {
      v[c] = testsupport::model().atom_records(i).position[static_cast<std::size_t>(c)] - testsupport::model().atom_records(j).position[static_cast<std::size_t>(c)] -
             cdist.column(k, c + 1);
    }
    PairKey key{i, j, 0, 0, 0};
    for (int t = 0; t < 3; ++t) {
      const double n = test_inverse[t][0] * v[0] + test_inverse[t][1] * v[1] + test_inverse[t][2] * v[2];
      EXPECT_NEAR(n, std::round(n), 1e-8);
      key[static_cast<std::size_t>(t) + 2] = static_cast<int>(std::lround(n));
    }
    EXPECT_TRUE(sent_pairs.insert(key).second) << "pair sent twice: " << i << " " << j;
  }
}

std::array<std::array<double, 3>, 3> inverse_rows(const std::array<std::array<double, 3>, 3>& a) {
  // Rows b_t with b_t · a_k = δ_tk (a_k = lattice vector k).
  const auto cross = [](const std::array<double, 3>& u, const std::array<double, 3>& v) {
    return std::array<double, 3>{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  };
  const auto c12 = cross(a[1], a[2]);
  const double vol = a[0][0] * c12[0] + a[0][1] * c12[1] + a[0][2] * c12[2];
  std::array<std::array<double, 3>, 3> b{c12, cross(a[2], a[0]), cross(a[0], a[1])};
  for (auto& row : b) {
    for (double& x : row) x /= vol;
  }
  return b;
}

// Label of site k: three species in a scattered order.
std::string label_of(int k) {
  const char* names[3] = {"AR_1", "KR_1", "NE_1"};
  return names[(k * 7 + k / 3) % 3];
}

bool has_potential(const std::string& a, const std::string& b) {
  const std::string p = a.substr(0, 2) + b.substr(0, 2);
  return p != "NEKR" && p != "KRNE";
}

// A crystal of N sites at scattered (deterministic) fractional positions in CELL.
Crystal scattered_crystal(const std::array<std::array<double, 3>, 3>& cell, int n, double cutoff) {
  Crystal c;
  c.cell = cell;
  c.cutoff = cutoff;
  c.potentials = single_range_potentials();
  unsigned state = 12345u;
  auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return static_cast<double>((state >> 8) & 0xFFFFFF) / 16777216.0;
  };
  for (int k = 0; k < n; ++k) {
    const double f[3] = {next(), next(), next()};
    Site s{label_of(k), 0, 0, 0, 1};  // one molecule: the search does not care how sites group
    double p[3];
    for (int x = 0; x < 3; ++x) p[x] = f[0] * cell[0][x] + f[1] * cell[1][x] + f[2] * cell[2][x];
    s.x = p[0];
    s.y = p[1];
    s.z = p[2];
    c.sites.push_back(s);
  }
  return c;
}

// The same 2-site cell repeated R × R × R times.
Crystal supercell_crystal(int r, double cutoff) {
  const std::array<std::array<double, 3>, 3> base{{{2.3, 0.0, 0.0}, {0.6, 2.1, 0.0}, {-0.4, 0.5, 2.5}}};
  Crystal c;
  for (int k = 0; k < 3; ++k) {
    for (int x = 0; x < 3; ++x) c.cell[static_cast<std::size_t>(k)][static_cast<std::size_t>(x)] = r * base[static_cast<std::size_t>(k)][static_cast<std::size_t>(x)];
  }
  c.cutoff = cutoff;
  c.potentials = single_range_potentials();
  const double basis_frac[2][3] = {{0.1, 0.2, 0.3}, {0.55, 0.6, 0.8}};
  for (int i = 0; i < r; ++i) {
    for (int j = 0; j < r; ++j) {
      for (int k = 0; k < r; ++k) {
        for (int b = 0; b < 2; ++b) {
          const double f[3] = {i + basis_frac[b][0], j + basis_frac[b][1], k + basis_frac[b][2]};
          double p[3];
          for (int x = 0; x < 3; ++x) p[x] = f[0] * base[0][x] + f[1] * base[1][x] + f[2] * base[2][x];
          c.sites.push_back({b == 0 ? "AR_1" : (i + j + k) % 5 == 0 ? "NE_1" : "KR_1", p[0], p[1], p[2], 1});
        }
      }
    }
  }
  return c;
}

class PairSearch : public EnergyTest {
 protected:
  // The candidate list and its counters in the workspace of the run's stage, which the
  // fixture's requests carry.
  static RealSpaceWorkspace& real_space() { return testsupport::stage().workspace->real_space; }
  // The real-space loop with the recording procedure, short-range terms only: every species pair
  // with a potential, selected at the repulsion–dispersion cut-off.
  void run_loop() {
    sent_pairs.clear();
    sent_beyond = 0;
    test_cut = testsupport::settings().cutoffs.rd_cutoff;
    test_inverse = inverse_rows(crystal_.cell);
    EnergyRequest r = request(1, 2, kTermShortRange);
    record_of(r).ranges = ncut(testsupport::model(), testsupport::settings().cutoffs.rd_cutoff, 0.5, kFalse);
    const kalmort::Crystal crystal = run_crystal(testsupport::model(), testsupport::coanis());
    r.crystal = &crystal;
    direct(list2.view(), daux.view(), daux.view(), dsite.view(), dextra.view(), dsix.view(), fcs.view(), fcm.view(),
           lsite, nvar, lsix, r, kTrue, kFalse, record_pairs, dummy);
  }

  // Brute force over every translation that can reach the cut-off: the pairs i <= j (a site
  // with its own images at every non-zero translation) within CUT, of species pairs with a
  // potential. Pairs within 1e-9 of the cut-off are counted apart (the two sums' roundings may
  // place them on either side).
  std::set<PairKey> brute_force(double cut, int& borderline) const {
    std::set<PairKey> out;
    borderline = 0;
    const auto b = inverse_rows(crystal_.cell);
    int reach[3];
    for (int t = 0; t < 3; ++t) {
      reach[t] = static_cast<int>(cut * std::sqrt(b[t][0] * b[t][0] + b[t][1] * b[t][1] + b[t][2] * b[t][2])) + 2;
    }
    const int n = static_cast<int>(crystal_.sites.size());
    for (int i = 1; i <= n; ++i) {
      for (int j = i; j <= n; ++j) {
        if (!has_potential(testsupport::model().atom_records(i).label, testsupport::model().atom_records(j).label)) continue;
        for (int t1 = -reach[0]; t1 <= reach[0]; ++t1) {
          for (int t2 = -reach[1]; t2 <= reach[1]; ++t2) {
            for (int t3 = -reach[2]; t3 <= reach[2]; ++t3) {
              if (i == j && t1 == 0 && t2 == 0 && t3 == 0) continue;
              double r2 = 0.0;
              for (int x = 0; x < 3; ++x) {
                const double d = testsupport::model().atom_records(i).position[static_cast<std::size_t>(x)] -
                                 testsupport::model().atom_records(j).position[static_cast<std::size_t>(x)] - t1 * crystal_.cell[0][static_cast<std::size_t>(x)] -
                                 t2 * crystal_.cell[1][static_cast<std::size_t>(x)] - t3 * crystal_.cell[2][static_cast<std::size_t>(x)];
                r2 += d * d;
              }
              const double r = std::sqrt(r2);
              if (std::fabs(r - cut) < 1e-9) ++borderline;
              if (r <= cut) out.insert({i, j, t1, t2, t3});
            }
          }
        }
      }
    }
    return out;
  }

  // Energy and molecular gradient of one evaluation (short-range terms).
  std::vector<double> energy_and_gradient() {
    const double e = evaluate(1, 2);
    std::vector<double> out(grad.storage().begin(), grad.storage().end());
    out.push_back(e);
    return out;
  }
};

TEST_F(PairSearch, SendsExactlyThePairsOfABruteForceEnumeration) {
  // SHIFTED: the supercell reaches far enough beyond the cut-off for the list to name each
  // partner's lattice translation (else the loop takes the minimum image at every evaluation).
  struct Case {
    const char* name;
    Crystal crystal;
    bool shifted;
  };
  const Case cases[] = {
      {"skewed triclinic, cut-off beyond the cell", scattered_crystal({{{3.1, 0.0, 0.0}, {1.9, 2.7, 0.0}, {-1.3, 0.8, 2.9}}}, 12, 4.2), false},
      {"cell shorter than the cut-off along c", scattered_crystal({{{6.0, 0.0, 0.0}, {0.5, 5.5, 0.0}, {0.3, 0.2, 0.9}}}, 10, 3.0), false},
      {"skewed triclinic, supercell well beyond the cut-off", scattered_crystal({{{3.1, 0.0, 0.0}, {1.9, 2.7, 0.0}, {-1.3, 0.8, 2.9}}}, 12, 3.4), true},
      {"supercell 3 x 3 x 3 of a sheared cell", supercell_crystal(3, 3.19), false},
      {"many sites per species, several bins", scattered_crystal({{{9.0, 0.0, 0.0}, {2.0, 8.5, 0.0}, {1.0, -1.5, 9.2}}}, 150, 3.19), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load(c.crystal);
    run_loop();
    int borderline = 0;
    const auto expected = brute_force(testsupport::settings().cutoffs.rd_cutoff, borderline);
    ASSERT_EQ(borderline, 0);
    EXPECT_EQ(sent_beyond, 0);
    EXPECT_GT(expected.size(), 50u);
    EXPECT_TRUE(sent_pairs == expected) << "sent " << sent_pairs.size() << ", brute force " << expected.size();
    EXPECT_EQ(real_space().counts.kept, static_cast<long>(expected.size()));
    EXPECT_EQ(real_space().list.shifted(), c.shifted);
    testsupport::reset_kalmort();
  }
}

// A list that names each partner's translation sends the pairs the minimum image in the
// supercell sends, with the same results to rounding, also where pairs lie exactly at the
// cut-off (here the images of every site two cells away, in a cubic cell of half the cut-off:
// such a pair falls on the side where the minimum image puts it).
TEST_F(PairSearch, ShiftedListSendsWhatTheMinimumImageSends) {
  struct Case {
    const char* name;
    Crystal crystal;
    bool ties;  // pairs at the cut-off
  };
  Crystal cube;
  const double edge = 1.0;
  cube.cell = {{{edge, 0.0, 0.0}, {0.0, edge, 0.0}, {0.0, 0.0, edge}}};
  cube.cutoff = 2.0 * edge;
  cube.potentials = single_range_potentials();
  const double fractions[][3] = {{0.0, 0.0, 0.0},           {0.117954, 0.117954, 0.117954}, {0.882046, 0.882046, 0.882046},
                                 {0.5, 0.0, 0.5},           {0.382046, 0.882046, 0.617954}, {0.617954, 0.117954, 0.382046},
                                 {0.0, 0.5, 0.5},           {0.882046, 0.617954, 0.382046}, {0.117954, 0.382046, 0.617954}};
  for (int k = 0; k < 9; ++k) {
    const double* f = fractions[k];
    cube.sites.push_back({label_of(k), f[0] * edge, f[1] * edge, f[2] * edge, 1});
  }
  const Case cases[] = {
      {"cubic cell of half the cut-off, as in dry ice", cube, true},
      {"skewed triclinic, supercell well beyond the cut-off", scattered_crystal({{{3.1, 0.0, 0.0}, {1.9, 2.7, 0.0}, {-1.3, 0.8, 2.9}}}, 12, 3.4), false},
      {"many sites per species, several bins", scattered_crystal({{{9.0, 0.0, 0.0}, {2.0, 8.5, 0.0}, {1.0, -1.5, 9.2}}}, 150, 3.19), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::set<PairKey> pairs[2];
    std::vector<double> results[2];
    for (int shifted = 0; shifted <= 1; ++shifted) {
      load(c.crystal);
      real_space().list.allow_shift(shifted == 1);
      run_loop();
      EXPECT_EQ(real_space().list.shifted(), shifted == 1);
      pairs[shifted] = sent_pairs;
      results[shifted] = energy_and_gradient();
      if (shifted == 1) {
        int borderline = 0;
        brute_force(testsupport::settings().cutoffs.rd_cutoff, borderline);
        EXPECT_EQ(borderline > 0, c.ties) << borderline;
      }
      real_space().list.allow_shift(true);
      testsupport::reset_kalmort();
    }
    EXPECT_TRUE(pairs[0] == pairs[1]) << pairs[0].size() << " and " << pairs[1].size();
    ASSERT_EQ(results[0].size(), results[1].size());
    double scale = 0.0;
    for (double v : results[0]) scale = std::max(scale, std::fabs(v));
    for (std::size_t k = 0; k < results[0].size(); ++k) EXPECT_NEAR(results[1][k], results[0][k], 1e-12 * scale) << k;
  }
}

// The list holds few candidates per pair it keeps, at every size of crystal.
TEST_F(PairSearch, FewCandidatesPerPairKept) {
  for (int r : {2, 4, 6}) {
    SCOPED_TRACE(r);
    load(supercell_crystal(r, 3.19));
    run_loop();
    const PairSearchCounts& n = real_space().counts;
    ASSERT_GT(n.kept, 0);
    EXPECT_LE(static_cast<double>(n.candidates), 1.5 * static_cast<double>(n.kept)) << n.candidates << " / " << n.kept;
    testsupport::reset_kalmort();
  }
}

// A pair just beyond the cut-off at the build moves inside it: kept lists hold it while the move
// stays within half the skin, and the results equal those of a fresh build; past half the skin
// (and past the strain the skin allows) the list is rebuilt. In a cell of 9 the list names each
// partner's translation (shifted); in a cell of 7 the supercell barely holds the cut-off and the
// loop takes the minimum image at every evaluation.
TEST_F(PairSearch, VerletListKeptWithinTheSkinAndRebuiltPastIt) {
  for (const double edge : {9.0, 7.0}) {
    SCOPED_TRACE(edge);
    Crystal c;
    c.cell = {{{edge, 0.0, 0.0}, {0.0, edge, 0.0}, {0.0, 0.0, edge}}};
    c.cutoff = kCutoff;
    c.potentials = single_range_potentials();
    const double skin = 0.1 * kCutoff;
    // Site 2 at the cut-off + 0.4 skin from site 1 along x.
    c.sites = {{"AR_1", 1.0, 1.0, 1.0, 0}, {"AR_1", 1.0 + kCutoff + 0.4 * skin, 1.0, 1.0, 0}, {"KR_1", 5.0, 6.0, 4.5, 0}, {"NE_1", 3.0, 4.5, 4.0, 0}};
    load(c);
    ASSERT_NEAR(testsupport::settings().cutoffs.rd_cutoff, kCutoff, 1e-12);
    const int m2 = testsupport::model().atom_records(2).molecule;
    ASSERT_GE(m2, 1);
    struct State {
      const char* name;
      double dx;      // site 2 moved along x from its place at the start, in skins
      double strain;  // e1 of the cell
      bool rebuilt;   // the kept list is rebuilt on the way to this state
    } const states[] = {
        {"at the start: the pair just beyond the cut-off", 0.0, 0.0, true},
        {"0.45 skin towards site 1: the pair inside the cut-off", -0.45, 0.0, false},
        {"0.55 skin: past half the skin", -0.55, 0.0, true},
        {"a strain of 1 % on top", -0.55, 0.01, false},
        {"a strain of 20 %", -0.55, 0.2, true},
    };
    auto place_state = [&](const State& st) {
      std::vector<double> x = zero();
      x[static_cast<std::size_t>(3 * (m2 - 1))] = st.dx * skin;
      x[static_cast<std::size_t>(nm)] = st.strain;
      place(x);
    };
    // The list kept from one state to the next, then a fresh build at every state.
    std::vector<std::vector<double>> kept;
    std::vector<long> pairs;
    for (const State& st : states) {
      SCOPED_TRACE(st.name);
      const long before = real_space().counts.builds;
      place_state(st);
      kept.push_back(energy_and_gradient());
      pairs.push_back(real_space().counts.kept);
      EXPECT_EQ(real_space().counts.builds, before + (st.rebuilt ? 1 : 0));
      if (st.strain == 0.0) {
        EXPECT_EQ(real_space().list.shifted(), edge == 9.0);
      }
    }
    EXPECT_EQ(pairs[1], pairs[0] + 1);  // the pair came inside the cut-off
    for (std::size_t k = 0; k < std::size(states); ++k) {
      SCOPED_TRACE(states[k].name);
      place_state(states[k]);
      real_space().list.forget();
      EXPECT_EQ(kept[k], energy_and_gradient());  // the same pairs in the same order: the same numbers
    }
    testsupport::reset_kalmort();
  }
}

}  // namespace
