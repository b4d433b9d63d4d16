// tests/vestromal/vestromal_fixture.hpp — runs VESTROMAL in-process in a scratch directory with
// every later stage replaced by a stub that records its call, and a small two-atom structure
// that the structure-reader stub puts in place (a C and an H atom, two members each, in a cell
// of edge c = 10 Å).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "fortio/units.hpp"
#include "program/stage_seam.hpp"
#include "program/startup.hpp"
#include "structure/structure_blocks.hpp"
#include "support/capture.hpp"
#include "structure/symmetry_blocks.hpp"
#include "support/vestromal_test_run.hpp"

namespace vtest {

using namespace vestromal;

// What the stubs saw.
struct StageLog {
  std::vector<std::string> calls;       // stage names in call order
  std::vector<std::string> structure;   // records the structure-reader stub read
  int shxtfd_format = 0;                // format choice of the last shxtfd call
  std::vector<int> looprp_switches;     // standardise, Williams, foreshorten, custom (last call)
  std::vector<int> resymm;              // representations removed
  std::vector<int> baschk_candidates;   // candidate count handed to each baschk call
  int baschk_nsymtype = -1;             // nsymtype when baschk was called
  int cktr_calls = 0;
  std::string getpun_root;
  int getpun_root_length = 0;
  std::string interf_name;
  int structure_records = 0;  // how many records the structure stub reads (0: none)
};

inline StageLog& stage_log() {
  static StageLog l;
  return l;
}

// The log of the run just made; the next run starts a fresh one (same structure_records).
inline StageLog take_log() {
  StageLog l = stage_log();
  stage_log() = StageLog{};
  stage_log().structure_records = l.structure_records;
  return l;
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// The structure the reader stubs leave: asymmetric unit C (atom 1) and H (atom 2), each with two
// cell members; elements C, H; cell edge c = 10 Å.
inline void small_structure(VestromalRun& vrun) {
  vrun.lattis.cell[2] = 10.0;
  vrun.atom_indices_types.nielem = 2;
  vrun.atom_indices_types.elem_cell(1) = 6;
  vrun.atom_indices_types.elem_cell(2) = 1;
  vrun.atom_indices_types.nspe = 2;
  vrun.system.n_inequiv = 2;
  vrun.system.natoms = 4;
  auto& ap = vrun.atom_indices.atom_pointer;
  for (int s = 1; s <= 2; ++s) {
    ap.species(1, s) = 1;
    ap.species(2, s) = s;
    ap.species(3, s) = s;
    ap.inequivalent(1, s) = 2 * s - 1;
    ap.inequivalent(2, s) = 2 * s;
    ap.inequivalent(3, s) = 1;
  }
  const char* labels[4] = {"C_  _1____1____", "C_  I3____3____", "H_  _1____2____", "H_  I3____4____"};
  for (int i = 1; i <= 4; ++i) {
    Atom& a = vrun.system.atoms(i);
    a.element = i <= 2 ? 6 : 1;
    a.label = labels[i - 1];
    a.input_label = i <= 2 ? "C1     " : "H1     ";
    a.position = {0.1 * i, 0.2 * i, 0.3 * i};
    a.fractional = {0.01 * i, 0.02 * i, 0.03 * i};
    a.molecule = 1;
    a.inversion = i % 2 == 0 ? shared::kTrue : shared::kFalse;
  }
  vrun.system.inequiv_atoms_currinput(1) = vrun.system.atoms(1);
  vrun.system.inequiv_atoms_currinput(2) = vrun.system.atoms(3);
}

// A stub of the molecule pipeline that logs its call and switches, reports one molecule and
// then applies `effect` (the typing a test wants the cell to receive).
inline std::function<decltype(looprp)> molecule_pipeline_stub(std::function<void(CustomTypes&)> effect) {
  return [effect](VestromalRun&, BondLengths&, double, int, BondSymbols&, int& nmol, int& nunit, BondCounts&, BondNeighbours&,
                  BondSlotLengths&, BondSlotLengths&, int standardise, int williams, int foreshorten, int custom,
                  CustomTypes& table) {
    stage_log().calls.push_back("looprp");
    stage_log().looprp_switches = {standardise, williams, foreshorten, custom};
    nmol = 1;
    nunit = 1;
    effect(table);
  };
}
inline std::function<decltype(looprp)> molecule_pipeline_stub(std::function<void()> effect) {
  return molecule_pipeline_stub([effect](CustomTypes&) { effect(); });
}

// Every stage a stub: the structure readers read `structure_records` records of the structure
// unit and build the small structure; the others only note their call.
inline void install_stubs() {
  stage_log() = StageLog{};
  LaterStages& s = test_run().stages;
  s = LaterStages{};
  auto reader = [](const char* name) {
    return [name](VestromalRun& vrun) {
      stage_log().calls.push_back(name);
      for (int k = 0; k < stage_log().structure_records; ++k) {
        std::string rec;
        if (fortio::read_record(vrun.cact.structure_unit, rec) != 0) break;
        stage_log().structure.push_back(rec);
      }
      small_structure(vrun);
    };
  };
  s.getcsd = reader("getcsd");
  s.getshx = reader("getshx");
  s.inlat = [](VestromalRun&) { stage_log().calls.push_back("inlat"); };
  s.orthog = [](VestromalRun&) { stage_log().calls.push_back("orthog"); };
  s.defsym = [](VestromalRun& vrun) {
    stage_log().calls.push_back("defsym");
    vrun.symmi.nrep = 4;  // a group of four representations, as P2₁/c
  };
  s.run = [](VestromalRun&) { stage_log().calls.push_back("run"); };
  s.shxtfd = [](VestromalRun&, int f) {
    stage_log().calls.push_back("shxtfd");
    stage_log().shxtfd_format = f;
  };
  s.looprp = molecule_pipeline_stub([] {});
  s.resymm = [](VestromalRun&, int n) {
    stage_log().calls.push_back("resymm");
    stage_log().resymm.push_back(n);
  };
  s.cktr = [](VestromalRun&, FView<double, 1>) { ++stage_log().cktr_calls; };
  s.baschk = [](VestromalRun& vrun, FView<int, 2>, FView<Atom, 1>, FView<Atom, 1>, int, FView<int, 2>, int, FView<int, 2>, int,
                FView<int, 2>, int, FView<Atom, 1>, int, int, int& ncandidates, int& ncell, int&) {
    stage_log().calls.push_back("baschk");
    stage_log().baschk_candidates.push_back(ncandidates);
    stage_log().baschk_nsymtype = vrun.basrep.nsymtype;
    ncell = vrun.system.natoms;
  };
  s.basrlb = [](VestromalRun& vrun, AtomPointer&, int& nspecies) {
    stage_log().calls.push_back("basrlb");
    nspecies = vrun.atom_indices_types.nspe;
  };
  s.comrep = [](VestromalRun&) { stage_log().calls.push_back("comrep"); };
  s.setwar = [](VestromalRun&, int) { stage_log().calls.push_back("setwar"); };
  s.getpun = [](VestromalRun&, const std::string& root, int length, std::string& pufile) {
    stage_log().calls.push_back("getpun");
    stage_log().getpun_root = root;
    stage_log().getpun_root_length = length;
    pufile.clear();
  };
  s.getax = [](VestromalRun&, const std::string&, int, int&, BondCounts&, BondNeighbours&, int, int&, double, int, int,
               const std::string&) { stage_log().calls.push_back("getax"); };
  s.getpol = [](VestromalRun&, const std::string&) { stage_log().calls.push_back("getpol"); };
  s.interf = [](VestromalRun&, const std::string& name, int, FView<double, 1>, FView<double, 1>, FView<double, 1>) {
    stage_log().calls.push_back("interf");
    stage_log().interf_name = name;
  };
  s.thbip = [](VestromalRun&, int, int, FTable<double, 3, 3>&, BondSlotLengths&, double, BondCounts&, BondNeighbours&, int, int,
               int, CustomTypes&) { stage_log().calls.push_back("thbip"); };
}

struct Outcome {
  std::string out;  // standard output
  int status = -1;
};

// One run of the program with this standard input, in the current directory, on a fresh run
// value that keeps the stages installed.
inline Outcome run_program(const std::string& stdin_text) {
  fortio::reset_units();
  LaterStages stages = std::move(test_run().stages);
  testsupport::fresh_vestromal_run();
  test_run().stages = std::move(stages);
  Outcome r;
  auto cap = testsupport::capture(stdin_text, [&] { r.status = run_vestromal(test_run()); });
  r.out = cap.output;
  fortio::reset_units();
  return r;
}

// A scratch directory with a SHELX-looking structure file s.res and a bond table "cutoff".
struct Workdir : testsupport::ScratchDir {
  explicit Workdir(const std::string& name) : testsupport::ScratchDir("vestromal_" + name) {
    install_stubs();
    write_file("s.res", "TITL small\nCELL 0.7 10 10 10 90 90 90\n");
    write_file("cutoff", "C_ C_ 1.60\nC_ H_ 1.15\n");
  }
  ~Workdir() { test_run().stages = LaterStages{}; }
  std::vector<std::string> lines(const std::string& file) const { return lines_of(read_file(file)); }
};

}  // namespace vtest
