// bench/mole_bench.cpp — the MOLE section's end sequence (intramolecular pair search, bond
// network, Coulomb subtraction, two-body list) for 80 hexane molecules of 20 atoms, each atom of
// a molecule its own species (as VESTROMAL labels them), at CUTM 20 Å: with the default network
// depth NBUR 5000 and with NBUR 20, which VESTROMAL writes. Target: below 0.5 s each on one
// core. The section is read from a string and run through twobin1, which stops (as the program
// does today) at the molecule geometry that follows the two-body list; the listing is off
// (PRIN MOLE 0). Counters: "candidates" (pairs of the search and the network) and "records"
// (the two-body list).
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "crystal/basis_blocks.hpp"
#include "crystal/bond_tables.hpp"
#include "farray.hpp"
#include "fortio/stop.hpp"
#include "fortio/units.hpp"
#include "input/mole_section.hpp"
#include "lattice_sums/lattice_ranges.hpp"
#include "run_settings/record_reader.hpp"
#include "math_constants.hpp"
#include "program/directive_loop.hpp"
#include "run_settings/print_control.hpp"

namespace {

using namespace kalmort;
using Vec = std::array<double, 3>;

constexpr int kCapacity = 769230;  // the directive loop's work capacity, records
const Vec kCell = {40.0, 20.0, 22.5};  // orthorhombic cell, Å: 4 × 4 × 5 molecules

std::string num(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.6f", v);
  return b;
}

// Hexane, C6H14: a zigzag of six carbons (C–C 1.53 Å, angle 112°) in the xy plane, two
// hydrogens above and below the plane on every carbon, one more along the chain at each end
// (C–H 1.09 Å).
std::vector<std::pair<std::string, Vec>> hexane() {
  std::vector<std::pair<std::string, Vec>> atoms;
  const double dx = 1.53 * std::sin(56.0 * shared::kPi / 180.0), dy = 1.53 * std::cos(56.0 * shared::kPi / 180.0) / 2.0;
  int h = 0;
  auto hydrogen = [&](const Vec& r) { atoms.push_back({"H_" + std::to_string(++h), r}); };
  for (int i = 0; i < 6; ++i) {
    const double side = i % 2 == 0 ? -1.0 : 1.0;
    const Vec c = {dx * i, side * dy, 0.0};
    atoms.push_back({"C_" + std::to_string(i + 1), c});
    for (double up : {-1.0, 1.0}) hydrogen({c[0], c[1] + side * 0.63, up * 0.89});
    if (i == 0) hydrogen({c[0] - 1.09, c[1], 0.0});
    if (i == 5) hydrogen({c[0] + 1.09, c[1], 0.0});
  }
  return atoms;
}

// The crystal up to (not including) MOLE, lattice unit 1 Å.
std::string crystal() {
  std::string s = "CUTO 1.0 10.0\nLATT\n " + num(kCell[0]) + " 0.0 0.0\n 0.0 " + num(kCell[1]) + " 0.0\n 0.0 0.0 " +
                  num(kCell[2]) + "\nBASI\n";
  const auto molecule = hexane();
  int n = 0;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      for (int k = 0; k < 5; ++k) {
        ++n;
        for (const auto& [label, r] : molecule) {
          std::string f = label;
          f.resize(16, ' ');
          s += f + num(r[0] + 1.5 + 10.0 * i) + " " + num(r[1] + 2.5 + 5.0 * j) + " " + num(r[2] + 2.25 + 4.5 * k) +
               " " + std::to_string(n) + (n == 1 ? "\nLEVEL 0\n " + std::string(label[0] == 'C' ? "-0.2" : "0.0857142857142857") + "\n"
                                                  : "\nDUPL\n");
        }
      }
    }
  }
  return s + "ENDS\nCHGC\nPRIN MOLE 0\nPOTE\nSPEC\nC_ 0.0 12.011\nH_ 0.0 1.008\nENDS\nENDS\n";
}

struct Setup {
  std::unique_ptr<RunContext> run;  // the run that read the crystal: its model and settings
  int nbas = 0;
  int columns = 0;
  FArray<int, 2> l7;
  PairSearchTables tables{kCapacity};
};

Setup& setup() {
  static Setup s = [] {
    Setup t;
    configure_kalmort_tokenizer();
    shared::report_output().output_on = true;
    std::istringstream in(crystal() + "STOP\n");
    std::ostringstream out;
    fortio::redirect_standard_units(&in, &out);
    t.run = std::make_unique<RunContext>();
    try {
      cascad(*t.run);
    } catch (const fortio::ProgramStop&) {
    }
    fortio::redirect_standard_units(nullptr, nullptr);
    t.nbas = t.run->model.basis_atoms;
    return t;
  }();
  return s;
}

void BM_MoleEndSequence(benchmark::State& state) {
  Setup& s = setup();
  const std::string section =
      "NBUR " + std::to_string(state.range(0)) + "\nCUTM 20.0\nNNCU\nC_ C_ 1.7\nC_ H_ 1.2\nENDS\nENDS\n";
  int candidates = 0;
  for (auto _ : state) {
    std::istringstream in(section);
    std::ostringstream out;
    fortio::redirect_standard_units(&in, &out);
    try {
      s.tables = PairSearchTables(kCapacity);
      RunModel& model = s.run->model;
      const MoleSection read = read_mole_section(model, s.run->settings, s.run->coanis);
      twobin1(model, s.run->settings, read, bond_search_reach(model, s.run->settings), s.l7, s.tables, s.columns,
              s.run->coanis);
    } catch (const fortio::ProgramStop&) {
      // the molecule geometry is not in the program yet: the sequence ends after the list
    }
    fortio::redirect_standard_units(nullptr, nullptr);
  }
  candidates = s.tables.count;
  int records = 0;
  for (long k = 1; k <= kSpeciesPairSlots && k <= 210; ++k) {
    records = std::max(records, s.run->model.pair_record_ranges.last(k));
  }
  state.counters["atoms"] = s.nbas;
  state.counters["candidates"] = candidates;
  state.counters["records"] = records;
}
BENCHMARK(BM_MoleEndSequence)->Arg(5000)->Arg(20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
