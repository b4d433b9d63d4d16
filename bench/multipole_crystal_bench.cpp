// bench/multipole_crystal_bench.cpp — one energy + gradient + second-derivative evaluation of a
// molecular crystal whose sites carry complete distributed-multipole sets to the hexadecapole:
// four rigid benzene-shaped molecules of 12 sites (six C, six H) in a 9.6 Å cubic cell, every
// site with its own full rank-4 set (all 25 components non-zero, molecules neutral), molecular
// axes from the ring, multipole cut-off RDMA 15 Å. Every site pair therefore runs all classes
// of the pair sum (charge–charge to hexadecapole–charge) and both chain rules.
//
// The crystal is read through the directive loop and evaluated in-process by the energy driver
// at derivative order 2 (constant-pressure layout, all terms), in a forked child so that every
// run starts from the program's start-up state. The timing block splits the multipole pair sum
// into the kernels (energy, gradients and second derivatives with respect to the pair
// variables) and the two chain rules (pair variables to site, rotation and strain derivatives;
// their second derivatives). Counters:
//   pairs                  site pairs the multipole sum evaluated per evaluation;
//   ms_eval, ms_eval_cpu   real and CPU time of one whole evaluation (Ewald sums and
//                          intramolecular terms included);
//   ms_kernels, ms_chain1, ms_chain2   CPU time of the kernels and the two chain rules;
//   ns_pair_kernels, ns_pair_chain1, ns_pair_chain2, ns_pair_total   the same per site pair;
//   ms_ewald               CPU time of the Ewald sums of the charges (real and reciprocal);
//   energy_eV              lattice energy of the cell (a check that the run is the same one);
//   min_contact_A          the shortest distance between sites of different molecules.
// A second benchmark runs the whole program on the same crystal (STAR with no iteration) as a
// user does and reports the pair count and the lattice energy the program prints, so that the
// in-process set-up can be seen to evaluate the same sum.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "crystal/basis_blocks.hpp"
#include "crystal/crystal.hpp"
#include "crystal/lattice_block.hpp"
#include "crystal/molecule_blocks.hpp"
#include "crystal/multipole_blocks.hpp"
#include "fortio/stop.hpp"
#include "fortio/units.hpp"
#include "input/bonded_lists.hpp"
#include "run_settings/record_reader.hpp"
#include "relaxation/calculation_setup.hpp"
#include "lattice_sums/energy_driver.hpp"
#include "multipoles/pair_sum.hpp"
#include "program/directive_loop.hpp"
#include "program/program_entry.hpp"
#include "relaxation/stage.hpp"
#include "relaxation/stage_blocks.hpp"
#include "run_settings/print_control.hpp"
#include "run_settings/run_control.hpp"
#include "run_settings/timing.hpp"
#include "scratch_main.hpp"

