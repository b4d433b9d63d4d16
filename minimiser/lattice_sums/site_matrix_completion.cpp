// minimiser/lattice_sums/site_matrix_completion.cpp — completion of the site-layout matrix.
#include "lattice_sums/site_matrix_completion.hpp"

#include <algorithm>
#include <vector>

#include "evaluation/energy_terms.hpp"
#include "evaluation/evaluation_record.hpp"
#include "thread_work.hpp"

namespace kalmort {

void wtwof(FView<double, 2> fcs, const EnergyRequest& request, int nsite) {
  const int mode = request.mode;
  if (request.order <= 1 || mode > 2) return;
  // The pair block of sites s < t is symmetric: its lower entries equal its upper ones. Each
  // block is its own, so the sites are shared out over the threads.
#pragma omp parallel for schedule(dynamic, 8) if (shared::worth_threads(3.0 * nsite * nsite))
  for (int s = 1; s < nsite; ++s) {
    for (int t = s + 1; t <= nsite; ++t) {
      fcs(3 * s - 1, 3 * t - 2) = fcs(3 * s - 2, 3 * t - 1);
      fcs(3 * s, 3 * t - 2) = fcs(3 * s - 2, 3 * t);
      fcs(3 * s, 3 * t - 1) = fcs(3 * s - 1, 3 * t);
    }
  }
  // With one matrix for the site and molecular layouts the site–strain entries are the
  // molecular translation–strain ones, which the sums write whole.
  if (mode != 2 || request.one_matrix) return;
  // Site–strain entries: the part written by the sums is a symmetric third-rank tensor in the
  // site component and the two strain components, so entries with the same three indices agree.
  const StrainPositions& nsind = record_of(request).strain_positions;
  const int e1 = nsind.position(1), e2 = nsind.position(2), e3 = nsind.position(3);
  const int e4 = nsind.position(4), e5 = nsind.position(5), e6 = nsind.position(6);
  for (int s = 1; s <= nsite; ++s) {
    const int x = 3 * s - 2, y = 3 * s - 1, z = 3 * s;
    fcs(x, e5) = fcs(z, e1);
    fcs(x, e6) = fcs(y, e1);
    fcs(y, e4) = fcs(z, e2);
    fcs(y, e5) = fcs(x, e4);
    fcs(y, e6) = fcs(x, e2);
    fcs(z, e4) = fcs(y, e3);
    fcs(z, e5) = fcs(x, e3);
    fcs(z, e6) = fcs(x, e4);
  }
}

void symtwo(FView<double, 2> fcs, int nsite) {
  // Each off-diagonal pair of a self block was written on one side only: both get the sum.
  for (int s = 1; s <= nsite; ++s) {
    const int b = 3 * s - 3;
    const int pairs[3][2] = {{1, 2}, {1, 3}, {2, 3}};
    for (const auto& p : pairs) {
      const double v = fcs(b + p[0], b + p[1]) + fcs(b + p[1], b + p[0]);
      fcs(b + p[0], b + p[1]) = v;
      fcs(b + p[1], b + p[0]) = v;
    }
  }
}

void frcsym(FView<double, 2> fcs, FView<double, 1> drec, FView<double, 1> dsite,
            FView<double, 1> dextra, double erecip, const EnergyRequest& request, int nsite) {
  const int order = request.order;
  const int mode = request.mode;
  if (order < 1) return;
  const StrainPositions& nsind = record_of(request).strain_positions;
  auto fold_strains = [&] {
    for (int k = 1; k <= 6; ++k) dsite(nsind.position(k)) += dextra(nsind.position(k));
  };
  if (order == 1) {
    if (mode >= 2) fold_strains();
    return;
  }
  if (mode >= 2) {
    int e[7];
    for (int k = 1; k <= 6; ++k) e[k] = nsind.position(k);
    // Site–strain terms that come from the forces when the sites follow the strain: the force
    // G = DSITE + DEXTRA turns with the strained frame, and the reciprocal force X = DREC scales
    // with the volume. Every slot of the layout gets them (none with one matrix for the site and
    // molecular layouts, whose translation–strain entries the sums write whole).
    for (int s = 1; s <= nsite && !request.one_matrix; ++s) {
      const int x = 3 * s - 2, y = 3 * s - 1, z = 3 * s;
      const double gx = dsite(x) + dextra(x), gy = dsite(y) + dextra(y), gz = dsite(z) + dextra(z);
      const double xx = drec(x), xy = drec(y), xz = drec(z);
      fcs(x, e[1]) += 2.0 * gx - xx;
      fcs(x, e[2]) -= xx;
      fcs(x, e[3]) -= xx;
      fcs(x, e[5]) += gz;
      fcs(x, e[6]) += gy;
      fcs(y, e[1]) -= xy;
      fcs(y, e[2]) += 2.0 * gy - xy;
      fcs(y, e[3]) -= xy;
      fcs(y, e[4]) += gz;
      fcs(y, e[6]) += gx;
      fcs(z, e[1]) -= xz;
      fcs(z, e[2]) -= xz;
      fcs(z, e[3]) += 2.0 * gz - xz;
      fcs(z, e[4]) += gy;
      fcs(z, e[5]) += gx;
    }
    fold_strains();
    // Strain–strain terms of the reciprocal sum from its first derivatives (the volume and the
    // second-order change of the reciprocal vectors); upper triangle and diagonal only.
    double xk[7];
    for (int k = 1; k <= 6; ++k) xk[k] = drec(e[k]);
    const double w = erecip;
    for (int k = 1; k <= 3; ++k) fcs(e[k], e[k]) += 5.0 * xk[k] + 2.0 * w;
    fcs(e[4], e[4]) += 0.75 * (xk[2] + xk[3]) + 0.5 * w;
    fcs(e[5], e[5]) += 0.75 * (xk[1] + xk[3]) + 0.5 * w;
    fcs(e[6], e[6]) += 0.75 * (xk[1] + xk[2]) + 0.5 * w;
    fcs(e[1], e[2]) += xk[1] + xk[2] + w;
    fcs(e[1], e[3]) += xk[1] + xk[3] + w;
    fcs(e[2], e[3]) += xk[2] + xk[3] + w;
    fcs(e[4], e[5]) += 0.75 * xk[6];
    fcs(e[4], e[6]) += 0.75 * xk[5];
    fcs(e[5], e[6]) += 0.75 * xk[4];
    fcs(e[1], e[4]) += xk[4];
    fcs(e[2], e[5]) += xk[5];
    fcs(e[3], e[6]) += xk[6];
    fcs(e[1], e[5]) += 2.5 * xk[5];
    fcs(e[1], e[6]) += 2.5 * xk[6];
    fcs(e[2], e[4]) += 2.5 * xk[4];
    fcs(e[2], e[6]) += 2.5 * xk[6];
    fcs(e[3], e[4]) += 2.5 * xk[4];
    fcs(e[3], e[5]) += 2.5 * xk[5];
    if (mode >= 3) return;
  }
  // Mirrored site blocks: each pair of sites had its block written on one side; both sides
  // get the sum. Every pair writes its own two blocks, so the sites are shared out over the
  // threads.
  const double site_pairs = 9.0 * nsite * nsite;
#pragma omp parallel for schedule(dynamic, 8) if (shared::worth_threads(site_pairs))
  for (int s = 1; s < nsite; ++s) {
    for (int t = s + 1; t <= nsite; ++t) {
      for (int a = 1; a <= 3; ++a) {
        for (int b = 1; b <= 3; ++b) {
          const int r = 3 * s - 3 + a, c = 3 * t - 3 + b;
          const double v = fcs(r, c) + fcs(c, r);
          fcs(r, c) = v;
          fcs(c, r) = v;
        }
      }
    }
  }
  // Self blocks from the sum rule: moving every site alike changes no separation, so a site's
  // own block is minus the sum of its blocks with the other sites (plus what sites held fixed
  // left there directly). The sums run down the columns (the matrix is stored by columns),
  // each thread over the rows of its own sites, each sum over the other sites in their order.
  std::vector<double> sums(static_cast<std::size_t>(9) * static_cast<std::size_t>(std::max(nsite, 0)), 0.0);
  constexpr int kSitesPerChunk = 64;
  const int chunks = (nsite + kSitesPerChunk - 1) / kSitesPerChunk;
#pragma omp parallel for schedule(dynamic, 1) if (shared::worth_threads(site_pairs))
  for (int chunk = 0; chunk < chunks; ++chunk) {
    const int s0 = 1 + chunk * kSitesPerChunk, s1 = std::min(nsite, s0 + kSitesPerChunk - 1);
    for (int t = 1; t <= nsite; ++t) {
      for (int b = 1; b <= 3; ++b) {
        const int c = 3 * t - 3 + b;
        for (int s = s0; s <= s1; ++s) {
          if (s == t) continue;
          double* sum = &sums[static_cast<std::size_t>(9 * (s - 1) + 3 * (b - 1))];
          for (int a = 1; a <= 3; ++a) sum[a - 1] += fcs(3 * s - 3 + a, c);
        }
      }
    }
  }
  for (int s = 1; s <= nsite; ++s) {
    for (int a = 1; a <= 3; ++a) {
      for (int b = 1; b <= 3; ++b) fcs(3 * s - 3 + a, 3 * s - 3 + b) -= sums[static_cast<std::size_t>(9 * (s - 1) + 3 * (b - 1) + (a - 1))];
    }
  }
}

}  // namespace kalmort
