// bench/multipole_kernels_bench.cpp — cost per site pair of the multipole interaction kernels on
// full batches of 128 pairs, as the pair batch calls them: energy only, with the gradient, and
// with second derivatives. The figure of merit is "ns_per_pair" of the charge and dipole kernel
// with charges and dipoles on both sites at derivative order 1; the other kernels have rows of
// their own. Kernels that join the program later add their rows here.
#include <benchmark/benchmark.h>

#include <cmath>

#include "crystal/molecule_blocks.hpp"
#include "farray.hpp"
#include "logical.hpp"
#include "multipoles/kernel_contract.hpp"
#include "multipoles/multipole_kernels.hpp"
#include "run_settings/cutoffs.hpp"

namespace {

using namespace kalmort;

// One full batch in general orientations: R over 3..12 lattice units, rotated axis frames.
struct Batch {
  FArray<double, 1> rr{kPairBatch}, qa{25}, qb{25}, contrb{kClasses}, v0{kPairBatch};
  FArray<double, 2> x1r{3, kPairBatch}, x2r{3, kPairBatch}, grad{kPairVariables, kPairBatch},
      sec{kSecPacked, kPairBatch}, er{3, kPairBatch};
  FArray<double, 3> xxx{3, 3, kPairBatch}, field{7, kFieldLd, 2};
  FArray<int, 2> inc{2, kPairBatch};
  FArray<double, 4> vedm{3, 3, 2, kPairBatch};

  // Multipole sets to LEVEL on both sites (0 charges, 1 with dipoles, 2 with quadrupoles, 3
  // with octupoles).
  explicit Batch(int level) {
    for (int l = 1; l <= kPairBatch; ++l) {
      const double t = 0.37 * l, u = 0.91 * l;
      rr(l) = 3.0 + 9.0 * (l - 1) / (kPairBatch - 1);
      const double e[3] = {std::cos(t) * std::sin(u), std::sin(t) * std::sin(u), std::cos(u)};
      for (int m = 1; m <= 3; ++m) er(m, l) = e[m - 1];
      for (int s = 1; s <= 2; ++s) {
        // A rotation about z by angle p followed by one about x by angle q.
        const double p = 0.3 * l + s, q = 0.7 * l - s;
        const double rz[3][3] = {{std::cos(p), -std::sin(p), 0}, {std::sin(p), std::cos(p), 0}, {0, 0, 1}};
        const double rx[3][3] = {{1, 0, 0}, {0, std::cos(q), -std::sin(q)}, {0, std::sin(q), std::cos(q)}};
        for (int m = 0; m < 3; ++m)
          for (int k = 0; k < 3; ++k) {
            double v = 0.0;
            for (int j = 0; j < 3; ++j) v += rx[m][j] * rz[j][k];
            vedm(m + 1, k + 1, s, l) = v;
          }
      }
      for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) {
          double c = 0.0;
          for (int m = 1; m <= 3; ++m) c += vedm(m, i, 1, l) * vedm(m, j, 2, l);
          xxx(i, j, l) = c;
        }
      inc(1, l) = 1;
      inc(2, l) = 2;
    }
    qa(1) = 0.45;
    qb(1) = -0.38;
    for (int p = 2; p <= (level + 1) * (level + 1); ++p) {
      qa(p) = 0.3 * std::sin(1.7 * p);
      qb(p) = 0.3 * std::cos(2.3 * p);
    }
  }
};

// Taper window, iterations and the rate per pair of one benchmark; CALL evaluates the batch at
// a derivative order.
template <typename Call>
void run_kernel(benchmark::State& state, bool tapered, Call&& call) {
  const int order = static_cast<int>(state.range(0));
  regcut.taper = tapered ? shared::kTrue : shared::kFalse;
  rtable.taper_start = 8.0;
  rtable.taper_end = 12.0;
  for (auto _ : state) {
    const double e = call(order);
    benchmark::DoNotOptimize(e);
    benchmark::ClobberMemory();
  }
  regcut.taper = shared::kFalse;
  state.counters["ns_per_pair"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kPairBatch,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetItemsProcessed(state.iterations() * kPairBatch);
}

void run_chdi(benchmark::State& state, bool dipoles, bool tapered) {
  const int level = dipoles ? 1 : 0;
  Batch b(level);
  run_kernel(state, tapered, [&](int order) {
    return chdi(b.rr.view(), b.x1r.view(), b.x2r.view(), b.xxx.view(), b.qa.view(), b.qb.view(),
                level, level, b.inc.view(), shared::kFalse, shared::kFalse, b.contrb.view(),
                b.v0.view(), b.field.view(), b.grad.view(), b.sec.view(), kPairBatch, b.er.view(),
                b.vedm.view(), order, kFieldLd);
  });
}

// The kernels of rank sum 3, both classes evaluated: quadrupoles (octupoles for the
// charge-octupole kernel) on both sites, with charges and dipoles.
void BM_Chquad(benchmark::State& state) {
  Batch b(2);
  run_kernel(state, false, [&](int order) {
    return chquad(b.rr.view(), b.x1r.view(), b.x2r.view(), b.qa.view(), b.qb.view(), 2, 2,
                  b.inc.view(), shared::kFalse, shared::kFalse, b.contrb.view(), b.v0.view(),
                  b.field.view(), b.grad.view(), b.sec.view(), kPairBatch, b.er.view(),
                  b.vedm.view(), order, kFieldLd);
  });
}
void BM_Diquad(benchmark::State& state) {
  Batch b(2);
  run_kernel(state, false, [&](int order) {
    return diquad(b.rr.view(), b.x1r.view(), b.x2r.view(), b.xxx.view(), b.qa.view(), b.qb.view(),
                  2, 2, b.inc.view(), shared::kFalse, shared::kFalse, b.contrb.view(),
                  b.v0.view(), b.field.view(), b.grad.view(), b.sec.view(), kPairBatch,
                  b.er.view(), b.vedm.view(), order, kFieldLd);
  });
}
void BM_Octch(benchmark::State& state) {
  Batch b(3);
  run_kernel(state, false, [&](int order) {
    return octch(b.rr.view(), b.x1r.view(), b.x2r.view(), b.qa.view(), b.qb.view(), 3, 3,
                 b.inc.view(), shared::kFalse, shared::kFalse, b.contrb.view(), b.v0.view(),
                 b.field.view(), b.grad.view(), b.sec.view(), kPairBatch, b.er.view(),
                 b.vedm.view(), order, kFieldLd);
  });
}

void BM_ChdiChargesDipoles(benchmark::State& s) { run_chdi(s, true, false); }
void BM_ChdiChargesDipolesTapered(benchmark::State& s) { run_chdi(s, true, true); }
void BM_ChdiCharges(benchmark::State& s) { run_chdi(s, false, false); }

}  // namespace

// Argument: the derivative order (0 energy, 1 with the gradient, 2 with second derivatives).
BENCHMARK(BM_ChdiChargesDipoles)->DenseRange(0, 2);
BENCHMARK(BM_ChdiChargesDipolesTapered)->DenseRange(0, 2);
BENCHMARK(BM_ChdiCharges)->DenseRange(0, 2);
BENCHMARK(BM_Chquad)->DenseRange(0, 2);
BENCHMARK(BM_Diquad)->DenseRange(0, 2);
BENCHMARK(BM_Octch)->DenseRange(0, 2);

BENCHMARK_MAIN();