namespace {

using namespace kalmort;
using Vec = std::array<double, 3>;

constexpr double kCell = 9.6;        // Å, cubic; also the lattice unit
constexpr double kRdma = 15.0;       // Å, the multipole cut-off (given in lattice units)
constexpr double kHalfCoulomb = 7.1998792;  // eV·Å: the driver's energy unit times L

// The molecule in its own frame (Å): a hexagonal ring of C at 1.39 Å with an H 1.08 Å further
// out on every C, in the xy plane.
std::vector<std::pair<std::string, Vec>> molecule() {
  std::vector<std::pair<std::string, Vec>> atoms;
  for (int k = 0; k < 6; ++k) {
    const double t = k * M_PI / 3.0;
    atoms.push_back({"C_" + std::to_string(k + 1), {1.39 * std::cos(t), 1.39 * std::sin(t), 0.0}});
  }
  for (int k = 0; k < 6; ++k) {
    const double t = k * M_PI / 3.0;
    atoms.push_back({"H_" + std::to_string(k + 1), {2.47 * std::cos(t), 2.47 * std::sin(t), 0.0}});
  }
  return atoms;
}

Vec turn(const std::array<Vec, 3>& m, const Vec& v) {
  return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2], m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
          m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

// The Cartesian sites (Å) of the four molecules: the ring tilted by a general rotation, then
// placed at the face-centred positions with the twofold rotations of the cubic group Pa-3
// (as the molecules of dry ice are), so that the four frames all differ.
std::vector<std::pair<int, Vec>> sites(double& min_contact) {
  const double a = 0.61, b = 0.37, c = 1.13;  // Euler angles of the tilt, radians
  const std::array<Vec, 3> rz1 = {{{std::cos(a), -std::sin(a), 0}, {std::sin(a), std::cos(a), 0}, {0, 0, 1}}};
  const std::array<Vec, 3> rx = {{{1, 0, 0}, {0, std::cos(b), -std::sin(b)}, {0, std::sin(b), std::cos(b)}}};
  const std::array<Vec, 3> rz2 = {{{std::cos(c), -std::sin(c), 0}, {std::sin(c), std::cos(c), 0}, {0, 0, 1}}};
  using Matrix = std::array<Vec, 3>;
  const std::array<Matrix, 4> twofold = {Matrix{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
                                         Matrix{{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}},
                                         Matrix{{{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}},
                                         Matrix{{{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}}};
  const Vec centre[4] = {{0, 0, 0}, {0.5, 0, 0.5}, {0, 0.5, 0.5}, {0.5, 0.5, 0}};
  std::vector<std::pair<int, Vec>> out;
  for (int m = 0; m < 4; ++m) {
    for (const auto& atom : molecule()) {
      Vec r = turn(twofold[m], turn(rz2, turn(rx, turn(rz1, atom.second))));
      for (int k = 0; k < 3; ++k) r[k] += centre[m][k] * kCell;
      out.push_back({m + 1, r});
    }
  }
  min_contact = 1e30;
  for (const auto& p : out) {
    for (const auto& q : out) {
      if (p.first == q.first) continue;
      for (int i = -1; i <= 1; ++i)
        for (int j = -1; j <= 1; ++j)
          for (int k = -1; k <= 1; ++k) {
            const double dx = q.second[0] - p.second[0] + i * kCell, dy = q.second[1] - p.second[1] + j * kCell,
                         dz = q.second[2] - p.second[2] + k * kCell;
            min_contact = std::min(min_contact, std::sqrt(dx * dx + dy * dy + dz * dz));
          }
    }
  }
  return out;
}

// A complete rank-4 set in atomic units (charge, 3 dipole, 5 quadrupole, 7 octupole and 9
// hexadecapole components), every component non-zero; the charge is the species' own.
std::string level4(double charge, std::mt19937& rng) {
  std::uniform_real_distribution<double> u(0.05, 0.4);
  std::uniform_int_distribution<int> sign(0, 1);
  auto c = [&] { return (sign(rng) ? 1.0 : -1.0) * u(rng); };
  std::ostringstream s;
  char b[32];
  s << "LEVEL 4\n";
  std::snprintf(b, sizeof b, " %.4f\n", charge);
  s << b;
  const int per_line[4][2] = {{1, 3}, {2, 5}, {3, 7}, {4, 9}};
  for (const auto& rank : per_line) {
    // Hexadecapoles: seven components, then the last two on a line of their own.
    const int first_line = rank[0] == 4 ? 7 : rank[1];
    for (int k = 0; k < rank[1]; ++k) {
      std::snprintf(b, sizeof b, " %.4f", c());
      s << b;
      if (k + 1 == first_line || k + 1 == rank[1]) s << "\n";
    }
  }
  return s.str();
}

// The directive file: structure, multipoles, species, molecule axes; for the whole-program run
// then a STAR stage that evaluates the structure without moving it, and STOP. The in-process
// set-up reads it without STOP (the loop ends at the end of the input), since STOP releases the
// bonded lists the evaluation needs.
std::string crystal(bool stage, double& min_contact) {
  std::ostringstream s;
  s << "CUTO " << kCell << " 2.0\nLATT\n 1.0 0.0 0.0\n 0.0 1.0 0.0\n 0.0 0.0 1.0\nBASI\n";
  const auto atoms = molecule();
  const auto placed = sites(min_contact);
  std::mt19937 rng(20261215);
  char line[160];
  for (std::size_t i = 0; i < placed.size(); ++i) {
    const auto& label = atoms[i % atoms.size()].first;
    const auto& r = placed[i].second;
    std::snprintf(line, sizeof line, "%-14s %12.6f %12.6f %12.6f     %d\n", label.c_str(), r[0] / kCell, r[1] / kCell,
                  r[2] / kCell, placed[i].first);
    s << line;
    s << (placed[i].first == 1 ? level4(label[0] == 'C' ? -0.12 : 0.12, rng) : std::string("DUPL\n"));
  }
  s << "ENDS\nZVAL 4\nRDMA " << kRdma / kCell << "\nPOTE\nSPEC\nC_ 0.0 12.011\nH_ 0.0 1.008\nENDS\nENDS\n";
  s << "MOLE\nCUTM 3.0\nNNCU\nC_ C_ 1.6\nC_ H_ 1.2\nENDS\nMOLX 1\nX LINE C_1        H_1        1\n"
       "Y PLAN C_1        H_1        1 C_2        1\nENDS\n";
  if (stage) s << "STAR VARN\nENGO 0\nMAXI 0\nSTAR\nSTOP\n";
  return s.str();
}

struct Figures {
  int status = -1;
  int pairs = 0;
  double wall = 0.0, cpu = 0.0;          // seconds per evaluation
  double kernels = 0.0, chain1 = 0.0, chain2 = 0.0, ewald = 0.0;  // CPU seconds per evaluation
  double energy = 0.0;                   // eV per cell
  double min_contact = 0.0;
};

// Reads the crystal and does what a stage does before its first evaluation (pair-search
// cut-offs, intramolecular sums, the sites' multipole sets), then times REPEATS evaluations.
Figures measure(int repeats) {
  Figures f;
  std::istringstream in(crystal(false, f.min_contact));
  std::ostringstream report;
  fortio::redirect_standard_units(&in, &report);
  configure_kalmort_tokenizer();
  const auto run = std::make_unique<RunContext>();
  try {
    cascad(*run);
  } catch (const fortio::ProgramStop&) {
  }
  if (shared::ltrue(run->settings.directive_state.input_error) || run->model.basis_atoms != 48 || run->model.molecule_counts.molecules != 4) return f;
  shared::report_output().output_on = false;
  complete_bonded_lists(run->model, run->settings, run->bonded_lists);
  check_molecules(run->model, run->settings);
  StageControl& itcntl = run->stage.itcntl;
  itcntl.mode = 2;
  itcntl.order = 2;
  itcntl.cycle = 1;
  prepare_calculation(run->stage);
  intra2(run->model, run->settings);
  const int nbas = run->model.basis_atoms;
  const int n = 3 * nbas + 6;
  const int m = 6 * run->model.molecule_counts.molecules - 3 * run->model.molecule_counts.free_ions + 6;
  const int l = 6 * nbas + 6;
  FArray<double, 2> fcs(n, n), fcm(m, m);
  FArray<double, 1> drec(n), grad(m), dsite(n), dpair(n), dextra(n), dsix(l), daux(n);
  EnergyRequest request = stage_request(run->stage, 2, kAllTerms, false, true);
  request.no_contacts = true;
  EnergyOutputs out{fcs.view(), fcm.view(), drec.view(), grad.view(), dsite.view(), dpair.view(), dextra.view(),
                    dsix.view(), daux.view(), n, m, l};
  const Crystal crystal = run_crystal(run->model, run->coanis);  // the structure does not move between evaluations
  auto evaluate = [&] {
    frcnst(crystal, run->bonded_lists.twobody.view(), run->bonded_lists.threebody.view(), run->bonded_lists.torsion.view(), request, out);
  };
  evaluate();  // first touch of the tables and the candidate lists
  const std::clock_t c0 = std::clock();
  const auto t0 = std::chrono::steady_clock::now();
  for (int r = 0; r < repeats; ++r) {
    evaluate();
    const EvaluationTiming& timing = run->stage.workspace->record.timing;
    f.kernels += timing.multipole_energy;
    f.chain1 += timing.multipole_first;
    f.chain2 += timing.multipole_second;
    f.ewald += timing.reciprocal + timing.real_space;
  }
  const auto t1 = std::chrono::steady_clock::now();
  const std::clock_t c1 = std::clock();
  f.wall = std::chrono::duration<double>(t1 - t0).count() / repeats;
  f.cpu = static_cast<double>(c1 - c0) / CLOCKS_PER_SEC / repeats;
  f.kernels /= repeats;
  f.chain1 /= repeats;
  f.chain2 /= repeats;
  f.ewald /= repeats;
  f.pairs = run->stage.workspace->pair_sum.totals.pair_count;
  f.energy = out.etot * kHalfCoulomb / run->model.lattice.unit;
  f.status = run->stage.workspace->record.timing.multipole_second > 0.0 && f.pairs > 0 ? 0 : -2;
  return f;
}

template <class Result, class Work>
Result in_child(Work work) {
  int fd[2];
  if (pipe(fd) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fd[0]);
    const Result r = work();
    const ssize_t written = write(fd[1], &r, sizeof r);
    _exit(written == static_cast<ssize_t>(sizeof r) ? 0 : 1);
  }
  close(fd[1]);
  Result r;
  const ssize_t got = read(fd[0], &r, sizeof r);
  close(fd[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  if (got != static_cast<ssize_t>(sizeof r)) r.status = -1;
  return r;
}

void multipole_crystal(benchmark::State& state) {
  const int repeats = static_cast<int>(state.range(0));
  Figures f;
  for (auto _ : state) {
    f = in_child<Figures>([repeats] { return measure(repeats); });
    state.SetIterationTime(f.wall);
  }
  if (f.status != 0) {
    state.SkipWithError("the crystal could not be read or evaluated with second derivatives");
    return;
  }
  const double pairs = f.pairs;
  state.counters["pairs"] = pairs;
  state.counters["ms_eval"] = 1e3 * f.wall;
  state.counters["ms_eval_cpu"] = 1e3 * f.cpu;
  state.counters["ms_kernels"] = 1e3 * f.kernels;
  state.counters["ms_chain1"] = 1e3 * f.chain1;
  state.counters["ms_chain2"] = 1e3 * f.chain2;
  state.counters["ms_ewald"] = 1e3 * f.ewald;
  state.counters["ns_pair_kernels"] = 1e9 * f.kernels / pairs;
  state.counters["ns_pair_chain1"] = 1e9 * f.chain1 / pairs;
  state.counters["ns_pair_chain2"] = 1e9 * f.chain2 / pairs;
  state.counters["ns_pair_total"] = 1e9 * (f.kernels + f.chain1 + f.chain2) / pairs;
  state.counters["energy_eV"] = f.energy;
  state.counters["min_contact_A"] = f.min_contact;
}

// The whole program on the same crystal: status, the pair count and the energy it prints.
struct ProgramFigures {
  int status = -1;
  int pairs = 0;
  int evaluations = 0;
  double seconds = 0.0;
  double energy = 0.0;  // the first "Total lattice energy" the program prints, eV per cell
};

ProgramFigures whole_program() {
  ProgramFigures f;
  double min_contact = 0.0;
  std::istringstream in(crystal(true, min_contact));
  std::ostringstream report;
  fortio::redirect_standard_units(&in, &report);
  const auto t0 = std::chrono::steady_clock::now();
  const auto run = std::make_unique<RunContext>();
  f.status = run_kalmort(*run);
  f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  f.evaluations = run->stage.varsav.evaluations;
  const std::string text = report.str();
  const std::string key = "Number of atom pairs calculated = ";
  const auto at = text.rfind(key);
  if (at != std::string::npos) f.pairs = std::stoi(text.substr(at + key.size(), 8));
  const std::string total = "Total lattice energy....................= ";
  const auto e = text.find(total);
  if (e != std::string::npos) f.energy = std::stod(text.substr(e + total.size(), 16));
  return f;
}

void multipole_crystal_program(benchmark::State& state) {
  ProgramFigures f;
  for (auto _ : state) {
    f = in_child<ProgramFigures>(whole_program);
    state.SetIterationTime(f.seconds);
  }
  if (f.status != 0) {
    state.SkipWithError("the program did not end with status 0");
    return;
  }
  state.counters["pairs_printed"] = f.pairs;
  state.counters["evaluations"] = f.evaluations;
  state.counters["energy_eV_printed"] = f.energy;
}

}  // namespace

BENCHMARK(multipole_crystal)->Arg(5)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(multipole_crystal_program)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  return run_benchmarks_in_scratch("kalmort_multipole_crystal_bench", argc, argv);
}
