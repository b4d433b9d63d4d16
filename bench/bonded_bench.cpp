// bench/bonded_bench.cpp — cost per term of the bond-angle and torsion sums of one evaluation
// (energy and gradient over sites and strains, as a relaxation step asks), on an 8 × 8 × 8
// supercell of alpha-quartz: 4608 ions, 12288 bond angles (O–Si–O and Si–O–Si) and 18432
// O–Si–O–Si torsions. Figures of merit: "ns_per_angle" and "ns_per_torsion" at order 1, and
// "allocations", the heap allocations of one evaluation (none expected).
#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "bonded/bonded_energy.hpp"
#include "crystal/basis_blocks.hpp"
#include "crystal/bond_tables.hpp"
#include "crystal/lattice_block.hpp"
#include "crystal/molecule_blocks.hpp"
#include "crystal/multipole_blocks.hpp"
#include "crystal/polarisability_blocks.hpp"
#include "crystal/run_model.hpp"
#include "crystal/species_blocks.hpp"
#include "farray.hpp"
#include "input/input_blocks.hpp"
#include "evaluation/contacts.hpp"
#include "evaluation/energy_terms.hpp"
#include "evaluation/evaluation_record.hpp"
#include "evaluation/sum_constants.hpp"
#include "potentials/potential_blocks.hpp"
#include "relaxation/stage_blocks.hpp"
#include "run_settings/cutoffs.hpp"
#include "run_settings/print_control.hpp"
#include "run_settings/run_control.hpp"

