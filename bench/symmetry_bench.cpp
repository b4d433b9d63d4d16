// bench/symmetry_bench.cpp — one whole symmetry analysis (closure from generators, tables,
// classes, character table and the listing) for the point groups with the largest searches:
// 6/m (twelve one-operator classes: 7 484 400 arrangements of sixth roots of unity, of which
// the search skips every one whose placed values already break a class relation) and m-3m
// (48 operators, the cubic trial families; its analysis ends when the matrices of its
// representations outgrow the matrix store). Target: below 0.2 s each on one core.
#include <benchmark/benchmark.h>

#include "scratch_main.hpp"

#include <memory>
#include <string>
#include <vector>

#include "fortio/stop.hpp"
#include "fortio/units.hpp"
#include "program/vestromal_program.hpp"
#include "structure/structure_blocks.hpp"
#include "support/vestromal_frame.hpp"
#include "symmetry/space_group.hpp"
#include "structure/symmetry_blocks.hpp"

namespace testsupport {

// The run the frame helpers write into: one value on the heap for the whole program (the
// tests' own run comes with GoogleTest's per-test reset, which a benchmark does not need).
vestromal::VestromalProgram& test_run() {
  static const std::unique_ptr<vestromal::VestromalProgram> run = std::make_unique<vestromal::VestromalProgram>();
  return *run;
}

}  // namespace testsupport

namespace {

using testsupport::CrystalOp;
using testsupport::test_run;

CrystalOp op(std::array<std::array<double, 3>, 3> rot) {
  CrystalOp o;
  o.rot = rot;
  return o;
}

const CrystalOp kIdentity = op({{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}});
const CrystalOp kInversion = op({{{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}}});

// One analysis from the generators, in a fresh listing file; `stops` when the analysis of
// this group ends with a stop of the program.
void analyse(benchmark::State& state, const std::array<double, 6>& cell,
             const std::vector<CrystalOp>& generators, int order, bool stops = false) {
  vestromal::VestromalRun& run = test_run();
  for (auto _ : state) {
    fortio::reset_units();
    run.symmf = vestromal::SymmetryOperators{};
    run.symmi = vestromal::GroupTables{};
    testsupport::set_vestromal_frame(cell, 'P');
    testsupport::load_vestromal_operators(generators);
    try {
      vestromal::defsym(run);
    } catch (const fortio::ProgramStop&) {
      if (!stops) {
        state.SkipWithError("the analysis stopped");
        return;
      }
    }
    fortio::flush_all();
  }
  if (run.symmi.nsym != order) state.SkipWithError("wrong group order");
  state.counters["classes"] = run.symmi.nclass;
}

void point_group_6_over_m(benchmark::State& state) {
  // Six-fold axis along c of a hexagonal cell, and the inversion.
  analyse(state, {7.1, 7.1, 9.7, 90.0, 90.0, 120.0},
          {kIdentity, op({{{1, -1, 0}, {1, 0, 0}, {0, 0, 1}}}), kInversion}, 12);
}

void point_group_m3m(benchmark::State& state) {
  // Four-fold axis along c, three-fold axis along the body diagonal, the inversion.
  analyse(state, {7.1, 7.1, 7.1, 90.0, 90.0, 90.0},
          {kIdentity, op({{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}}), op({{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}}),
           kInversion},
          48, true);
}

}  // namespace

BENCHMARK(point_group_6_over_m)->Unit(benchmark::kMillisecond);
BENCHMARK(point_group_m3m)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return run_benchmarks_in_scratch("symmetry_bench", argc, argv); }
