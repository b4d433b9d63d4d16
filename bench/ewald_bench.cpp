// bench/ewald_bench.cpp — cost of one energy-and-gradient evaluation of the Ewald sum on
// rock-salt supercells of 8 to 1728 ions at the default Ewald accuracy (1e6), through the
// energy driver as the relaxation stage calls it.
//
// Each size is read and evaluated in a forked child, so that it starts from the program's
// start-up state as a real run does. The child times its evaluations itself; the parent
// reports them as manual time with the figures of merit as counters:
//   ms_cpu              CPU time of the process per evaluation (on a busy machine a steadier
//                       figure than the wall time);
//   ns_per_pair         real-space CPU time (the pair loop, the screened kernels and the
//                       scatters) per site pair inside the cut-off;
//   ns_per_site_vector  reciprocal-space CPU time per (site, reciprocal vector) term;
//   candidates, kept    pairs the real-space loop tested from its candidate list per
//                       evaluation, and of them those inside the cut-off (every pair once,
//                       self terms apart);
//   ms_build            wall time of one build of the candidate list (built at the first
//                       evaluation and kept over the timed ones, the structure not changing);
//   madelung            the Madelung constant the evaluation gives (a check, not a cost);
//   eta_per_A, rc_A, k_radius  the Ewald parameters the program chose: η (1/Å), the
//                       real-space cut-off (Å) and the largest |m| of the kept reciprocal
//                       vectors G = 2π m / L of the supercell (edge L), for running another
//                       program on the same sum (bench/lammps/).
// All ions belong to one molecule: the molecule tables hold at most 80 molecules and free
// ions, and the lattice sums do not care how the sites are grouped.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <sstream>
#include <string>

#include "crystal/basis_blocks.hpp"
#include "crystal/lattice_block.hpp"
#include "crystal/molecule_blocks.hpp"
#include "fortio/stop.hpp"
#include "fortio/units.hpp"
#include "run_settings/record_reader.hpp"
#include "relaxation/calculation_setup.hpp"
#include "lattice_sums/energy_driver.hpp"
#include "evaluation/energy_terms.hpp"
#include "lattice_sums/ewald_setup.hpp"
#include "lattice_sums/evaluation_workspace.hpp"
#include "lattice_sums/pair_search.hpp"
#include "lattice_sums/screened_kernel.hpp"
#include "evaluation/sum_constants.hpp"
#include "potentials/pair_batch_workspace.hpp"
#include "program/directive_loop.hpp"
#include "relaxation/stage.hpp"
#include "relaxation/stage_blocks.hpp"
#include "run_settings/cutoffs.hpp"
#include "run_settings/print_control.hpp"
#include "run_settings/run_control.hpp"
#include "run_settings/timing.hpp"

namespace {

using namespace kalmort;

struct Figures {
  int status = -1;
  int ions = 0;
  int vectors = 0;      // kept reciprocal vectors (one of every pair ±G)
  double pairs = 0.0;   // site pairs inside the real-space cut-off
  double candidates = 0.0;  // pairs tested by the real-space loop per evaluation
  double kept = 0.0;        // of them inside the cut-off
  double build = 0.0;       // seconds of building the candidate list
  double wall = 0.0;    // seconds per evaluation
  double cpu = 0.0;     // CPU seconds of the process per evaluation
  double recip = 0.0;   // CPU seconds per evaluation, reciprocal part
  double real = 0.0;    // CPU seconds per evaluation, real-space part
  double madelung = 0.0;
  double eta = 0.0;       // 1/Å
  double cutoff = 0.0;    // Å
  double k_radius = 0.0;  // in units of 2π/L
};

// The n × n × n supercell of the conventional cube (edge = lattice unit), every ion a free ion
// (no molecule number), as a crystal of ions is given to the program and as LAMMPS sums it.
std::string supercell(int n, double weighting) {
  std::ostringstream s;
  s << "CUTO 5.64 2.0\n";
  if (weighting != 1.0) {
    char accm[64];
    std::snprintf(accm, sizeof accm, "ACCM 1000000.0 %.4f\n", weighting);  // a real, with its point
    s << accm;
  }
  s << "LATT\n" << n << ".0 0.0 0.0\n0.0 " << n << ".0 0.0\n0.0 0.0 " << n << ".0\nBASI\n";
  const double fcc[4][3] = {{0, 0, 0}, {0, 0.5, 0.5}, {0.5, 0, 0.5}, {0.5, 0.5, 0}};
  bool na_seen = false, cl_seen = false;
  char line[160];
  for (int species = 0; species < 2; ++species) {
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) {
        for (int k = 0; k < n; ++k) {
          for (const auto& p : fcc) {
            const double x = i + p[0] + (species == 1 ? 0.5 : 0.0);
            std::snprintf(line, sizeof line, "%s%.6f %.6f %.6f\n", species == 0 ? "NA_core         " : "CL_core         ",
                          x, j + p[1], k + p[2]);
            s << line;
            bool& seen = species == 0 ? na_seen : cl_seen;
            s << (seen ? "DUPL\n" : (species == 0 ? "LEVEL 0\n 1.0\n" : "LEVEL 0\n-1.0\n"));
            seen = true;
          }
        }
      }
    }
  }
  s << "ENDS\nPOTE\nSPEC\nNA 0.0 22.99\nCL 0.0 35.453\nENDS\nENDS\nSTOP\n";
  return s.str();
}

