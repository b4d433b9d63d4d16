// tests/vestromal/test_interface_file.cpp — fort.20: whole runs read back value for value by
// the test reader and by KALMORT's own reader, and the writer's own rules (the directive file's
// name in the text, the 1600-character text, the connectivity around 100 atoms, negligible
// values written as 0, the three-digit atom counts, a crystal without symmetry types).
#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "analysis_fixture.hpp"
#include "crystal/molecule_blocks.hpp"
#include "input/input_blocks.hpp"
#include "input/interface_file.hpp"
#include "interface_reader.hpp"
#include "run_settings/print_control.hpp"
#include "run_settings/run_control.hpp"
#include "structure/centring.hpp"
#include "structure/fdat_store.hpp"
#include "symmetry/interface_file.hpp"
#include "vestromal_fixture.hpp"
#include "support/kalmort_run.hpp"
#include "support/vestromal_test_run.hpp"

namespace {

using namespace vestromal;

// Reads a test-data file whole, in binary mode, so its line endings reach the program exactly as
// stored.
std::string data(const std::string& path) {
  std::ifstream in(std::string(TEST_DATA_DIR) + "/" + path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Reads a file relative to the current directory, which inside a ScratchDir is where fort.20 and
// fort.21 of the last run lie.
std::string read_text(const std::string& name) {
  std::ifstream in(name);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Splits on newlines and drops them; a final newline adds no empty element. The index into the
// result is the 0-based record number of fort.20, which the record-position tests below rely on.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// A structure file, its bond table and the answers after the contact distance (the last two:
// no multipole file, no molecular definition file).
struct Structure {
  // Shown only in SCOPED_TRACE, to tell which structure failed.
  std::string name;
  // The name the structure file is written under and then typed to the program.
  std::string file;
  std::string text;
  // Written to a file named "cutoff": pairs of element prefixes with a bond length in Å.
  std::string cutoff;
  // Read in the order the every-setting test spells out: bond-centre sites, standardising, W for
  // Williams types, foreshortening, 0 for no subgroup, then the two file questions. Here
  // standardising and foreshortening are both answered Y.
  std::string answers = "N\nY\nW\nY\n0\nN\nN\n";
};

// Z = 4 water in P21/c: positive LATT 1 makes the primitive lattice centrosymmetric in SHELX, so
// only the 21 screw needs a SYMM line.
const char* const kWaterP21c =
    "TITL water P21/c\nCELL 0.71073 7.0 8.0 9.0 90 100 90\nZERR 4 0 0 0 0 0 0\nLATT 1\nSYMM -X, 1/2+Y, 1/2-Z\n"
    "SFAC O H\nO1 1 0.2 0.2 0.2\nH1 2 0.3371 0.2 0.2\nH2 2 0.1658 0.3163 0.2\nEND\n";
// One bond table shared by sucrose and the silver salt; each line is two element prefixes and the
// longest bond length in Å between them.
const char* const kOrganicCutoff =
    "C_ C_ 1.7\nC_ H_ 1.2\nC_ N_ 1.6\nC_ O_ 1.6\nC_ S_ 1.9\nN_ H_ 1.2\nO_ H_ 1.2\nS_ S_ 2.2\nAs F_ 1.9\n";

// The order is fixed: the coverage test reaches entries 3, 4 and 5 by index. The two reduced water
// cases add answers before the closing 0, one more for each reduction: once gives Pc, twice gives
// P1.
std::vector<Structure> structures() {
  return {
      {"P1 carbon monoxide", "p1.res", data("interface/p1.res"), "C_ O_ 1.6\n"},
      {"P-1 carbon monoxide", "pbar1.res", data("interface/pbar1.res"), "C_ O_ 1.6\n"},
      {"P21/c water", "w.res", kWaterP21c, "O_ H_ 1.2\n"},
      {"P21/c water reduced to Pc", "w.res", kWaterP21c, "O_ H_ 1.2\n", "N\nY\nW\nY\n2\n0\nN\nN\n"},
      {"P21/c water reduced to P1", "w.res", kWaterP21c, "O_ H_ 1.2\n", "N\nY\nW\nY\n2\n1\n0\nN\nN\n"},
      {"P213 carbon monoxide", "co.res", data("structures/co.res"), "C_ O_ 1.6\n"},
      {"P1 sucrose", "sucrose_p1.res", data("structures/sucrose_p1.res"), kOrganicCutoff},
      {"silver salt", "ags4.res", data("structures/ags4.res"), kOrganicCutoff},
  };
}

// The whole program in this process, every stage its own but the directive-file writer (which
// comes after the interface file), from blocks at their start.
vtest::Outcome run_whole(const Structure& s) {
  // Each structure starts from cleared module state and an empty FDAT store, so nothing from the
  // previous structure can reach this one's interface file.
  afix::reset_all();
  test_run().fdat_store.clear();
  // The later stages are reset to their defaults. Then the one held in thbip is replaced by a
  // lambda that takes its full argument list and does nothing.
  LaterStages& stages = test_run().stages;
  stages = LaterStages{};
  stages.thbip = [](VestromalRun&, int, int, FTable<double, 3, 3>&, BondSlotLengths&, double, BondCounts&, BondNeighbours&, int, int,
                    int, CustomTypes&) {};
  // Binary mode, so a structure read from test data keeps its bytes unchanged.
  std::ofstream(s.file, std::ios::binary) << s.text;
  std::ofstream("cutoff") << s.cutoff;
  // An old fort.20 is removed so that a later file_exists check proves this run wrote the file.
  std::remove("fort.20");
  // Program input: i, the file name, 4.0 as the contact distance, then the structure's own
  // answers.
  const vtest::Outcome out = vtest::run_program("i\n" + s.file + "\n4.0\n" + s.answers);
  // The stages go back to their defaults after the run, so the no-op stub does not stay in place
  // for other tests.
  stages = LaterStages{};
  return out;
}

// KALMORT's reader in a symmetry-adapted run, on fort.20 of the working directory.
testsupport::Run read_in_kalmort() {
  testsupport::new_run_context();  // fresh interface tables for the read
  // Cleared before the read, so nothing an earlier read left in molecule_data.z remains.
  testsupport::model().molecule_data.z = 0;
  // Symmetry switches go back to their defaults, and only symm_run is set, which makes the reader
  // behave as in a symmetry-adapted run.
  testsupport::settings().symmetry_switches = kalmort::SymmetrySwitches{};
  testsupport::settings().symmetry_switches.symm_run = shared::kTrue;
  // Reader messages go to the captured output, which a failed read prints.
  shared::report_output().output_on = true;
  fortio::reset_units();
  // The reader gets no terminal input. A stop inside it comes back as k.stopped instead of ending
  // the test binary.
  return testsupport::capture("", [] { kalmort::interf(testsupport::model(), testsupport::settings(), testsupport::interface_tables()); });
}

// Every table KALMORT keeps, entry by entry against the preprocessor's blocks.
void expect_kalmort_matches() {
  const FdatStore& v = test_run().fdat_store;
  const kalmort::FdatFields& k = testsupport::interface_tables().fdat;
  // chicsd is a 0-based string while FDAT character positions count from 1, hence the "- 1" on
  // every offset below.
  EXPECT_EQ(k.chicsd.substr(0, 17), v.chars(1, 17));
  // Integer words 1 to 51: the FDAT header.
  for (int w = 1; w <= 51; ++w) EXPECT_EQ(k.cicsd(w), v.cicsd(w)) << "FDAT word " << w;
  const int text = v.text_length();
  EXPECT_EQ(k.chicsd.substr(kFdatText - 1, static_cast<std::size_t>(text)), v.chars(kFdatText, text));
  // Twelve integer codes per operator; header word 10 is the operator count.
  for (int w = 0; w < 12 * v.header(10); ++w) EXPECT_EQ(k.cicsd(kFdatOperatorCodes + w), v.cicsd(kFdatOperatorCodes + w));
  // Both atom counts together (words 12 and 13), as the 999-atom test shows; five label characters
  // and three coordinate words per atom.
  const int atoms = v.header(12) + v.header(13);
  EXPECT_EQ(k.chicsd.substr(kFdatLabels - 1, static_cast<std::size_t>(5 * atoms)), v.chars(kFdatLabels, 5 * atoms));
  for (int w = 0; w < 3 * atoms; ++w) EXPECT_EQ(k.cicsd(kFdatCoordinates + w), v.cicsd(kFdatCoordinates + w));
  // KALMORT keeps the connectivity values from the fixed word 3708. The preprocessor keeps them at
  // kFdatConnectivityValues, and header word 15 gives their count.
  for (int w = 0; w < v.header(15); ++w) EXPECT_EQ(k.cicsd(3708 + w), v.cicsd(kFdatConnectivityValues + w));

  // T1-T3.
  const auto& ap = test_run().atom_indices.atom_pointer;
  const auto& kap = testsupport::interface_tables().atom_pointer;
  // ASSERT, not EXPECT: the loops below are bounded by these counts, and a mismatch would index
  // past KALMORT's tables.
  ASSERT_EQ(testsupport::interface_tables().nspen, test_run().atom_indices_types.nspe);
  ASSERT_EQ(testsupport::interface_tables().n_inequiv, test_run().system.n_inequiv);
  EXPECT_EQ(testsupport::interface_tables().natoms, test_run().system.natoms);
  for (int s = 1; s <= test_run().atom_indices_types.nspe; ++s)
    for (int w = 1; w <= 3; ++w) EXPECT_EQ(kap.species(w, s), ap.species(w, s));
  for (int i = 1; i <= test_run().system.n_inequiv; ++i)
    for (int w = 1; w <= 3; ++w) EXPECT_EQ(kap.inequivalent(w, i), ap.inequivalent(w, i));
  // Only the first column of the preprocessor's in_cofm_ptr is compared; KALMORT keeps a single
  // column.
  for (int w = 1; w <= 3; ++w) EXPECT_EQ(testsupport::interface_tables().in_cofm_ptr(w), test_run().atom_indices.in_cofm_ptr(w, 1));
  ASSERT_EQ(testsupport::interface_tables().n_inequiv_cofm, test_run().centre_of_mass.n_inequiv_cofm);
  for (int j = 1; j <= test_run().centre_of_mass.n_inequiv_cofm; ++j)
    for (int w = 1; w <= 4; ++w) EXPECT_EQ(testsupport::interface_tables().e_cofm_ptr(w, j), test_run().atom_indices.e_cofm_ptr(w, j));
  ASSERT_EQ(testsupport::interface_tables().ncofm, test_run().atom_indices_types.ncofm);
  ASSERT_EQ(testsupport::interface_tables().nielem, test_run().atom_indices_types.nielem);
  for (int e = 1; e <= test_run().atom_indices_types.nielem; ++e) {
    for (int c = 1; c <= 3; ++c) EXPECT_EQ(testsupport::interface_tables().elem_pointer(e, c), test_run().atom_indices.elem_pointer(e, c));
    EXPECT_EQ(testsupport::interface_tables().elem_cell(e), test_run().atom_indices_types.elem_cell(e));
  }
  // T4, T5.
  for (int q = 1; q <= 9; ++q) EXPECT_NEAR(testsupport::interface_tables().latcen.matrix(q), test_run().latcen.matrix(q), 1e-12);
  for (int c = 1; c <= test_run().atom_indices_types.ncofm; ++c)
    EXPECT_EQ(testsupport::interface_tables().centres_of_mass(c).molecule, test_run().system.centres_of_mass(c).molecule);
  // T6, T7.
  const auto& ks = testsupport::interface_tables().symmi;
  // The class count bounds the loop below, and the operator count bounds the one after it, so both
  // must agree before either is indexed.
  ASSERT_EQ(ks.nsym, test_run().symmi.nsym);
  ASSERT_EQ(ks.nclass, test_run().symmi.nclass);
  EXPECT_EQ(ks.nrep, test_run().symmi.nrep);
  for (int c = 1; c <= test_run().symmi.nclass; ++c) {
    EXPECT_EQ(ks.class_first(c), test_run().symmi.class_first(c));
    EXPECT_EQ(ks.class_size(c), test_run().symmi.class_size(c));
    EXPECT_EQ(ks.rep_dim(c), test_run().symmi.rep_dim(c));
    EXPECT_EQ(ks.rep_mat_start(c), test_run().symmi.rep_mat_start(c));
    EXPECT_EQ(ks.rep_kind(c), test_run().symmi.rep_kind(c));
  }
  // All kMaxClasses slots are compared, not just nclass, so unused slots must match too.
  for (int r = 1; r <= kMaxClasses; ++r) EXPECT_EQ(ks.rep_count(r), test_run().symmi.rep_count(r));
  EXPECT_EQ(ks.mat_used, test_run().symmi.mat_used);
  EXPECT_EQ(ks.rep_totsym, test_run().symmi.rep_totsym);
  for (int g = 1; g <= test_run().symmi.nsym; ++g) {
    EXPECT_EQ(ks.class_next(g), test_run().symmi.class_next(g));
    EXPECT_EQ(ks.op_class(g), test_run().symmi.op_class(g));
    EXPECT_EQ(testsupport::interface_tables().symmf.gen_flag(g), test_run().symmf.gen_flag(g));
    // One 4×4 augmented matrix per operator, compared element by element.
    for (int j = 1; j <= 4; ++j)
      for (int i = 1; i <= 4; ++i) EXPECT_NEAR(testsupport::interface_tables().symmf.sym_op(i, j, g), test_run().symmf.sym_op(i, j, g), 1e-12);
  }
  // T8, T9.
  const auto& kb = testsupport::interface_tables().basrep;
  // The type count bounds the loop that follows.
  ASSERT_EQ(kb.nsymtype, test_run().basrep.nsymtype);
  EXPECT_EQ(kb.max_members, test_run().basrep.max_members);
  EXPECT_EQ(kb.trans_total, test_run().basrep.trans_total);
  EXPECT_EQ(kb.rot_total, test_run().basrep.rot_total);
  for (int t = 1; t <= test_run().basrep.nsymtype; ++t) {
    EXPECT_EQ(kb.type_members(t), test_run().basrep.type_members(t));
    for (int r = 1; r <= test_run().symmi.nclass; ++r) {
      EXPECT_EQ(kb.trans_first(t, r), test_run().basrep.trans_first(t, r));
      EXPECT_EQ(kb.trans_count(t, r), test_run().basrep.trans_count(t, r));
      EXPECT_EQ(kb.rot_first(t, r), test_run().basrep.rot_first(t, r));
      EXPECT_EQ(kb.rot_count(t, r), test_run().basrep.rot_count(t, r));
    }
  }
  for (int r = 1; r <= test_run().symmi.nclass; ++r) {
    // One projection record per class, compared field by field.
    const auto& kp = testsupport::interface_tables().bassym.projection(r);
    const auto& p = test_run().bassym.projection(r);
    EXPECT_EQ(kp.first_rot, p.first_rot);
    EXPECT_EQ(kp.first_bulk, p.first_bulk);
    EXPECT_EQ(kp.n_transrot, p.n_transrot);
    EXPECT_EQ(kp.n_rot, p.n_rot);
    EXPECT_EQ(kp.n_bulk, p.n_bulk);
    EXPECT_EQ(kp.n_all, p.n_all);
  }
  EXPECT_EQ(testsupport::interface_tables().bassym.max_proj_size, test_run().bassym.max_proj_size);
  EXPECT_EQ(testsupport::interface_tables().bassym.max_proj_dim, test_run().bassym.max_proj_dim);
  // T10, T11.
  const auto& kq = testsupport::interface_tables().basxq;
  // lin_fn and rot_fn are 3×3, read here as nine flat entries.
  for (int q = 1; q <= 9; ++q) {
    EXPECT_NEAR(kq.lin_fn(q), test_run().basxq.lin_fn(q), 1e-12);
    EXPECT_NEAR(kq.rot_fn(q), test_run().basxq.rot_fn(q), 1e-12);
  }
  // Strains reach KALMORT in its variables: engineering shears, √2 times the orthonormal rows.
  for (int q = 1; q <= 36; ++q) {
    // Flat strain index q from 1 to 36, in rows of six; (q-1)%6 ≥ 3 picks the last three of each
    // row. For q = 4, (3)%6 = 3 gives a factor of √2; for q = 7, (6)%6 = 0 gives 1.
    const double expected = ((q - 1) % 6 >= 3 ? std::sqrt(2.0) : 1.0) * test_run().basxq.quad_fn(q);
    EXPECT_NEAR(kq.quad_fn(q), expected, 5e-12 * (1 + std::abs(expected)));  // twelve significant digits
  }
  for (int q = 1; q <= 3; ++q) {
    EXPECT_EQ(kq.lin_fn_rep(q), test_run().basxq.lin_fn_rep(q));
    EXPECT_EQ(kq.rot_fn_rep(q), test_run().basxq.rot_fn_rep(q));
  }
  // Six strain functions, one representation index each.
  for (int q = 1; q <= 6; ++q) EXPECT_EQ(kq.quad_fn_rep(q), test_run().basxq.quad_fn_rep(q));
  for (int r = 1; r <= test_run().symmi.nclass; ++r) {
    EXPECT_EQ(kq.lin_fn_count(r), test_run().basxq.lin_fn_count(r));
    EXPECT_EQ(kq.quad_fn_count(r), test_run().basxq.quad_fn_count(r));
    EXPECT_EQ(kq.rot_fn_count(r), test_run().basxq.rot_fn_count(r));
  }
  // T12.
  for (int q = 1; q <= test_run().symmi.mat_used; ++q) EXPECT_NEAR(testsupport::interface_tables().crrep.mat_store(q), test_run().crrep.mat_store(q), 1e-12);
  // Only the used part of each store is compared, bounded by the totals from the type table.
  for (int q = 1; q <= test_run().basrep.trans_total; ++q) EXPECT_NEAR(testsupport::interface_tables().crrep.trans_store(q), test_run().crrep.trans_store(q), 1e-12);
  for (int q = 1; q <= test_run().basrep.rot_total; ++q) EXPECT_NEAR(testsupport::interface_tables().crrep.rot_store(q), test_run().crrep.rot_store(q), 1e-12);
}

// Each structure is run, and its fort.20 is read first by the test reader, then by KALMORT's. Both
// readers are checked against test_run(), which must still hold the run's state after both reads.
TEST(InterfaceFile, WholeRunsReadBackValueForValueByBothReaders) {
  testsupport::ScratchDir dir("interface_round_trip");
  for (const Structure& s : structures()) {
    SCOPED_TRACE(s.name);
    const vtest::Outcome out = run_whole(s);
    // On failure the screen output and the listing are printed together.
    ASSERT_EQ(out.status, 0) << out.out << read_text("fort.21");
    // Exists only because this run wrote it: run_whole removed the old copy first.
    ASSERT_TRUE(fortio::file_exists("fort.20"));
    {
      SCOPED_TRACE("test reader");
      ifread::expect_matches_preprocessor(ifread::read_interface_file("fort.20"));
    }
    // KALMORT's read gets fresh interface tables of its own, so whatever it matches came from the
    // file.
    const testsupport::Run k = read_in_kalmort();
    ASSERT_FALSE(k.stopped) << k.output;
    SCOPED_TRACE("KALMORT's reader");
    expect_kalmort_matches();
  }
}

TEST(InterfaceFile, TheRunsCoverMergedPairsMatricesAndReducedGroups) {
  // What the round trip above exercises: a complex pair merged (nrep below nclass), matrices
  // in the store, a reduced group, free ions, and the table sizes KALMORT checks.
  testsupport::ScratchDir dir("interface_coverage");
  const auto all = structures();
  // Entry 5 is P213. Its four classes give three representations, because one complex pair is
  // merged, and its representation matrices go into the store.
  run_whole(all[5]);  // P2₁3
  EXPECT_EQ(test_run().symmi.nclass, 4);
  EXPECT_EQ(test_run().symmi.nrep, 3);
  EXPECT_GT(test_run().symmi.mat_used, 0);
  run_whole(all[3]);  // Pc
  EXPECT_EQ(test_run().symmi.nsym, 2);
  // After a reduction to Pc, csymrd holds a true value.
  EXPECT_TRUE(shared::ltrue(test_run().csymrd));
  run_whole(all[4]);  // P1 after two reductions
  EXPECT_EQ(test_run().symmi.nsym, 1);
  EXPECT_EQ(test_run().basrep.nsymtype, 1);
  // Z = 4 in P1: four molecules, each its own centre of mass.
  EXPECT_EQ(test_run().atom_indices_types.ncofm, 4);
}

// The state of a finished run of the P1 crystal, in the current directory, to call the writer
// on again.
void finished_p1_run() {
  // Leaves test_run() and fort.20/fort.21 of a finished P1 run in the scratch directory, for the
  // tests that call the writer again.
  const vtest::Outcome out = run_whole({"P1", "p1.res", data("interface/p1.res"), "C_ O_ 1.6\n"});
  ASSERT_EQ(out.status, 0) << out.out;
}

// Calls the interface writer directly on the run's present state. A stop is caught and returned
// with its status; otherwise stopped stays false.
symtest::Outcome write_interface(const std::string& name, int root_length) {
  symtest::Outcome out;
  // Units are reset so the writer opens fort.20 and fort.21 afresh.
  fortio::reset_units();
  try {
    interf(test_run(), name, root_length, mat_store_view(test_run().crrep), trans_store_view(test_run().crrep), rot_store_view(test_run().crrep));
  } catch (const fortio::ProgramStop& s) {
    out.stopped = true;
    out.status = s.status;
  }
  // Flushed before fort.21 is read back, or the listing could be incomplete.
  fortio::flush_all();
  out.listing = read_text("fort.21");
  return out;
}

// The writer puts the directive file name into the structure text after its first part and updates
// the four part lengths. The cases show how: the name goes in with a leading space, and a space
// follows it if the second part is not empty.
TEST(InterfaceFile, TheDirectiveFileNameJoinsTheText) {
  testsupport::ScratchDir dir("interface_text");
  finished_p1_run();
  struct Case {
    const char* what;
    // The lengths of the four parts of the text, which lie one after another in it.
    std::array<int, 4> lengths;  // header integers 6 to 9
    std::string text;
    int root_length;
    std::string expected;
    std::array<int, 4> expected_lengths;
  };
  // (Each part length is a three-digit header field.)
  const std::string x800(800, 'x'), x795(795, 'u'), y900(900, 'y'), w690(690, 'w');
  // "later parts": ABC|de||fghi becomes ABC|" abc.dmain de"||fghi, so the second part grows from 2
  // to 2 + 11 = 13. With root length 0 no name goes in, only a space: " de" is 3. Cuts keep the
  // text at 1600 characters, 900 + 11 + 689, taken from the later parts: part 3 loses one
  // character and part 4 all five.
  const Case cases[] = {
      {"first part only", {5, 0, 0, 0}, "TITLE", 3, "TITLE abc.dmain", {5, 10, 0, 0}},
      {"later parts", {3, 2, 0, 4}, "ABCdefghi", 3, "ABC abc.dmain defghi", {3, 13, 0, 4}},
      {"no text", {0, 0, 0, 0}, "", 3, " abc.dmain", {0, 10, 0, 0}},
      {"no root", {3, 2, 0, 0}, "ABCde", 0, "ABC de", {3, 3, 0, 0}},
      {"cut at 1600", {800, 795, 0, 0}, x800 + x795, 3, x800 + " abc.dmain " + x795.substr(0, 789), {800, 800, 0, 0}},
      {"cut from the last parts", {900, 0, 690, 5}, y900 + w690 + "vvvvv", 3, y900 + " abc.dmain " + w690.substr(0, 689),
       {900, 11, 689, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FdatStore& f = test_run().fdat_store;
    // Header words 6 to 9 hold the part lengths.
    for (int k = 0; k < 4; ++k) f.header(6 + k) = c.lengths[static_cast<std::size_t>(k)];
    f.set_chars(kFdatText, c.text);
    // The record count is recomputed for this text first, so the check below starts from a count
    // that agrees with the header.
    f.header(5) = fdat_record_count(test_run());
    // Text records of 80 characters, rounded up: 5 characters take 1 record, 1595 take 20.
    const int old_records = static_cast<int>((c.text.size() + 79) / 80);
    const int records = f.header(5);
    std::remove("fort.21");
    const symtest::Outcome out = write_interface("abc.dmain", c.root_length);
    ASSERT_FALSE(out.stopped) << out.listing;
    EXPECT_EQ(f.chars(kFdatText, f.text_length()), c.expected);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(f.header(6 + k), c.expected_lengths[static_cast<std::size_t>(k)]) << k + 6;
    // Only the text's share changes. "no text" goes from 0 records to 1 for " abc.dmain", so the
    // count rises by one; "cut at 1600" goes from 1595 characters to 1600, 20 records either way.
    EXPECT_EQ(f.header(5), records - old_records + static_cast<int>((c.expected.size() + 79) / 80));
    // The listing holds the warning only when the result is exactly 1600 long; otherwise it is
    // empty.
    const bool cut = c.expected.size() == 1600;
    EXPECT_EQ(out.listing, cut ? "\n Warning - structure text cut to 1600 characters\n\n" : "");
    // The file carries the new text and the new record count.
    const auto image = ifread::read_interface_file("fort.20", false);
    // The text and the record count read back from fort.20 match what the writer left in the
    // store.
    EXPECT_EQ(image.text, c.expected);
    EXPECT_EQ(image.records, f.header(5));
  }
}

// The connectivity is written two columns a value for fewer than 100 atoms, three columns for
// more, and not at all for exactly 100. Each layout must end where the tables begin.
TEST(InterfaceFile, ConnectivityAroundOneHundredAtoms) {
  testsupport::ScratchDir dir("interface_hundred");
  finished_p1_run();
  for (int n : {99, 100, 101}) {
    SCOPED_TRACE(n);
    FdatStore& f = test_run().fdat_store;
    // With no text, no text records come between the header and the cell, so the connectivity's
    // record position is known.
    f.header(6) = f.header(7) = f.header(8) = f.header(9) = 0;
    f.header(12) = n;
    f.header(13) = 0;
    f.header(15) = n;
    for (int i = 1; i <= n; ++i) {
      // Labels are padded to five characters: atom 7 is "C7   ", atom 101 is "C101 ".
      f.set_chars(kFdatLabels + 5 * (i - 1), "C" + std::to_string(i) + std::string(4 - std::to_string(i).size(), ' '));
      // Distinct codes per atom and axis, e.g. 101002 for atom 101, third axis, so a misplaced
      // value would show.
      for (int c = 0; c < 3; ++c) f.cicsd(kFdatCoordinates + 3 * (i - 1) + c) = 1000 * i + c;
      // Values stay below 97, so they fit two columns; from atom 97 on they wrap back to 0.
      f.cicsd(kFdatConnectivityValues + i - 1) = i % 97;
    }
    // Computed for this atom count, since the writer's layout depends on it.
    f.header(5) = fdat_record_count(test_run());
    const symtest::Outcome out = write_interface("p1.dmain", 0);
    ASSERT_FALSE(out.stopped);
    const auto file = lines(read_text("fort.20"));
    // Header, cell, one operator record, the atoms three to a record, then the connectivity:
    // two columns a value below 100 atoms, three above, none at 100.
    const std::size_t connectivity = 3 + static_cast<std::size_t>((n + 2) / 3);
    if (n == 99) {
      // 40 two-column values fill 80 characters. 99 values take 40, 40 and 19, so the third record
      // is 38 long.
      EXPECT_EQ(file[connectivity].size(), 80u);
      EXPECT_EQ(file[connectivity].substr(0, 6), " 1 2 3");
      EXPECT_EQ(file[connectivity + 2].size(), 38u);  // 19 values
    } else if (n == 101) {
      // Three columns allow 26 values per 78-character record: 1–26, 27–52, 53–78, so the fourth
      // record starts with 79. 101 values take four records.
      EXPECT_EQ(file[connectivity].substr(0, 9), "  1  2  3");
      EXPECT_EQ(file[connectivity + 3].substr(0, 9), " 79 80 81");
    }
    // The tables follow at once (T1 starts with the species count, 2).
    const std::size_t tables = connectivity + (n == 100 ? 0 : n < 100 ? 3 : 4);
    // T1 opens with the species count, C and O, in an eight-wide integer.
    EXPECT_EQ(file[tables].substr(0, 8), "       2");
    const auto image = ifread::read_interface_file("fort.20");
    // The count computed before the write matches the records actually read.
    EXPECT_EQ(image.records, f.header(5));
    ifread::expect_matches_preprocessor(image);
  }
}

TEST(InterfaceFile, NegligibleValuesAreWrittenAsZeroAndStayZero) {
  testsupport::ScratchDir dir("interface_negligible");
  finished_p1_run();
  // Below 1e-12 in magnitude a value counts as negligible; exactly 1e-12 is kept.
  test_run().basxq.lin_fn(2, 1) = 5e-13;
  test_run().basxq.quad_fn(3, 2) = -5e-13;
  test_run().basxq.rot_fn(1, 3) = 1e-12;  // not below the limit
  test_run().crrep.trans_store(1) = 1.5;
  test_run().crrep.trans_store(2) = -7e-13;
  test_run().crrep.rot_store(9) = 3e-13;
  const symtest::Outcome out = write_interface("p1.dmain", 2);
  ASSERT_FALSE(out.stopped);
  // The writer zeroes negligible values in the tables as well as in the file, so the run's state
  // and fort.20 still agree.
  EXPECT_EQ(test_run().basxq.lin_fn(2, 1), 0.0);
  EXPECT_EQ(test_run().basxq.quad_fn(3, 2), 0.0);
  EXPECT_EQ(test_run().basxq.rot_fn(1, 3), 1e-12);
  EXPECT_EQ(test_run().crrep.trans_store(2), 0.0);
  EXPECT_EQ(test_run().crrep.rot_store(9), 0.0);
  const auto image = ifread::read_interface_file("fort.20");
  // Reals read as lin_fn (9), quad_fn (36), rot_fn (9), 0-based. lin_fn(2,1) is entry 1.
  // rot_fn(1,3) is 45 + (3-1)*3 + 0 = 51.
  EXPECT_EQ(image.basxq_real[1], 0.0);
  EXPECT_EQ(image.basxq_real[45 + 6], 1e-12);
  ifread::expect_matches_preprocessor(image);
  // T12 starts with the translations (P1 has no matrices): 1.5 in E20.12, then the zeros.
  const std::string text = read_text("fort.20");
  // 1.5 in E20.12 is 0.150000000000E+01, followed by the three zeroed translations.
  EXPECT_NE(text.find("\n  0.150000000000E+01  0.000000000000E+00  0.000000000000E+00  0.000000000000E+00\n"),
            std::string::npos);
  // 1e-12 is written 0.100000000000E-11. With no E-12 or E-13 anywhere, none of the negligible
  // values got through.
  EXPECT_NE(text.find("  0.100000000000E-11"), std::string::npos);
  EXPECT_EQ(text.find("E-12"), std::string::npos);
  EXPECT_EQ(text.find("E-13"), std::string::npos);
}

TEST(InterfaceFile, AtMost999InequivalentAtoms) {
  testsupport::ScratchDir dir("interface_999");
  finished_p1_run();
  FdatStore& f = test_run().fdat_store;
  f.header(15) = 0;
  // 999 + 0 and 998 + 1: the limit applies to the two counts together.
  for (const auto& [first, second] : {std::pair{999, 0}, std::pair{998, 1}}) {
    f.header(12) = first;
    f.header(13) = second;
    std::remove("fort.20");
    const symtest::Outcome out = write_interface("p1.dmain", 2);
    ASSERT_FALSE(out.stopped) << out.listing;
    const auto image = ifread::read_interface_file("fort.20");
    EXPECT_EQ(static_cast<int>(image.labels.size()), 999);
  }
  for (const auto& [first, second] : {std::pair{1000, 0}, std::pair{999, 1}}) {
    f.header(12) = first;
    f.header(13) = second;
    // Saved so the check below shows the stop came before the writer touched the text, which it
    // otherwise changes by inserting the name.
    const std::string text = f.chars(kFdatText, f.text_length());
    std::remove("fort.20");
    std::remove("fort.21");
    const symtest::Outcome out = write_interface("p1.dmain", 2);
    ASSERT_TRUE(out.stopped);
    EXPECT_EQ(out.status, 1);
    // The message gives the total, 1000, for both ways of splitting it.
    EXPECT_EQ(out.listing,
              "\n Error - the interface file takes at most 999 inequivalent atoms; this structure has  1000\n\n");
    EXPECT_FALSE(fortio::file_exists("fort.20"));
    EXPECT_EQ(f.chars(kFdatText, f.text_length()), text);  // nothing changed either
  }
}

TEST(InterfaceFile, OneMoleculeInP1BeginsItsGroupTableWithOnesAndWritesTheIdentity) {
  testsupport::ScratchDir dir("interface_p1");
  finished_p1_run();
  const auto file = lines(read_text("fort.20"));
  // After the FDAT records: T1 (2 records), T2, T3, T4 (3), T5, then T6 and T7.
  const std::size_t t6 = static_cast<std::size_t>(test_run().fdat_store.header(5)) + 8;
  // For one molecule in P1 the group table opens with three 1s.
  EXPECT_EQ(file[t6].substr(0, 24), "       1       1       1");
  const std::vector<std::string> identity = {
      "  0.100000000000E+01  0.000000000000E+00  0.000000000000E+00  0.000000000000E+00",
      "  0.000000000000E+00  0.100000000000E+01  0.000000000000E+00  0.000000000000E+00",
      "  0.000000000000E+00  0.000000000000E+00  0.100000000000E+01  0.000000000000E+00",
      "  0.000000000000E+00  0.000000000000E+00  0.000000000000E+00  0.100000000000E+01"};
  // Records t6+3 to t6+6 hold the single operator's 4×4 matrix: the identity.
  EXPECT_EQ(std::vector<std::string>(file.begin() + static_cast<long>(t6) + 3, file.begin() + static_cast<long>(t6) + 7),
            identity);
  // Header integer 19: 2 without the inversion.
  EXPECT_EQ(test_run().fdat_store.header(19), 2);
}

TEST(InterfaceFile, WithoutSymmetryTypesTheTypeTableHoldsFourValues) {
  testsupport::ScratchDir dir("interface_no_types");
  finished_p1_run();
  // No symmetry types, and every size that depends on them is set to zero.
  test_run().basrep.nsymtype = 0;
  test_run().basrep.max_members = 0;
  test_run().basrep.trans_total = 0;
  test_run().basrep.rot_total = 0;
  const symtest::Outcome out = write_interface("p1.dmain", 2);
  ASSERT_FALSE(out.stopped);
  const auto image = ifread::read_interface_file("fort.20");
  // Word positions 1, 962, 1003 and 1004, and no others, are read back from the type table.
  EXPECT_EQ(image.basrep, (std::map<int, int>{{1, 0}, {962, 0}, {1003, 0}, {1004, 0}}));
  // The four zeros make up one record of eight-wide integers.
  EXPECT_NE(read_text("fort.20").find("\n       0       0       0       0\n"), std::string::npos);
  ifread::expect_matches_preprocessor(image);
}

}  // namespace

namespace {

// Every space-group setting of the project's table (tests/data/space_group_table.txt, written
// by tests/data/gen/space_group_table.py from gemmi's operators): a linear C-O molecule on a
// general position, given as a SHELX file of the setting's coset representatives and centring,
// runs through the whole preprocessor and KALMORT reads the interface file it writes.
struct TableSetting {
  // Setting number in the table, shown in failure traces.
  int serial = 0;
  std::string name;
  char centring = 'P';
  std::string system;
  char axis = '-';
  // An operator with integer rotation and a translation in 24ths: 12 is 1/2, 8 is 1/3.
  struct Op {
    int rot[3][3]{};
    int tran[3]{};  // 24ths
  };
  // Coset representatives only; centring vectors come from the centring letter. ops[0] gets no
  // SYMM line because SHELX implies the identity, so the table's first operator must be the
  // identity.
  std::vector<Op> ops;
};

// Only lines starting with "setting" are read. The space-group number, Hall symbol and point group
// are read and dropped, then come the operator count and, per operator, nine rotation integers and
// three translations. A missing file gives an empty list, and the count assertion fails.
std::vector<TableSetting> table_settings() {
  std::vector<TableSetting> out;
  std::ifstream file(TEST_DATA_DIR "/space_group_table.txt");
  for (std::string line; std::getline(file, line);) {
    std::istringstream in(line);
    std::string kind, number, hall, pg;
    in >> kind;
    if (kind != "setting") continue;
    TableSetting s;
    in >> s.serial >> number >> hall >> s.name >> s.centring >> s.system >> s.axis >> pg;
    int n = 0;
    in >> n;
    s.ops.resize(static_cast<std::size_t>(n));
    for (auto& o : s.ops) {
      for (auto& row : o.rot)
        for (int& v : row) in >> v;
      for (int& t : o.tran) in >> t;
    }
    out.push_back(s);
  }
  return out;
}

// A cell of the setting's crystal system, large enough for 192 images of a molecule.
std::array<double, 6> roomy_cell(const TableSetting& s) {
  // Generic angles, so no extra metric symmetry arises by accident.
  if (s.system == "triclinic") return {9.1, 10.3, 11.7, 81.0, 76.0, 69.0};
  if (s.system == "monoclinic") {
    if (s.axis == 'a') return {9.1, 10.3, 11.7, 104.5, 90.0, 90.0};
    if (s.axis == 'b') return {9.1, 10.3, 11.7, 90.0, 104.5, 90.0};
    return {9.1, 10.3, 11.7, 90.0, 90.0, 104.5};
  }
  if (s.system == "orthorhombic") return {11.1, 12.3, 13.7, 90.0, 90.0, 90.0};
  if (s.system == "tetragonal") return {13.1, 13.1, 11.7, 90.0, 90.0, 90.0};
  // Rhombohedral axes: a primitive cell with three equal angles.
  if (s.axis == 'R') return {10.5, 10.5, 10.5, 77.0, 77.0, 77.0};
  if (s.system == "trigonal" || s.system == "hexagonal") return {13.1, 13.1, 11.7, 90.0, 90.0, 120.0};
  // Only cubic remains; 28 Å leaves room for a 192-image F cell.
  return {28.0, 28.0, 28.0, 90.0, 90.0, 90.0};
}

using Frac = std::array<double, 3>;

// Columns: the conventional edges in Cartesian coordinates (a along x, b in the xy plane).
std::array<Frac, 3> edges(const std::array<double, 6>& c) {
  // Degrees to radians.
  const double d = std::acos(-1.0) / 180.0;
  const double ca = std::cos(c[3] * d), cb = std::cos(c[4] * d), cg = std::cos(c[5] * d), sg = std::sin(c[5] * d);
  // The third edge: x is cos β, y comes from cos α less cos β cos γ over sin γ, and z brings the
  // unit vector to length 1. At 90/90/90 the edges lie along the axes.
  const double cx = cb, cy = (ca - cb * cg) / sg, cz = std::sqrt(1.0 - cx * cx - cy * cy);
  return {Frac{c[0], 0.0, 0.0}, Frac{c[1] * cg, c[1] * sg, 0.0}, Frac{c[2] * cx, c[2] * cy, c[2] * cz}};
}

// Centring translations; R gives the obverse translations of hexagonal axes.
std::vector<Frac> centrings(char letter) {
  switch (letter) {
    case 'I': return {{0, 0, 0}, {0.5, 0.5, 0.5}};
    case 'F': return {{0, 0, 0}, {0, 0.5, 0.5}, {0.5, 0, 0.5}, {0.5, 0.5, 0}};
    case 'A': return {{0, 0, 0}, {0, 0.5, 0.5}};
    case 'B': return {{0, 0, 0}, {0.5, 0, 0.5}};
    case 'C': return {{0, 0, 0}, {0.5, 0.5, 0}};
    case 'R': return {{0, 0, 0}, {2.0 / 3, 1.0 / 3, 1.0 / 3}, {1.0 / 3, 2.0 / 3, 2.0 / 3}};
    // P has only the zero vector.
    default: return {{0, 0, 0}};
  }
}

// The shortest distance (Å) between two fractional positions modulo the lattice.
double periodic_distance(const Frac& p, const Frac& q, const std::array<Frac, 3>& e) {
  double best = 1e9;
  Frac d;
  // Each component of the difference is first brought to within half a cell.
  for (int k = 0; k < 3; ++k) d[k] = p[k] - q[k] - std::round(p[k] - q[k]);
  // The 27 neighbouring cells are also tried, because in an oblique cell the nearest image need
  // not be the one nearest in fractional terms.
  for (int i = -1; i <= 1; ++i)
    for (int j = -1; j <= 1; ++j)
      for (int l = -1; l <= 1; ++l) {
        const double f[3] = {d[0] + i, d[1] + j, d[2] + l};
        double x[3] = {0, 0, 0};
        for (int k = 0; k < 3; ++k)
          for (int r = 0; r < 3; ++r) x[r] += f[k] * e[k][r];
        best = std::min(best, std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]));
      }
  return best;
}

// Each operator combined with each centring vector, with no reduction into the cell: F with 48
// operators gives 192 images. On rhombohedral axes the cell is primitive, so no centring is added.
std::vector<Frac> images(const TableSetting& s, const Frac& p) {
  std::vector<Frac> out;
  for (const auto& o : s.ops) {
    for (const Frac& c : centrings(s.axis == 'R' ? 'P' : s.centring)) {
      Frac y{};
      for (int i = 0; i < 3; ++i) {
        y[i] = o.tran[i] / 24.0 + c[i];
        for (int j = 0; j < 3; ++j) y[i] += o.rot[i][j] * p[j];
      }
      out.push_back(y);
    }
  }
  return out;
}

// C at the first trial position whose images keep 2 Å apart from each other and from
// every image of O, 1.13 Å away along a fixed direction; no C-O contact but the bond.
bool molecule_site(const TableSetting& s, Frac& carbon, Frac& oxygen) {
  const auto e = edges(roomy_cell(s));
  // Fractional step of 1.13 Å along the Cartesian direction (1, 2, 3)/√14.
  const double len = 1.13 / std::sqrt(14.0);
  // 1.13/√14 × (1, 2, 3) is 1.13 Å long.
  const double x[3] = {1 * len, 2 * len, 3 * len};
  // Solve E f = x for the upper-triangular-free edge matrix by Cramer's rule.
  auto det = [](const std::array<Frac, 3>& m) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[1][0] * (m[0][1] * m[2][2] - m[0][2] * m[2][1]) +
           m[2][0] * (m[0][1] * m[1][2] - m[0][2] * m[1][1]);
  };
  // Nonzero for any real cell. Replacing column k with x and dividing gives fractional component
  // k.
  const double d = det(e);
  Frac step{};
  for (int k = 0; k < 3; ++k) {
    auto m = e;
    m[static_cast<std::size_t>(k)] = Frac{x[0], x[1], x[2]};
    step[static_cast<std::size_t>(k)] = det(m) / d;
  }
  // Candidates from a fixed pseudo-random sequence, the same on every run.
  std::mt19937 rng(20240715);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  // Up to 2000 candidates; if none passes, false, and the test stops on this setting.
  for (int attempt = 0; attempt < 2000; ++attempt) {
    const Frac c{u(rng), u(rng), u(rng)};
    Frac o{};
    // O sits at C plus the fixed fractional step, so every C-O bond has the same direction.
    for (int k = 0; k < 3; ++k) o[k] = c[k] + step[k];
    const auto ci = images(s, c), oi = images(s, o);
    bool ok = true;
    for (std::size_t i = 0; i < ci.size() && ok; ++i) {
      for (std::size_t j = 0; j < ci.size() && ok; ++j) {
        // Images of one site coincide only for the same lattice point (distance 0).
        const double cc = periodic_distance(ci[i], ci[j], e);
        // Distinct images of C must be at least 2 Å apart.
        if (cc > 1e-6 && cc < 2.0) ok = false;
        const double co = periodic_distance(ci[i], oi[j], e);
        // Between C and O images only the bond itself, 1.13 Å, may be shorter than 2 Å.
        if (std::abs(co - 1.13) > 1e-6 && co < 2.0) ok = false;
        if (periodic_distance(oi[i], oi[j], e) > 1e-6 && periodic_distance(oi[i], oi[j], e) < 2.0) ok = false;
      }
    }
    if (!ok) continue;
    carbon = c;
    oxygen = o;
    return true;
  }
  return false;
}

std::string setting_file(const TableSetting& s, const Frac& c, const Frac& o) {
  const auto cell = roomy_cell(s);
  std::ostringstream f;
  // Six fixed decimals for the cell and coordinates.
  f.setf(std::ios::fixed);
  f.precision(6);
  f << "TITL " << s.name << "\nCELL 0.71073";
  for (double v : cell) f << ' ' << v;
  const char letter = s.axis == 'R' ? 'P' : s.centring;
  // SHELX LATT numbers: P 1, I 2, R 3, F 4, A 5, B 6, C 7. The minus sign means no inversion, so
  // all operators come from the SYMM lines.
  const int latt = static_cast<int>(std::string("PIRFABC").find(letter)) + 1;
  f << "\nZERR 1 0 0 0 0 0 0\nLATT -" << latt << "\n";
  // From k = 1: the first operator is not written.
  for (std::size_t k = 1; k < s.ops.size(); ++k) {
    f << "SYMM ";
    for (int i = 0; i < 3; ++i) {
      std::string term;
      for (int j = 0; j < 3; ++j) {
        const int v = s.ops[k].rot[i][j];
        if (v == 0) continue;
        // Row {1, -1, 0} gives "+X-Y".
        term += (v > 0 ? "+" : "-") + std::string(1, "XYZ"[j]);
      }
      f << term;
      // A translation of 12 is written "+12/24".
      if (s.ops[k].tran[i] != 0) f << (s.ops[k].tran[i] > 0 ? "+" : "-") << std::abs(s.ops[k].tran[i]) << "/24";
      f << (i < 2 ? ", " : "\n");
    }
  }
  f << "SFAC C O\nC1 1 " << c[0] << ' ' << c[1] << ' ' << c[2] << "\nO1 2 " << o[0] << ' ' << o[1] << ' ' << o[2]
    << "\nEND\n";
  return f.str();
}

TEST(InterfaceFile, EverySettingOfTheSpaceGroupTableWritesAFileKalmortReads) {
  testsupport::ScratchDir dir("interface_every_setting");
  const auto settings = table_settings();
  // The table must hold 530 settings; an empty or short read fails here.
  ASSERT_EQ(settings.size(), 530u);
  for (const TableSetting& s : settings) {
    SCOPED_TRACE(s.name + " (setting " + std::to_string(s.serial) + ")");
    Frac c{}, o{};
    ASSERT_TRUE(molecule_site(s, c, o));
    // Answers: no bond-centre sites, no standardising, Williams types, no foreshortening, no
    // subgroup, no multipole or definition file.
    const vtest::Outcome out = run_whole({s.name, "g.res", setting_file(s, c, o), "C_ O_ 1.6\n", "N\nN\nW\nN\n0\nN\nN\n"});
    ASSERT_EQ(out.status, 0) << out.out << read_text("fort.21").substr(0, 4000);
    // The run's operator count equals the number of coset representatives, without the centrings.
    const int h = static_cast<int>(s.ops.size());
    ASSERT_EQ(test_run().symmi.nsym, h);
    ASSERT_TRUE(fortio::file_exists("fort.20"));
    // One molecule per operator in the primitive cell: its 3h translations, 3h rotations and
    // the six strains are shared out among the representations, each counted once per row.
    int translations = 0, rotations = 0, strains = 0;
    for (int r = 1; r <= test_run().symmi.nrep; ++r) {
      const auto& p = test_run().bassym.projection(r);
      // Each representation's counts are weighted by its dimension. Translations are the
      // translation-rotation functions less the rotations.
      translations += (p.n_transrot - p.n_rot) * test_run().symmi.rep_dim(r);
      rotations += p.n_rot * test_run().symmi.rep_dim(r);
      strains += p.n_bulk * test_run().symmi.rep_dim(r);
    }
    // P21/c, h = 4: 12 translations, 12 rotations, and the cell's 6 strains.
    EXPECT_EQ(translations, 3 * h);
    EXPECT_EQ(rotations, 3 * h);
    EXPECT_EQ(strains, 6);
    const testsupport::Run k = read_in_kalmort();
    ASSERT_FALSE(k.stopped) << k.output;
    expect_kalmort_matches();
    // Stops at the first failing setting, so one fault does not repeat 530 times.
    if (HasFailure()) return;
  }
}

}  // namespace
