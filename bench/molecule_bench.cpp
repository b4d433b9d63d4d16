// bench/molecule_bench.cpp — the molecule pipeline (bond search, typing, molecule numbering,
// centres of mass, renumbering) on P1 supercells of a long-chain dicarboxylic acid,
// HOOC-(CH2)64-COOH (200 atoms), from one molecule to fifty (10000 atoms, the cell's
// capacity); one smaller chain of 98 atoms opens the series. Every second molecule is shifted
// by half a cell along the chain, so that it is cut by the cell face and the bond search must
// make it whole. Target: 10000 atoms below 2 s on one core, cost about linear in the atoms.
//
// Each atom is an asymmetric-unit atom of its own, as the cell generation leaves a P1 cell
// (a real P1 structure holds at most 2500; the pipeline itself takes the whole cell).
#include <benchmark/benchmark.h>

#include "scratch_main.hpp"

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "fortio/stop.hpp"
#include "fortio/units.hpp"
#include "numchar.hpp"
#include "structure/cell_reduction.hpp"
#include "structure/fdat_store.hpp"
#include "structure/molecules.hpp"
#include "program/molecule_pipeline.hpp"
#include "program/vestromal_program.hpp"
#include "structure/structure_blocks.hpp"
#include "support/vestromal_frame.hpp"
#include "symmetry/space_group.hpp"
#include "structure/symmetry_blocks.hpp"

namespace testsupport {

// The run the frame helpers and the pipeline write into: one value on the heap for the whole
// program (the tests' own run comes with GoogleTest's per-test reset, which a benchmark does
// not need).
vestromal::VestromalProgram& test_run() {
  static const std::unique_ptr<vestromal::VestromalProgram> run = std::make_unique<vestromal::VestromalProgram>();
  return *run;
}

}  // namespace testsupport