// Site pairs inside the cut-off as the real-space sum evaluates them: the ions form a simple
// cubic grid of spacing 1/2, so every ion has the same neighbours; a pair of distinct sites
// counts once, a site with its own image at +T and -T twice, and every site has its self term.
double pairs_inside(int n, int ions, double rc) {
  const int m = static_cast<int>(2.0 * rc) + 1;
  long others = 0, images = 0;
  for (int i = -m; i <= m; ++i) {
    for (int j = -m; j <= m; ++j) {
      for (int k = -m; k <= m; ++k) {
        if (i == 0 && j == 0 && k == 0) continue;
        if (0.25 * (i * i + j * j + k * k) > rc * rc) continue;
        const bool image = i % (2 * n) == 0 && j % (2 * n) == 0 && k % (2 * n) == 0;
        (image ? images : others) += 1;
      }
    }
  }
  return ions * (0.5 * static_cast<double>(others) + static_cast<double>(images) + 1.0);
}

Figures measure(int n, int repeats, double weighting) {
  Figures f;
  std::istringstream in(supercell(n, weighting));
  std::ostringstream report;
  fortio::redirect_standard_units(&in, &report);
  shared::report_output().output_on = true;
  configure_kalmort_tokenizer();
  const auto run = std::make_unique<RunContext>();
  run->settings.logwr = shared::kTrue;
  try {
    cascad(*run);
  } catch (const fortio::ProgramStop&) {
  }
  if (shared::ltrue(run->settings.directive_state.input_error) || run->model.basis_atoms != 8 * n * n * n) return f;
  prepare_calculation(run->stage);
  const int nbas = run->model.basis_atoms;
  const int lsite = 3 * nbas + 6;
  const int nvar = 6 * run->model.molecule_counts.molecules - 3 * run->model.molecule_counts.free_ions + 6;
  const int lsix = 6 * nbas + 6;
  FArray<int, 2> l2(7, 1), l3(9, 1), l4(14, 1);
  FArray<double, 2> one(1, 1);  // the matrices are not touched at derivative order 1
  FArray<double, 1> drec(lsite), grad(nvar), dsite(lsite), dpair(lsite), dextra(lsite), dsix(lsix), daux(lsite);
  EnergyRequest request;
  request.order = 1;
  request.mode = 2;
  request.terms = kTermEwald;
  request.no_contacts = true;
  request.model = &run->model;
  request.settings = &run->settings;
  // The candidate list kept between evaluations, as the stage keeps it.
  const auto workspace = std::make_unique<EvaluationWorkspace>();
  use_workspace(request, *workspace);
  RealSpaceWorkspace& real_space = workspace->real_space;
  EnergyOutputs out{one.view(), one.view(), drec.view(), grad.view(), dsite.view(), dpair.view(),
                    dextra.view(), dsix.view(), daux.view(), lsite, nvar, lsix};
  double etot = 0.0;
  const Crystal crystal = run_crystal(run->model, run->coanis);
  auto evaluate = [&] {
    frcnst(crystal, l2.view(), l3.view(), l4.view(), request, out);
    etot = out.etot;
  };
  evaluate();  // first touch of the tables
  double recip = 0.0, real = 0.0;
  const std::clock_t c0 = std::clock();
  const auto t0 = std::chrono::steady_clock::now();
  for (int r = 0; r < repeats; ++r) {
    evaluate();
    const EvaluationTiming& timing = workspace->record.timing;
    recip += timing.reciprocal;
    real += timing.real_space + timing.short_range;
  }
  const auto t1 = std::chrono::steady_clock::now();
  const std::clock_t c1 = std::clock();
  f.wall = std::chrono::duration<double>(t1 - t0).count() / repeats;
  f.candidates = static_cast<double>(real_space.counts.candidates);
  f.kept = static_cast<double>(real_space.counts.kept);
  double fastest = 1e30;
  for (int r = 0; r < 3; ++r) {  // the fastest of three builds
    real_space.list.forget();
    evaluate();
    fastest = std::min(fastest, real_space.counts.build_seconds);
  }
  f.build = fastest;
  f.cpu = static_cast<double>(c1 - c0) / CLOCKS_PER_SEC / repeats;
  f.recip = recip / repeats;
  f.real = real / repeats;
  f.ions = nbas;
  f.pairs = pairs_inside(n, nbas, run->settings.cutoffs.ewald_cutoff);
  // Kept vectors: the half of the sphere |G| <= 2π Gcut of the cubic supercell (G = 2π k/n).
  const double gmax = run->settings.cutoffs.gcut * n;
  const int kmax = static_cast<int>(gmax) + 1;
  int kept = 0;
  for (int i = -kmax; i <= kmax; ++i) {
    for (int j = -kmax; j <= kmax; ++j) {
      for (int k = -kmax; k <= kmax; ++k) {
        const double g2 = double(i * i + j * j + k * k);
        if (g2 > 0 && g2 <= gmax * gmax) ++kept;
      }
    }
  }
  f.vectors = kept / 2;
  f.madelung = -0.5 * etot * 0.5 / (nbas / 2.0);  // E = -M/r0 per ion pair, r0 = 1/2
  f.eta = run->settings.ewald_constants.eta / run->model.lattice.unit;
  f.cutoff = run->settings.cutoffs.ewald_cutoff * run->model.lattice.unit;
  f.k_radius = gmax;
  f.status = 0;
  return f;
}

