// bench/matrix_bench.cpp — the inverse and the solve by Crout's loops and by LAPACK, order by
// order, on the two kinds of matrix the program inverts: a symmetric positive definite one
// (the molecular second-derivative matrix near a minimum) and a general one (the joined
// potential forms, the cell matrix). The crossover where LAPACK becomes the faster path fixes
// kLapackFromOrder in shared/matrix.hpp; the large orders show what a relaxation of 1728 free
// ions (order 5190) pays per inverse.
//
// Arguments: {order, kind (0 symmetric positive definite, 1 general)}.
#include <benchmark/benchmark.h>

#include <random>

#include "farray.hpp"
#include "matrix.hpp"

namespace {

FArray<double, 2> matrix(int n, bool general) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  FArray<double, 2> a(n, n);
  for (int j = 1; j <= n; ++j) {
    for (int i = 1; i <= j; ++i) {
      a(i, j) = u(gen);
      a(j, i) = general ? u(gen) : a(i, j);
    }
    a(j, j) += n;  // diagonally dominant: positive definite when symmetric
  }
  return a;
}

template <void (*Invert)(FView<double, 2>, int, int, FView<double, 1>, double)>
void inverse(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const FArray<double, 2> a0 = matrix(n, state.range(1) == 1);
  FArray<double, 2> a = a0;
  FArray<double, 1> work(2 * n);
  for (auto _ : state) {
    state.PauseTiming();
    a = a0;
    state.ResumeTiming();
    Invert(a.view(), n, n, work.view(), 1e-100);
    benchmark::DoNotOptimize(a.data());
  }
}

template <void (*Solve)(FView<double, 2>, int, int, FView<double, 2>, int, int, double)>
void solve(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const FArray<double, 2> a0 = matrix(n, state.range(1) == 1);
  FArray<double, 2> a = a0;
  FArray<double, 2> b(n, 6);  // six right-hand sides, as the strain columns of the elastic constants
  for (auto _ : state) {
    state.PauseTiming();
    a = a0;
    b.fill(1.0);
    state.ResumeTiming();
    Solve(a.view(), n, n, b.view(), 6, n, 1e-100);
    benchmark::DoNotOptimize(b.data());
  }
}

void small_orders(benchmark::internal::Benchmark* b) {
  for (int n : {4, 8, 12, 16, 20, 24, 28, 32, 48, 64, 96, 128}) {
    b->Args({n, 0});
    b->Args({n, 1});
  }
}

}  // namespace

BENCHMARK(inverse<shared::fminv_crout>)->Apply(small_orders);
BENCHMARK(inverse<shared::fminv_lapack>)->Apply(small_orders);
BENCHMARK(solve<shared::solve_crout>)->Apply(small_orders);
BENCHMARK(solve<shared::solve_lapack>)->Apply(small_orders);
// What the largest crystals of the large-crystal benchmarks pay: 216 and 1728 free ions (orders
// 654 and 5190).
BENCHMARK(inverse<shared::fminv_crout>)->Args({654, 0})->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(inverse<shared::fminv_lapack>)->Args({654, 0})->Args({654, 1})->Args({5190, 0})->Args({5190, 1})
    ->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();
