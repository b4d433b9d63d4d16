// bench/multipole_kernels_bench.cpp — cost per site pair of the multipole interaction kernels on
// full batches of 128 pairs, as the pair batch calls them: energy only, with the gradient, and
// with second derivatives. The figures of merit are "ns_per_pair" of the charge and dipole kernel
// with charges and dipoles on both sites at derivative order 1, and of every kernel together with
// complete sets to rank 4 on both sites at orders 1 and 2; the other kernels have rows of their
// own. Kernels that join the program later add their rows here.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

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

  // Sets to rank LEVEL on both sites (charges and dipoles for level 1).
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
    for (int i = 1; i <= (level + 1) * (level + 1); ++i) {
      qa(i) = 0.45 * std::cos(1.7 * i);
      qb(i) = -0.38 * std::sin(2.3 * i + 0.4);
    }
  }
};

using Kernel = double (*)(const KernelPairs&, const KernelSites&, const KernelOutputs&, int);

double call(Kernel k, Batch& b, const CutoffRadii& cutoffs, const MoleculePairTranslations& window, int level,
            int order) {
  const KernelPairs pairs{b.rr.view(), b.er.view(), b.xxx.view(), b.vedm.view(), b.inc.view(),
                          kPairBatch, nullptr, &cutoffs, 0.0, &window};  // no induction damping: no lattice unit
  const KernelSites sites{b.qa.view(), b.qb.view(), level, level, shared::kFalse, shared::kFalse};
  const KernelOutputs out{b.x1r.view(), b.x2r.view(), b.contrb.view(), b.v0.view(),
                          b.field.view(), b.grad.view(), b.sec.view()};
  return k(pairs, sites, out, order);
}

void per_pair(benchmark::State& state) {
  state.counters["ns_per_pair"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kPairBatch,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetItemsProcessed(state.iterations() * kPairBatch);
}

// The kernels the pair batch calls for one species pair, in its order, on one batch.
template <typename... K>
void run(benchmark::State& state, int level, bool tapered, K... kernels) {
  const int order = static_cast<int>(state.range(0));
  Batch b(level);
  CutoffRadii cutoffs;
  cutoffs.taper = tapered ? shared::kTrue : shared::kFalse;
  // The taper window of a molecule-pair table (the table itself is several megabytes).
  const auto window = std::make_unique<MoleculePairTranslations>();
  window->taper_start = 8.0;
  window->taper_end = 12.0;
  for (auto _ : state) {
    double e = 0.0;
    ((e += call(kernels, b, cutoffs, *window, level, order)), ...);
    benchmark::DoNotOptimize(e);
    benchmark::ClobberMemory();
  }
  per_pair(state);
}

void BM_ChdiChargesDipoles(benchmark::State& s) { run(s, 1, false, chdi); }
void BM_ChdiChargesDipolesTapered(benchmark::State& s) { run(s, 1, true, chdi); }
void BM_ChdiCharges(benchmark::State& s) { run(s, 0, false, chdi); }
// The kernels of rank sum 3, both classes evaluated: quadrupoles (octupoles for the
// charge-octupole kernel) on both sites, with the lower moments.
void BM_Chquad(benchmark::State& s) { run(s, 2, false, chquad); }
void BM_Diquad(benchmark::State& s) { run(s, 2, false, diquad); }
void BM_Octch(benchmark::State& s) { run(s, 3, false, octch); }
// The kernels of rank sum 4 with complete sets to rank 4 on both sites.
void BM_Qudqud(benchmark::State& s) { run(s, 4, false, qudqud); }
void BM_Octdi(benchmark::State& s) { run(s, 4, false, octdi); }
void BM_Chhex(benchmark::State& s) { run(s, 4, false, chhex); }
// Every kernel of the program with complete sets to rank 4 on both sites, taper on, in the pair
// batch's order.
void BM_Rank4Sets(benchmark::State& s) {
  run(s, 4, true, chdi, chquad, octch, chhex, diquad, octdi, qudqud);
}

}  // namespace

// Argument: the derivative order (0 energy, 1 with the gradient, 2 with second derivatives).
BENCHMARK(BM_ChdiChargesDipoles)->DenseRange(0, 2);
BENCHMARK(BM_ChdiChargesDipolesTapered)->DenseRange(0, 2);
BENCHMARK(BM_ChdiCharges)->DenseRange(0, 2);
BENCHMARK(BM_Chquad)->DenseRange(0, 2);
BENCHMARK(BM_Diquad)->DenseRange(0, 2);
BENCHMARK(BM_Octch)->DenseRange(0, 2);
BENCHMARK(BM_Qudqud)->DenseRange(0, 2);
BENCHMARK(BM_Octdi)->DenseRange(0, 2);
BENCHMARK(BM_Chhex)->DenseRange(0, 2);
BENCHMARK(BM_Rank4Sets)->DenseRange(0, 2);

BENCHMARK_MAIN();