Figures run_child(int n, int repeats, double weighting = 1.0) {
  int fd[2];
  if (pipe(fd) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fd[0]);
    const Figures f = measure(n, repeats, weighting);
    const ssize_t written = write(fd[1], &f, sizeof f);
    _exit(written == static_cast<ssize_t>(sizeof f) ? 0 : 1);
  }
  close(fd[1]);
  Figures f;
  const ssize_t got = read(fd[0], &f, sizeof f);
  close(fd[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  if (got != static_cast<ssize_t>(sizeof f)) f.status = -1;
  return f;
}

void ewald_rock_salt(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int repeats = n <= 2 ? 50 : (n <= 4 ? 10 : 3);
  Figures f;
  for (auto _ : state) {
    f = run_child(n, repeats);
    state.SetIterationTime(f.wall);
  }
  if (f.status != 0) {
    state.SkipWithError("the supercell could not be read or evaluated");
    return;
  }
  state.counters["ions"] = f.ions;
  state.counters["pairs"] = f.pairs;
  state.counters["vectors"] = f.vectors;
  state.counters["ms_cpu"] = 1e3 * f.cpu;
  state.counters["candidates"] = f.candidates;
  state.counters["kept"] = f.kept;
  state.counters["ms_build"] = 1e3 * f.build;
  state.counters["ms_real"] = 1e3 * f.real;
  state.counters["ms_recip"] = 1e3 * f.recip;
  state.counters["ns_per_pair"] = 1e9 * f.real / f.pairs;
  state.counters["ns_per_site_vector"] = 1e9 * f.recip / (double(f.ions) * f.vectors);
  state.counters["madelung"] = f.madelung;
  state.counters["eta_per_A"] = f.eta;
  state.counters["rc_A"] = f.cutoff;
  state.counters["k_radius"] = f.k_radius;
}

// The Ewald weighting (ACCM 1e6 w) moves work between the real-space and the reciprocal sum at
// the same accuracy: one evaluation at w = range(1) / 100, with the error of the Madelung
// constant it gives.
void ewald_weighting(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const double w = static_cast<double>(state.range(1)) / 100.0;
  const int repeats = n <= 2 ? 50 : (n <= 4 ? 10 : 3);
  Figures f;
  for (auto _ : state) {
    f = run_child(n, repeats, w);
    state.SetIterationTime(f.wall);
  }
  if (f.status != 0) {
    state.SkipWithError("the supercell could not be read or evaluated");
    return;
  }
  constexpr double kMadelung = 1.74756459463318;  // rock salt, nearest-neighbour distance
  state.counters["ms_cpu"] = 1e3 * f.cpu;
  state.counters["ms_real"] = 1e3 * f.real;
  state.counters["ms_recip"] = 1e3 * f.recip;
  state.counters["madelung_error"] = std::fabs(f.madelung - kMadelung);
  state.counters["rc_A"] = f.cutoff;
  state.counters["vectors"] = f.vectors;
}

// The screened kernels alone on a full list of 512 charge pairs (gradient order, no dipoles),
// spread over the short list (η²r² < 10, tabulated) or the long list (upward recurrence).
void screened_kernel(benchmark::State& state) {
  const bool long_list = state.range(0) == 1;
  const int order = static_cast<int>(state.range(1));
  (void)fcon();  // the constant tables, built once before the clock starts
  (void)tabaux();
  const auto batch = std::make_unique<PairBatchWorkspace>();
  batch->kernel_species.species_a = 1;
  batch->kernel_species.species_b = 2;
  const auto run = std::make_unique<RunContext>();
  run->settings.ewald_constants.eta = 0.8;
  run->settings.cutoffs.ewald_cutoff = 13.8 / 0.8;
  const Crystal crystal = run_crystal(run->model, run->coanis);
  EnergyRequest request;
  request.model = &run->model;
  request.settings = &run->settings;
  request.order = order;
  request.mode = 1;
  request.crystal = &crystal;
  FArray<double, 2> sep(kBatch, 3), rx(kBatch, 2), fcs(1, 1), fcm(1, 1);
  FArray<double, 1> v(64);
  FArray<int, 1> list(kBatch), cmap(kBatch);
  FArray<int, 2> sites(kBatch, 2);
  for (int k = 1; k <= kBatch; ++k) {
    const double t = long_list ? 10.0 + 3.8 * (k - 1) / (kBatch - 1) : 0.1 + 9.8 * (k - 1) / (kBatch - 1);
    const double r = std::sqrt(t) / 0.8;
    sep(k, 1) = r;
    rx(k, 1) = r * r;
    rx(k, 2) = 1.0 / r;
    list(k) = 1 + (k * 193) % kBatch;  // a permutation: the rows are gathered, not streamed
    cmap(k) = k;
    sites(k, 1) = 1;
    sites(k, 2) = 2;
  }
  for (auto _ : state) {
    const ScreenedList pairs{sep.view(), rx.view(), list.view(), kBatch, cmap.view(), sites.view(), -1.0, 3, shared::kFalse};
    const ScreenedOutputs outputs{v.view(), v.view(), fcs.view(), fcm.view()};
    screened_pairs(*batch, pairs, outputs, request, long_list, true);
    benchmark::DoNotOptimize(batch->gwork.column(1, 2));
  }
  state.counters["ns_per_pair"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kBatch, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(screened_kernel)->ArgsProduct({{0, 1}, {0, 1, 2}});

// n × n × n conventional cells: 8, 64, 216, 512, 1000 and 1728 ions.
BENCHMARK(ewald_rock_salt)->DenseRange(1, 6)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
// 216 and 1728 ions at weightings 0.5 to 2.
BENCHMARK(ewald_weighting)
    ->ArgsProduct({{3, 6}, {50, 75, 100, 125, 150, 175, 200}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