// Every heap allocation of the process is counted, so a timed loop can show it allocates none.
// (GCC cannot see that the replaced operator new below allocates with malloc.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
std::atomic<long> g_allocations{0};
}
void* operator new(std::size_t n) {
  ++g_allocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace kalmort;

constexpr double kUnit = 4.9134;  // lattice unit: the quartz cell edge a, Å
constexpr double kCoulomb = 14.3997584;
constexpr double kPi = 3.141592653589793;

using Vec = std::array<double, 3>;
using Offset = std::array<int, 3>;

struct Network {
  FArray<int, 2> angles, torsions;
  int nangles = 0, ntorsions = 0, nbas = 0;
  // The model the sums read their constants and list pointers from.
  std::unique_ptr<RunModel> model = std::make_unique<RunModel>();
  // The record of the evaluation the sums belong to: the strains after the 3·NBAS site entries.
  std::unique_ptr<EvaluationRecord> record = std::make_unique<EvaluationRecord>();
};

// Alpha-quartz (P3₂21, a = 4.9134 Å, c = 5.4052 Å) repeated M times along each axis, with its
// bond angles and torsions, the constants in the network's model.
Network build(int m) {
  const Vec cell[3] = {Vec{1.0, 0.0, 0.0}, Vec{-0.5, std::sqrt(3.0) / 2.0, 0.0}, Vec{0.0, 0.0, 5.4052 / kUnit}};
  const double si[3] = {0.4697, 0.0, 2.0 / 3.0};
  const double ox[3] = {0.4135, 0.2669, 0.1191 + 2.0 / 3.0};
  auto ops = [](const double* f, int k) -> Vec {
    const double x = f[0], y = f[1], z = f[2];
    switch (k) {
      case 0: return {x, y, z};
      case 1: return {-y, x - y, z + 2.0 / 3.0};
      case 2: return {-x + y, -x, z + 1.0 / 3.0};
      case 3: return {y, x, -z};
      case 4: return {x - y, -y, -z + 1.0 / 3.0};
      default: return {-x, -x + y, -z + 2.0 / 3.0};
    }
  };
  std::vector<Vec> frac;
  std::vector<bool> is_si;
  auto add_unique = [&](Vec f, bool s) {
    for (double& v : f) v -= std::floor(v);
    for (std::size_t q = 0; q < frac.size(); ++q) {
      double d = 0.0;
      for (int c = 0; c < 3; ++c) {
        const double e = frac[q][c] - f[c];
        d += std::fabs(e - std::round(e));
      }
      if (d < 1e-6) return;
    }
    frac.push_back(f);
    is_si.push_back(s);
  };
  for (int k = 0; k < 6; ++k) add_unique(ops(si, k), true);
  for (int k = 0; k < 6; ++k) add_unique(ops(ox, k), false);

  Network net;
  CrystalLattice& lattice = net.model->lattice;
  for (int k = 1; k <= 3; ++k) {
    for (int c = 1; c <= 3; ++c) lattice.vectors(c, k) = m * cell[k - 1][c - 1];
  }
  lattice.unit = kUnit;
  BondAngleConstants& thb = net.model->bond_angle_constants;
  TorsionConstants& tor = net.model->torsion_constants;
  std::vector<Vec> sfrac;  // supercell fractional positions
  std::vector<bool> sisi;
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < m; ++j) {
      for (int k = 0; k < m; ++k) {
        for (std::size_t q = 0; q < frac.size(); ++q) {
          sfrac.push_back({(frac[q][0] + i) / m, (frac[q][1] + j) / m, (frac[q][2] + k) / m});
          sisi.push_back(is_si[q]);
        }
      }
    }
  }
  const int n = static_cast<int>(sfrac.size());
  net.nbas = n;
  net.model->basis_atoms = n;
  for (int a = 1; a <= n; ++a) {
    for (int c = 0; c < 3; ++c) {
      double x = 0.0;
      for (int k = 0; k < 3; ++k) x += sfrac[a - 1][k] * lattice.vectors(c + 1, k + 1);
      net.model->atom_records(a).position[c] = x;
    }
  }
  // Bonded neighbours (Si–O within 1.8 Å) with the supercell translation of the neighbour.
  const double bond = 1.8 / kUnit;
  std::vector<std::vector<std::pair<int, Offset>>> nb(n + 1);
  for (int a = 1; a <= n; ++a) {
    if (!sisi[a - 1]) continue;
    for (int b = 1; b <= n; ++b) {
      if (sisi[b - 1]) continue;
      Offset t;
      Vec d{};
      for (int k = 0; k < 3; ++k) t[k] = -static_cast<int>(std::lround(sfrac[b - 1][k] - sfrac[a - 1][k]));
      for (int c = 0; c < 3; ++c) {
        d[c] = net.model->atom_records(b).position[c] - net.model->atom_records(a).position[c];
        for (int k = 0; k < 3; ++k) d[c] += t[k] * lattice.vectors(c + 1, k + 1);
      }
      if (std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) > bond) continue;
      nb[a].push_back({b, t});
      nb[b].push_back({a, Offset{-t[0], -t[1], -t[2]}});
    }
  }
  // Bond angles grouped by centre: O–Si–O (index 1) at every Si, Si–O–Si (index 2) at every O.
  net.angles.resize(9, 7 * n);
  for (int i = 1; i <= n; ++i) {
    const auto& v = nb[i];
    thb.ifirst(i) = net.nangles + 1;
    for (std::size_t p = 0; p < v.size(); ++p) {
      for (std::size_t q = p + 1; q < v.size(); ++q) {
        const int r = ++net.nangles;
        const int w[9] = {v[p].first, v[q].first, sisi[i - 1] ? 1 : 2, v[p].second[0], v[p].second[1],
                          v[p].second[2], v[q].second[0], v[q].second[1], v[q].second[2]};
        for (int k = 0; k < 9; ++k) net.angles(k + 1, r) = w[k];
      }
    }
    thb.ilast(i) = net.nangles;
    if (thb.ilast(i) < thb.ifirst(i)) thb.ifirst(i) = thb.ilast(i) = 0;
  }
  // Torsions K–I–J–L = O–Si–O–Si about every Si–O bond, periodicity 3.
  net.torsions.resize(14, 12 * n);
  for (int i = 1; i <= n; ++i) {
    if (!sisi[i - 1]) continue;
    for (const auto& [j, tj] : nb[i]) {
      for (const auto& [k, tk] : nb[i]) {
        if (k == j && tk == tj) continue;
        for (const auto& [l, tl] : nb[j]) {
          const Offset t = {tj[0] + tl[0], tj[1] + tl[1], tj[2] + tl[2]};
          if (l == i && t == Offset{0, 0, 0}) continue;
          const int r = ++net.ntorsions;
          const int w[14] = {i, j, k, l, tj[0], tj[1], tj[2], tk[0], tk[1], tk[2], t[0], t[1], t[2], 1};
          for (int q = 0; q < 14; ++q) net.torsions(q + 1, r) = w[q];
        }
      }
    }
  }
  tor.ifirst(3) = 1;
  tor.ilast(3) = net.ntorsions;

  thb.form(1) = 1;  // BOHA
  thb.k3(1) = 2.09724 * kUnit / kCoulomb;
  thb.theta0(1) = 109.47 * kPi / 180.0;
  thb.form(2) = 1;
  thb.k3(2) = 0.5 * kUnit / kCoulomb;
  thb.theta0(2) = 144.0 * kPi / 180.0;
  tor.form(1) = 1;
  tor.k4(1) = 0.05 * kUnit / kCoulomb;
  tor.s(1) = 1.0;
  tor.n(1) = 3;
  for (int k = 1; k <= 6; ++k) net.record->strain_positions.position(k) = 3 * n + k;
  return net;
}