namespace {

using namespace vestromal;
using testsupport::test_run;
using Vec3 = std::array<double, 3>;

struct ChainAtom {
  const char* symbol;
  int element;
  Vec3 r;  // Å
};

// HOOC-(CH2)n-COOH as a planar zig-zag along x: C-C 1.53 Å, C-H 1.09 Å, C=O 1.18 Å, C-O
// 1.37 Å, O-H 0.95 Å.
std::vector<ChainAtom> diacid(int n) {
  std::vector<ChainAtom> atoms;
  const int carbons = n + 2;
  for (int k = 0; k < carbons; ++k) {
    const double s = k % 2 == 0 ? 1.0 : -1.0;
    const Vec3 c = {1.27 * k, 0.43 * s, 0.0};
    atoms.push_back({"C_", 6, c});
    if (k > 0 && k < carbons - 1) {
      atoms.push_back({"H_", 1, {c[0], c[1] + 0.63 * s, 0.89}});
      atoms.push_back({"H_", 1, {c[0], c[1] + 0.63 * s, -0.89}});
    }
  }
  const double xe = 1.27 * (carbons - 1);
  const double se = (carbons - 1) % 2 == 0 ? 1.0 : -1.0;
  for (auto [x0, sx, sy] : {std::array<double, 3>{0.0, -1.0, 1.0}, std::array<double, 3>{xe, 1.0, se}}) {
    const double y0 = 0.43 * sy;
    atoms.push_back({"O_", 8, {x0 + 0.70 * sx, y0 + 0.95 * sy, 0.0}});
    atoms.push_back({"O_", 8, {x0 + 1.00 * sx, y0 - 0.93 * sy, 0.0}});
    atoms.push_back({"H_", 1, {x0 + 1.90 * sx, y0 - 0.63 * sy, 0.0}});
  }
  return atoms;
}

// A P1 supercell of ny × nz chains of n CH2 groups.
void build(VestromalRun& run, int n, int ny, int nz) {
  const std::vector<ChainAtom> chain = diacid(n);
  const double a = 1.27 * (n + 1) + 6.5;
  testsupport::set_vestromal_frame({a, 5.0 * ny, 4.5 * nz, 90, 90, 90}, 'P');
  run.symmf = SymmetryOperators{};
  run.symmi = GroupTables{};
  testsupport::load_vestromal_operators({testsupport::CrystalOp{{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, {0, 0, 0}}});
  matrix(run);
  const double c = run.lattis.cell[2];
  int i = 0;
  auto& ap = run.atom_indices.atom_pointer;
  for (int y = 0; y < ny; ++y) {
    for (int z = 0; z < nz; ++z) {
      const double shift = (y + z) % 2 == 0 ? 2.0 : 2.0 + a / 2;
      for (const ChainAtom& atom : chain) {
        Atom& cell_atom = run.system.atoms(++i);
        cell_atom = Atom{};
        cell_atom.element = atom.element;
        cell_atom.label = std::string(atom.symbol) + "  _" + "1____" + "1____";
        std::string serial(5, ' ');
        shared::numchar(i, serial, 1);
        cell_atom.label.replace(5, 5, serial);
        cell_atom.input_label = "A" + std::to_string(i);
        cell_atom.input_label.resize(7, ' ');
        cell_atom.position = {(atom.r[0] + shift) / c, (atom.r[1] + 1.5 + 5.0 * y) / c, (atom.r[2] + 1.2 + 4.5 * z) / c};
        cktr(run, FView<double, 1>(cell_atom.position.data(), {3}));
        ap.inequivalent(1, i) = i;
        ap.inequivalent(2, i) = i;
        ap.inequivalent(3, i) = 1;
      }
    }
  }
  run.system.natoms = i;
  run.system.n_inequiv = i;
  run.system.ncentering = 1;
  run.atom_indices_types.nspe = 0;
  NeighTables& t = run.neigh_tables;
  const char* pairs[4][2] = {{"C_", "C_"}, {"C_", "H_"}, {"C_", "O_"}, {"O_", "H_"}};
  const double lengths[4] = {1.7, 1.2, 1.6, 1.2};
  t.nbond = 4;
  for (int k = 1; k <= 4; ++k) {
    t.bonds(k, 1) = std::string(pairs[k - 1][0]) + "  ";
    t.bonds(k, 2) = std::string(pairs[k - 1][1]) + "  ";
    t.dbond(k) = lengths[k - 1] / c;
  }
  if (t.custom.size() == 0) t.custom.resize(2, kMaxInequivalent);
  run.cact.prompt_unit = 23;  // the "CVECTOR" line goes to the prompt file
}

void pipeline(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int ny = static_cast<int>(state.range(1));
  const int nz = static_cast<int>(state.range(2));
  VestromalRun& run = test_run();
  std::vector<Atom> cell;
  build(run, n, ny, nz);
  cell.assign(run.system.atoms.data(), run.system.atoms.data() + run.system.natoms);
  NeighTables& t = run.neigh_tables;
  for (auto _ : state) {
    state.PauseTiming();
    fortio::reset_units();
    std::copy(cell.begin(), cell.end(), run.system.atoms.data());
    run.basrep.nsymtype = 0;
    run.fdat_store.cicsd(kFdatZ) = 0;
    state.ResumeTiming();
    try {
      looprp(run, t.dbond, run.lattis.cell[2], t.nbond, t.bonds, t.nmol, t.nunit, t.nnghb, t.mndx, t.dndx, t.rlengt,
             shared::kTrue, shared::kTrue, shared::kTrue, shared::kFalse, t.custom);
    } catch (const fortio::ProgramStop&) {
      state.SkipWithError("the pipeline stopped");
      return;
    }
  }
  if (t.nmol != ny * nz) state.SkipWithError("wrong number of molecules");
  state.counters["atoms"] = run.system.natoms;
  state.counters["molecules"] = t.nmol;
}

}  // namespace

BENCHMARK(pipeline)
    ->Args({30, 1, 1})
    ->Args({64, 1, 1})
    ->Args({64, 2, 1})
    ->Args({64, 5, 1})
    ->Args({64, 5, 2})
    ->Args({64, 5, 4})
    ->Args({64, 5, 5})
    ->Args({64, 10, 4})
    ->Args({64, 10, 5})
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return run_benchmarks_in_scratch("molecule_bench", argc, argv); }
