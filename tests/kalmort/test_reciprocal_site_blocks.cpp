// The site-pair blocks of the reciprocal Ewald energy, Σ_G F G Gᵀ Re(z_i z_j*), on crystals of
// a few hundred rows: every row block and column block of the products, rows in an order other
// than the slots', against the pairs summed one by one with complex arithmetic; the same blocks
// on one thread and on three.
#include <gtest/gtest.h>

#include <memory>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "farray.hpp"
#include "evaluation/energy_terms.hpp"
#include "lattice_sums/phases.hpp"
#include "lattice_sums/reciprocal_sum.hpp"
#include "support/kalmort_run.hpp"

namespace {

using namespace kalmort;

struct Case {
  const char* name;
  int nbas;          // rows
  bool dipoles;      // sites carry dipoles (z_i = (q_i + i G·μ_i) e^{iG·r_i})
};

TEST(ReciprocalSiteBlocks, EveryPairAgainstTheDirectSum) {
  const Case cases[] = {
      {"charges, several row and column blocks", 300, false},
      {"charges and dipoles, blocks of rows not filled", 271, true},
      {"charges and dipoles, one block", 90, true},
      {"two rows", 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 rng(12345u + static_cast<unsigned>(2 * c.nbas));
    std::uniform_real_distribution<double> uni(-1.0, 1.0);
    const int nbas = c.nbas, ng = 11, noff = 3;
    // Rows in an order of their own: row r holds atom perm[r], and the atoms take their slots in
    // yet another order.
    std::vector<int> perm(static_cast<std::size_t>(nbas));
    for (int r = 0; r < nbas; ++r) perm[static_cast<std::size_t>(r)] = r + 1;
    std::shuffle(perm.begin(), perm.end(), rng);
    std::vector<int> slots(static_cast<std::size_t>(nbas));
    for (int s = 0; s < nbas; ++s) slots[static_cast<std::size_t>(s)] = s + 1;
    std::shuffle(slots.begin(), slots.end(), rng);
    std::vector<int> slot_of_row(static_cast<std::size_t>(nbas) + 1, 0);
    const auto workspace = std::make_unique<ReciprocalWorkspace>();
    const auto site_map = std::make_unique<SiteMap>();
    PhaseRows& phasrw = workspace->phasrw;
    for (int r = 1; r <= nbas; ++r) {
      const int atom = perm[static_cast<std::size_t>(r - 1)];
      phasrw.atom(r) = atom;
      const int s = slots[static_cast<std::size_t>(r - 1)];
      site_map->slot(atom) = s;
      slot_of_row[static_cast<std::size_t>(r)] = s;
    }

    // Charges, dipole products B_k·μ, vectors (indices, components, weights) and phases.
    FArray<double, 2> multipoles(4, nbas), dpdgcm(3, nbas), fg(noff + ng, 1), ggp(ng, 6), phg(nbas, 2 * ng);
    FArray<int, 2> ihklc(ng, 3);
    std::vector<double> gx(ng), gy(ng), gz(ng);
    for (int r = 1; r <= nbas; ++r) {
      multipoles(1, r) = uni(rng);
      for (int k = 1; k <= 3; ++k) dpdgcm(k, r) = c.dipoles ? 0.3 * uni(rng) : 0.0;
    }
    for (int g = 1; g <= ng; ++g) {
      for (int k = 1; k <= 3; ++k) ihklc(g, k) = static_cast<int>(std::lround(3.0 * uni(rng)));
      const std::size_t i = static_cast<std::size_t>(g - 1);
      gx[i] = 2.0 * uni(rng);
      gy[i] = 2.0 * uni(rng);
      gz[i] = 2.0 * uni(rng);
      ggp(g, 1) = gx[i] * gx[i];
      ggp(g, 2) = gy[i] * gy[i];
      ggp(g, 3) = gz[i] * gz[i];
      ggp(g, 4) = gy[i] * gz[i];
      ggp(g, 5) = gz[i] * gx[i];
      ggp(g, 6) = gx[i] * gy[i];
      fg(noff + g, 1) = 0.5 + 0.5 * (1.0 + uni(rng));
      for (int r = 1; r <= nbas; ++r) {
        const double phase = 3.14159 * uni(rng);
        phg(r, 2 * g - 1) = std::cos(phase);
        phg(r, 2 * g) = std::sin(phase);
      }
    }
    for (int g = 1; g <= noff; ++g) fg(g, 1) = 1e6;  // weights of vectors before the group: unread

    // On one thread, and on three: the blocks of rows are shared out so that every entry is
    // summed by one thread in one order, so the two agree to the last bit.
    const int lsite = 3 * nbas + 6;
    FArray<double, 2> fcs(lsite, lsite), fcs_threads(lsite, lsite);
    fcs.fill(0.0);
    fcs_threads.fill(0.0);
    const int threads_before = omp_get_max_threads();
    omp_set_num_threads(1);
    rcal3(multipoles.view(), dpdgcm.view(), fcs.view(), fg.view(), ihklc.view(), ggp.view(), phg.view(), ng, nbas,
          noff, *site_map, *workspace);
    omp_set_num_threads(3);
    rcal3(multipoles.view(), dpdgcm.view(), fcs_threads.view(), fg.view(), ihklc.view(), ggp.view(),
          phg.view(), ng, nbas, noff, *site_map, *workspace);
    omp_set_num_threads(threads_before);
    int unequal = 0;
    for (int col = 1; col <= lsite; ++col) {
      for (int row = 1; row <= lsite; ++row) unequal += fcs(row, col) != fcs_threads(row, col);
    }
    EXPECT_EQ(unequal, 0);

    // The direct sum: the block of every pair of rows i < j into the upper entries of the
    // pair's block (rows of the lower slot).
    FArray<double, 2> expected(lsite, lsite);
    expected.fill(0.0);
    const int comp[6][2] = {{0, 0}, {1, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}};
    auto z = [&](int r, int g) {
      const double p = ihklc(g, 1) * dpdgcm(1, r) + ihklc(g, 2) * dpdgcm(2, r) + ihklc(g, 3) * dpdgcm(3, r);
      return std::complex<double>(multipoles(1, r), p) * std::complex<double>(phg(r, 2 * g - 1), phg(r, 2 * g));
    };
    for (int i = 1; i <= nbas; ++i) {
      const int si = slot_of_row[static_cast<std::size_t>(i)];
      for (int j = i + 1; j <= nbas; ++j) {
        const int sj = slot_of_row[static_cast<std::size_t>(j)];
        double b[3][3] = {};
        for (int g = 1; g <= ng; ++g) {
          const std::size_t k = static_cast<std::size_t>(g - 1);
          const double gv[3] = {gx[k], gy[k], gz[k]};
          const double re = std::real(z(i, g) * std::conj(z(j, g)));
          for (int a = 0; a < 3; ++a) {
            for (int d = 0; d < 3; ++d) b[a][d] += fg(noff + g, 1) * gv[a] * gv[d] * re;
          }
        }
        for (const auto& t : comp) {
          const int lo = std::min(si, sj), hi = std::max(si, sj);
          expected(3 * lo - 2 + t[0], 3 * hi - 2 + t[1]) += b[t[0]][t[1]];
        }
      }
    }
    double big = 0.0;
    for (int col = 1; col <= lsite; ++col) {
      for (int row = 1; row <= lsite; ++row) big = std::max(big, std::fabs(expected(row, col)));
    }
    ASSERT_GT(big, 0.1);
    int wrong = 0;
    for (int col = 1; col <= lsite; ++col) {
      for (int row = 1; row <= lsite; ++row) {
        if (std::fabs(fcs(row, col) - expected(row, col)) > 1e-12 * big && ++wrong <= 5) {
          ADD_FAILURE() << "FCS(" << row << ", " << col << ") = " << fcs(row, col) << ", direct sum "
                        << expected(row, col);
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }
  testsupport::reset_kalmort();
}

}  // namespace
