// bench/pair_potentials_bench.cpp — cost per site pair of the short-range evaluators on a full
// batch of 512 pairs of one range bin, through the dispatcher as the real-space sum calls it.
// The figure of merit is the "ns_per_pair" counter of the BUCK case with second derivatives.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "farray.hpp"
#include "logical.hpp"
#include "potentials/pair_batch_workspace.hpp"
#include "potentials/pair_dispatch.hpp"
#include "potentials/potential_blocks.hpp"
#include "run_settings/cutoffs.hpp"
#include "run_settings/stage_settings.hpp"

namespace {

using namespace kalmort;

// One full batch: 512 kept pairs spread over 2.5..10 lattice units, all in bin 1, in a
// shuffled bin order so that the gather is not a straight copy.
struct FullBatch {
  FArray<double, 2> rx{kBatch, 2};
  FArray<double, 1> w{kBatch};
  FArray<int, 1> idx{kBatch};
  FArray<int, 2> sites{kBatch, 2};
  FArray<int, 1> cmap{kBatch};
  FArray<int, 1> nb{10};
  FullBatch() {
    for (int i = 1; i <= kBatch; ++i) {
      const double r = 2.5 + 7.5 * (i - 1) / (kBatch - 1);
      rx(i, 1) = r * r;
      rx(i, 2) = 1.0 / r;
      w(i) = 1.0;
      cmap(i) = i;
      sites(i, 1) = 1;
      sites(i, 2) = 2;
      idx(i) = 1 + (i * 193) % kBatch;  // 193 is prime to 512: a permutation
    }
    nb(1) = kBatch;
  }
};

// A single-term chain at potential number 1, range 1.
void store_term(RunModel& model, int type, std::initializer_list<double> params) {
  model.pair_potentials.itype(1, 1) = type;
  model.pair_potentials.next(1) = 0;
  int k = 1;
  for (double p : params) model.pair_potentials.param(k++)(1, 1) = p;
}

void run_bin(benchmark::State& state, int type, std::initializer_list<double> params, int taper) {
  const auto model = std::make_unique<RunModel>();
  store_term(*model, type, params);
  RunSettings settings;
  settings.cutoffs.taper = taper;
  settings.cutoffs.rd_taper_start = 6.0;
  settings.cutoffs.rd_taper_end = 9.0;
  FullBatch b;
  const auto batch = std::make_unique<PairBatchWorkspace>();
  batch->model = model.get();
  batch->settings = &settings;
  const int level = static_cast<int>(state.range(0));
  for (auto _ : state) {
    int1(*batch, b.rx.view(), kBatch, b.w.view(), b.idx.view(), b.sites.view(), b.cmap.view(), level, 1, 1,
         b.nb.view(), shared::kFalse);
    benchmark::DoNotOptimize(batch->gwork.column.data());
    benchmark::ClobberMemory();
  }
  state.counters["ns_per_pair"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kBatch,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetItemsProcessed(state.iterations() * kBatch);
}

// Buckingham in internal units of a 1 Å lattice unit (A = 3000 eV, ρ = 0.3 Å, C = 30 eV·Å⁶).
constexpr double kA = 3000.0 / 14.3997584, kInvRho = 1.0 / 0.3, kC = 30.0 / 14.3997584;

void BM_Buck(benchmark::State& s) { run_bin(s, 1, {kA, kInvRho, kC}, shared::kFalse); }
void BM_BuckTapered(benchmark::State& s) { run_bin(s, 1, {kA, kInvRho, kC}, shared::kTrue); }
void BM_Modi(benchmark::State& s) { run_bin(s, 2, {kA, kInvRho, kC, 8.0}, shared::kFalse); }
void BM_Lenn(benchmark::State& s) { run_bin(s, 3, {2.0, 1.0, 12.0, 6.0}, shared::kFalse); }
void BM_Mors(benchmark::State& s) { run_bin(s, 4, {0.1, 1.5, 3.0}, shared::kFalse); }
void BM_Coul(benchmark::State& s) { run_bin(s, 9, {-0.5}, shared::kFalse); }

}  // namespace

BENCHMARK(BM_Buck)->Arg(0)->Arg(2);
BENCHMARK(BM_BuckTapered)->Arg(2);
BENCHMARK(BM_Modi)->Arg(2);
BENCHMARK(BM_Lenn)->Arg(2);
BENCHMARK(BM_Mors)->Arg(2);
BENCHMARK(BM_Coul)->Arg(2);

BENCHMARK_MAIN();