// Times one sum over the network (RUN(a, d, lsite, order) returns its energy) and reports the
// cost per term and the heap allocations per evaluation.
template <typename Run>
void time_sum(benchmark::State& state, const Network& net, int terms, const char* per_term, Run run) {
  const int order = static_cast<int>(state.range(0));
  const int lsite = 3 * net.nbas + 6;
  FArray<double, 1> d(lsite);
  FArray<double, 2> a(order >= 2 ? lsite : 1, order >= 2 ? lsite : 1);
  long allocations = 0;
  for (auto _ : state) {
    const long before = g_allocations.load();
    double esum = run(a.view(), d.view(), lsite, order);
    allocations += g_allocations.load() - before;
    benchmark::DoNotOptimize(esum);
    benchmark::ClobberMemory();
  }
  state.counters["terms"] = terms;
  state.counters[per_term] = benchmark::Counter(static_cast<double>(state.iterations()) * terms,
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocations"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
}

void angles(benchmark::State& state) {
  Network net = build(static_cast<int>(state.range(1)));
  const auto no_site_axes = std::make_unique<AnisotropyAxes>();  // the network has no anisotropic sites
  const Crystal crystal = run_crystal(*net.model, *no_site_axes);  // the network's cell, no molecule lists
  const BondedMolecularMatrix not_lent;  // the strain members add no molecular blocks
  time_sum(state, net, net.nangles, "ns_per_angle", [&](FView<double, 2> a, FView<double, 1> d, int n, int order) {
    double e = 0.0;
    thbvec(*net.model, crystal, *net.record, not_lent, a, d, n, e, net.angles.view(), order, 2, thbvbk, thbvbs);
    return e;
  });
}

void torsions(benchmark::State& state) {
  Network net = build(static_cast<int>(state.range(1)));
  const auto no_site_axes = std::make_unique<AnisotropyAxes>();  // the network has no anisotropic sites
  const Crystal crystal = run_crystal(*net.model, *no_site_axes);  // the network's cell, no molecule lists
  const BondedMolecularMatrix not_lent;
  time_sum(state, net, net.ntorsions, "ns_per_torsion", [&](FView<double, 2> a, FView<double, 1> d, int n, int order) {
    double e = 0.0;
    torvec(*net.model, crystal, *net.record, not_lent, e, d, a, n, net.torsions.view(), order, 2, torvbs, torvbk);
    return e;
  });
}

}  // namespace

// (derivative order, supercell multiple): orders 0 and 1 on the 8 × 8 × 8 network, order 2
// (the site matrix of 735 × 735) on 3 × 3 × 3.
BENCHMARK(angles)->Args({0, 8})->Args({1, 8})->Args({2, 3})->Unit(benchmark::kMicrosecond);
BENCHMARK(torsions)->Args({0, 8})->Args({1, 8})->Args({2, 3})->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
