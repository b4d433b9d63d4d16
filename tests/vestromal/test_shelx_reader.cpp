// The SHELX instruction reader: operator texts, lattice types with the cell angles, element
// lists, continuation records, include files, comments, keywords in any case, disorder, atom
// names, titles, refusals, and the published files as they are.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "structure/fdat_reader.hpp"
#include "structure/shelx_reader.hpp"
#include "structure_input_fixture.hpp"
#include "tokenizer.hpp"
#include "support/vestromal_test_run.hpp"

namespace {

using namespace stest;

// Coordinates as the real-word reader builds them (digits times a power of a tenth), to the
// last bits.
void expect_coordinates(const Atom& a, std::array<double, 3> f) {
  for (std::size_t i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(a.fractional[i], f[i]) << a.input_label << " " << i + 1;
}

Outcome read(const testsupport::ScratchDir& dir, const std::string& text,
             const std::vector<std::pair<std::string, std::string>>& files = {}) {
  reset_structure_blocks();
  return run_stage(dir, text, [] { getshx(test_run()); }, files);
}

// The operator an operator text stands for (the text put in the record buffer).
FracOp symm(const std::string& text) {
  configure_vestromal_tokenizer();
  shared::Tokenizer& t = shared::tokenizer();
  t.workch.replace(0, text.size(), text);
  std::array<double, 16> op{};
  inpsym(test_run(), 1, static_cast<int>(text.size()), FView<double, 2>(op.data(), {4, 4}));
  FracOp o;
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t j = 0; j < 3; ++j) o.r[i][j] = op[4 * j + i];
    o.t[i] = op[12 + i];
  }
  EXPECT_EQ(op[15], 1.0) << text;
  EXPECT_EQ(op[3] + op[7] + op[11], 0.0) << text;
  return o;
}

TEST(ShelxReader, OperatorTexts) {
  struct Case {
    std::string text;
    FracOp op;
  };
  const Case cases[] = {
      {"1/2-X, Y+1/2, -Z+0.5", {{{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}}, {0.5, 0.5, 0.5}}},
      {"X,Y,Z+1", {{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, {0, 0, 0}}},  // a lattice translation is dropped
      {"-x+1/2,-y,z+1/2", {{{{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}}, {0.5, 0, 0.5}}},
      {"Y-X, -X, Z+2/3", {{{{-1, 1, 0}, {-1, 0, 0}, {0, 0, 1}}}, {0, 0, 2.0 / 3.0}}},
      {" - Y , X - Y , Z + 0.25 ", {{{{0, -1, 0}, {1, -1, 0}, {0, 0, 1}}}, {0, 0, 0.25}}},
      {"-1/4+Z, .75-X, Y", {{{{0, 0, 1}, {-1, 0, 0}, {0, 1, 0}}}, {-0.25, 0.75, 0}}},
      {"X+0.125, Y, Z", {{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, {0.125, 0, 0}}},
  };
  for (const Case& c : cases) {
    const FracOp o = symm(c.text);
    EXPECT_EQ(o.r, c.op.r) << c.text;
    for (std::size_t i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(o.t[i], c.op.t[i]) << c.text << " row " << i + 1;
  }
}

TEST(ShelxReader, OperatorTextsThatCannotBeOperatorsStop) {
  testsupport::ScratchDir dir("shelx_symm_errors");
  struct Case {
    std::string text;
    std::string listing;
  };
  const Case cases[] = {
      {"X, Y, Z, X", "\n Error - Invalid SHELX SYMM record\n"},         // a fourth part
      {"X+1/0, Y, Z", "\n Error - Invalid SHELX SYMM record\n"},        // no denominator
      {"X, Y+1/2.5, Z", "\n Error - Invalid SHELX SYMM record\n"},      // a fraction and a decimal at once
      {"X+A, Y, Z", "\n Error - Invalid character on SHELX SYMM record\n"},
      {"X; Y; Z", "\n Error - Invalid character on SHELX SYMM record\n"},
  };
  for (const Case& c : cases) {
    reset_structure_blocks();
    Outcome out = run_stage(dir, "", [&] { symm(c.text); });
    EXPECT_EQ(out.status, 1) << c.text;
    EXPECT_EQ(out.listing, c.listing) << c.text;
  }
  // The same through the reader: the text of a SYMM instruction up to its end.
  Outcome out = read(dir, "CELL 0.7 5 5 5 90 90 90\nLATT -1\nSYMM -X, -Y, Z, 1/2\nEND\n");
  EXPECT_EQ(out.listing, "\n Error - Invalid SHELX SYMM record\n");
}

// One lattice type: the LATT number with the cell angles, and what it sets.
struct LattCase {
  std::string latt;  // the LATT instruction ("" for none)
  std::array<int, 3> angles;
  char letter;
  int points;
  std::array<std::array<int, 3>, 3> columns;  // sixths
  std::array<int, 3> flags;
  int symmetry_flag;  // FDAT header integer 19: 1 centrosymmetric, 2 not
  std::string listing;
};

TEST(ShelxReader, LatticeTypesWithTheCellAngles) {
  const auto warning = [](const char* text, const char* axis) {
    return std::string("\n ") + text + "\n assuming " + axis + " axis is unique\n\n";
  };
  const std::array<std::array<int, 3>, 3> p{{{6, 0, 0}, {0, 6, 0}, {0, 0, 6}}};
  const std::vector<LattCase> cases = {
      {"LATT 1", {90, 100, 90}, 'P', 1, p, {0, 0, 0}, 1, ""},
      {"LATT -1", {90, 100, 90}, 'P', 1, p, {0, 0, 0}, 2, ""},
      // SHELX's lattice number defaults to 1 whether the instruction is missing or bare; the note
      // says which was read. A later LATT with its number replaces a bare one.
      {"LATT", {90, 100, 90}, 'P', 1, p, {0, 0, 0}, 1, "\n LATT without a number: LATT 1 (centrosymmetric, lattice P) is used\n\n"},
      {"LATT ! lattice", {90, 100, 90}, 'P', 1, p, {0, 0, 0}, 1,
       "\n LATT without a number: LATT 1 (centrosymmetric, lattice P) is used\n\n"},
      {"LATT\nLATT -1", {90, 100, 90}, 'P', 1, p, {0, 0, 0}, 2, ""},
      {"LATT -7\nLATT", {90, 100, 90}, 'P', 1, p, {0, 0, 0}, 1,
       "\n LATT without a number: LATT 1 (centrosymmetric, lattice P) is used\n\n"},
      {"", {90, 100, 90}, 'P', 1, p, {0, 0, 0}, 1, "\n No LATT instruction: LATT 1 (centrosymmetric, lattice P) is used\n\n"},
      {"LATT 2", {90, 90, 90}, 'I', 2, {{{-3, 3, 3}, {3, -3, 3}, {3, 3, -3}}}, {1, 0, 0}, 1, ""},
      {"LATT -2", {100, 90, 90}, 'I', 2, {{{6, 0, 0}, {3, 3, 3}, {0, 0, 6}}}, {0, 1, 0}, 2, ""},
      {"LATT 2", {90, 100, 90}, 'I', 2, {{{3, 3, 3}, {0, 6, 0}, {0, 0, 6}}}, {1, 0, 0}, 1, ""},
      {"LATT 3", {90, 90, 120}, 'R', 3, {{{4, 2, 2}, {-2, 2, 2}, {-2, -4, 2}}}, {1, 1, 0}, 1, ""},
      {"LATT -4", {90, 90, 90}, 'F', 4, {{{0, 3, 3}, {3, 0, 3}, {3, 3, 0}}}, {1, 1, 1}, 2, ""},
      {"LATT 5", {90, 100, 90}, 'A', 2, {{{6, 0, 0}, {0, 6, 0}, {0, 3, 3}}}, {0, 0, 1}, 1, ""},
      {"LATT 5", {90, 90, 100}, 'A', 2, {{{6, 0, 0}, {0, 3, 3}, {0, 0, 6}}}, {0, 1, 0}, 1, ""},
      // Three right angles: every setting spans the lattice, and none is assumed (orthorhombic
      // Amma, Bmab, Cmca are as valid as the monoclinic cells).
      {"LATT 5", {90, 90, 90}, 'A', 2, {{{6, 0, 0}, {0, 6, 0}, {0, 3, 3}}}, {0, 0, 1}, 1, ""},
      // The only oblique angle lies between the edges of the centred face: the unique axis is
      // assumed, and said to be.
      {"LATT 5", {100, 90, 90}, 'A', 2, {{{6, 0, 0}, {0, 6, 0}, {0, 3, 3}}}, {0, 0, 1}, 1,
       warning("Warning - Inconsistent fdat centering data", "b")},
      {"LATT -6", {100, 90, 90}, 'B', 2, {{{6, 0, 0}, {0, 6, 0}, {3, 0, 3}}}, {0, 0, 1}, 2, ""},
      {"LATT -6", {90, 90, 100}, 'B', 2, {{{3, 0, 3}, {0, 6, 0}, {0, 0, 6}}}, {1, 0, 0}, 2, ""},
      {"LATT -6", {90, 90, 90}, 'B', 2, {{{6, 0, 0}, {0, 6, 0}, {3, 0, 3}}}, {0, 0, 1}, 2, ""},
      {"LATT -6", {90, 100, 90}, 'B', 2, {{{6, 0, 0}, {0, 6, 0}, {3, 0, 3}}}, {0, 0, 1}, 2,
       warning("Warning - inconsistent FDAT centering data", "a")},
      {"LATT 7", {100, 90, 90}, 'C', 2, {{{6, 0, 0}, {3, 3, 0}, {0, 0, 6}}}, {0, 1, 0}, 1, ""},
      {"LATT 7", {90, 100, 90}, 'C', 2, {{{3, 3, 0}, {0, 6, 0}, {0, 0, 6}}}, {1, 0, 0}, 1, ""},
      {"LATT 7.0", {90, 90, 90}, 'C', 2, {{{3, 3, 0}, {0, 6, 0}, {0, 0, 6}}}, {1, 0, 0}, 1, ""},
      {"LATT 7", {90, 90, 100}, 'C', 2, {{{3, 3, 0}, {0, 6, 0}, {0, 0, 6}}}, {1, 0, 0}, 1,
       warning("Warning - Inconsistent fdat centering data", "b")},
  };
  testsupport::ScratchDir dir("shelx_latt");
  for (const LattCase& c : cases) {
    const std::string where = c.latt + " " + std::to_string(c.angles[0]) + "/" + std::to_string(c.angles[1]) + "/" +
                              std::to_string(c.angles[2]);
    const std::string text = "TITL t\nCELL 0.7 5 6 7 " + std::to_string(c.angles[0]) + " " + std::to_string(c.angles[1]) +
                             " " + std::to_string(c.angles[2]) + "\n" + c.latt + "\nSFAC C\nC1 1 0.1 0.2 0.3\nEND\n";
    Outcome out = read(dir, text);
    ASSERT_FALSE(out.stopped) << where << out.listing;
    EXPECT_EQ(test_run().fdat_store.labcsd[0], c.letter) << where;
    EXPECT_EQ(test_run().system.ncentering, c.points) << where;
    EXPECT_EQ(test_run().clatt.points, c.points) << where;
    EXPECT_EQ(test_run().fdat_store.header(19), c.symmetry_flag) << where;
    const int type = centring_type(c.letter);
    for (int j = 1; j <= 3; ++j) {
      EXPECT_EQ(test_run().clatt.flags(j), c.flags[static_cast<std::size_t>(j - 1)]) << where;
      for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(test_run().clatt.matrices(i, j, type), c.columns[static_cast<std::size_t>(j - 1)][static_cast<std::size_t>(i - 1)])
            << where;
      }
    }
    // The inversion follows the identity for a centrosymmetric lattice.
    ASSERT_EQ(test_run().symmi.nsym, c.symmetry_flag == 1 ? 2 : 1) << where;
    if (test_run().symmi.nsym == 2) {
      EXPECT_EQ(table_op(2).r, (std::array<std::array<double, 3>, 3>{{{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}}}));
      EXPECT_EQ(table_op(2).t, (std::array<double, 3>{0, 0, 0}));
    }
    EXPECT_EQ(out.listing, c.listing) << where;
  }
  // A real beyond any centring code is refused as well, not rounded to whatever the conversion
  // leaves of it.
  for (const char* bad : {"LATT 8", "LATT 0", "LATT -8", "LATT 4400000000.0", "LATT -1000000000000000000000000000000.0"}) {
    Outcome out = read(dir, std::string("CELL 0.7 5 6 7 90 90 90\n") + bad + "\nEND\n");
    EXPECT_EQ(out.status, 1) << bad;
    EXPECT_EQ(out.listing, "\n Unreckognised Lattice Centering Type\n in SHELX File\n\n") << bad;
  }
}

TEST(ShelxReader, ElementListsInBothFormsAndAnyCase) {
  testsupport::ScratchDir dir("shelx_sfac");
  struct Case {
    std::string sfac;
    std::vector<int> elements;
  };
  const Case cases[] = {
      {"SFAC C H N O", {6, 1, 7, 8}},
      {"SFAC Cl CL cl", {17, 17, 17}},
      {"SFAC AG AS $S", {47, 33, 16}},
      {"sfac c h ! comment words are not elements", {6, 1}},
      {"SFAC C 2.3100 20.8439 1.0200 10.2075 1.5886 0.5687 0.8650 51.6512 0.2156 =\n   0.0033 0.0016 1.15 0.7700 12.011",
       {6}},  // the long form names one element
  };
  for (const Case& c : cases) {
    Outcome out = read(dir, "CELL 0.7 5 6 7 90 90 90\nLATT -1\n" + c.sfac + "\nEND\n");
    ASSERT_FALSE(out.stopped) << c.sfac << out.listing;
    ASSERT_EQ(test_run().atom_indices_types.nielem, static_cast<int>(c.elements.size())) << c.sfac;
    for (int e = 1; e <= test_run().atom_indices_types.nielem; ++e) {
      EXPECT_EQ(test_run().atom_indices_types.elem_cell(e), c.elements[static_cast<std::size_t>(e - 1)]) << c.sfac;
    }
  }
  Outcome out = read(dir, "CELL 0.7 5 6 7 90 90 90\nSFAC C Qx\nEND\n");
  EXPECT_EQ(out.status, 1);
  EXPECT_EQ(out.listing, "       2        Qx\nATOM_LIBRARY: Element name: \n\n        Qx\n\n not known. Exiting.\n");
}

TEST(ShelxReader, AtomsTakeTheirElementNameAndCoordinatesAsWritten) {
  testsupport::ScratchDir dir("shelx_atoms");
  Outcome out = read(dir,
                     "TITL atoms\nCELL 0.7 5 6 7 90 90 90\nLATT -1\nSFAC C CL\nUNIT 1 1\n"
                     "C12   1   0.25  0.10  10.5  11.0  0.05\n"
                     "Cl1   2  -0.5   0.75  0.125 11.0  0.05 0.06 =\n  0.07 0.01 0.02 0.03\n"
                     "Cabcdefghij 1.0 0.1 0.2 0.3\n"
                     "Q1    1   0.5   0.5   0.5   11.0  0.05 1.23\n"
                     "HKLF 4\nEND\n"
                     "Q2    1   0.1   0.1   0.1   11.0  0.05 1.00\n");
  ASSERT_FALSE(out.stopped) << out.listing;
  ASSERT_EQ(test_run().system.n_inequiv, 3);  // the residual-density peak Q1 is not an atom
  EXPECT_EQ(unit_atom(1).element, 6);
  EXPECT_EQ(unit_atom(1).label, "C_        1____");
  EXPECT_EQ(unit_atom(1).input_label, "C12    ");
  expect_coordinates(unit_atom(1), {0.25, 0.10, 10.5});
  EXPECT_EQ(unit_atom(2).element, 17);
  EXPECT_EQ(unit_atom(2).label, "Cl        2____");
  expect_coordinates(unit_atom(2), {-0.5, 0.75, 0.125});
  EXPECT_EQ(unit_atom(3).input_label, "Cabcdef");  // the first seven characters
  EXPECT_EQ(test_run().atom_indices.elem_pointer(1, 1), 2);
  EXPECT_EQ(test_run().atom_indices.elem_pointer(2, 1), 1);
  EXPECT_EQ(test_run().fdat_store.header(7), 5);
  EXPECT_EQ(test_run().fdat_store.chars(kFdatText, 5), "atoms");

  out = read(dir, "CELL 0.7 5 6 7 90 90 90\nSFAC C H\nC1 3 0.1 0.2 0.3\nEND\n");
  EXPECT_EQ(out.status, 1);
  EXPECT_EQ(out.listing, "\n Error - SFAC number    3 of atom C1      is not between 1 and   2\n\n");
  // A record that is neither an instruction nor a peak and has no number after its name is an
  // atom without an element.
  out = read(dir, "CELL 0.7 5 6 7 90 90 90\nSFAC C H\nRIGA\nEND\n");
  EXPECT_EQ(out.status, 1);
  EXPECT_EQ(out.listing, "\n Error - SFAC number    0 of atom RIGA    is not between 1 and   2\n\n");
  out = read(dir, "CELL 0.7 5 6 7 90 90 90\nSFAC C H\nC1 1 0.1 y 0.3\nEND\n");
  EXPECT_EQ(out.status, 1);
  EXPECT_EQ(out.listing, "\n Error - Invalid format for F variable. Read: y\n In structure.in, line 3: a number here is digits"
                         " with an optional sign and at most one decimal point (no exponent)\n\n");
}

// Residual-density peaks, named Q and digits by the programs that write them, stand among the
// atoms of a solution or after the atoms of a refinement; they are not atoms, and one line of
// the listing says how many were passed over.
TEST(ShelxReader, ResidualDensityPeaksAreNotAtoms) {
  testsupport::ScratchDir dir("shelx_peaks");
  const std::string head = "TITL p\nCELL 0.7 5 6 7 90 90 90\nLATT -1\nSFAC C O\n";
  struct Case {
    const char* name;
    std::string atoms;
    std::vector<std::string> kept;
    std::string listing;
  } cases[] = {
      {"among the atoms", "C1 1 0.1 0.1 0.1\nQ1 1 0.5 0.5 0.5 11.0 0.05 1.23\nO1 2 0.2 0.2 0.2\nQ2 1 0.6 0.6 0.6 11.0 0.05 0.9\n",
       {"C1     ", "O1     "}, "\n     2 residual-density peaks (Q1 to Q2) are not atoms: passed over\n\n"},
      {"after the atoms, before HKLF", "C1 1 0.1 0.1 0.1\nO1 2 0.2 0.2 0.2\nQ1 1 0.5 0.5 0.5\nQ2 1 0.6 0.6 0.6\nQ10 1 0.7 0.7 0.7\n",
       {"C1     ", "O1     "}, "\n     3 residual-density peaks (Q1 to Q10) are not atoms: passed over\n\n"},
      {"lower case", "q7 1 0.5 0.5 0.5\nC1 1 0.1 0.1 0.1\n", {"C1     "},
       "\n     1 residual-density peaks (q7 to q7) are not atoms: passed over\n\n"},
      // Only Q and digits: a name with a letter after the digits is an atom's.
      {"not a peak", "Q1A 1 0.5 0.5 0.5\nC1 1 0.1 0.1 0.1\n", {"Q1A    ", "C1     "}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome out = read(dir, head + c.atoms + "HKLF 4\nEND\n");
    ASSERT_FALSE(out.stopped) << out.listing;
    ASSERT_EQ(test_run().system.n_inequiv, static_cast<int>(c.kept.size()));
    for (int k = 1; k <= test_run().system.n_inequiv; ++k) EXPECT_EQ(unit_atom(k).input_label, c.kept[static_cast<std::size_t>(k - 1)]);
    EXPECT_EQ(out.listing, c.listing);
  }
}

// Every instruction of SHELXL as it stands today, and those of the structure-solution programs
// that write the same files, is an instruction wherever it stands and whatever follows it: none
// of them becomes an atom (each one below, read as an atom, would stop the run or add one).
TEST(ShelxReader, EveryShelxInstructionIsAnInstruction) {
  testsupport::ScratchDir dir("shelx_instructions");
  const char* const records[] = {
      "RIGU 0.004 0.004 C1 O1", "XNPD 0.001", "NEUT", "ABIN 1 2", "ANSC 1 2 3 4 5 6", "ANSR 0.001",
      "BEDE 0.5 0.2 C1", "LONE 1 O1", "TWST 1", "WIGL 0.2 0.02", "PRIG 1", "SIMU 0.04 0.08 1.7",
      "DELU 0.01", "ISOR 0.1 O1", "EADP C1 O1", "EXYZ C1 O1", "SADI 0.02 C1 O1", "DFIX_1 1.5 C1 O1",
      "DANG 2.4 C1 O1", "FLAT C1 O1", "CHIV C1", "BUMP 0.02", "NCSY 1 C1", "SUMP 1 0.01 1 2",
      "SAME C1 O1", "FREE C1 O1", "BIND C1 O1", "CONN 4 C1", "HFIX 43 C1", "AFIX 0", "PART 0",
      "RESI 1 MOL", "MOVE 1 1 1 1", "EQIV $1 -X, -Y, -Z", "FRAG 17 1 1 1 90 90 90", "FEND",
      "MPLA 3 C1 O1", "RTAB D C1 O1", "HTAB", "CONF", "BOND $H", "LIST 4", "ACTA", "SIZE 0.1 0.2 0.3",
      "TEMP -173", "WPDB 2", "FMAP 2", "GRID", "PLAN 20", "L.S. 10", "CGLS 10", "BLOC 1", "DAMP 0.5",
      "STIR 0.1", "WGHT 0.1 0.2", "FVAR 1.0 0.5", "EXTI 0.01", "SWAT 1 2", "BASF 0.3",
      "TWIN -1 0 0 0 -1 0 0 0 -1 2", "MERG 2", "OMIT -3 50", "SHEL 99 0.8", "DISP $C 0.01 0.01",
      "LAUE 1", "MORE 1", "TIME 10", "HOPE 1", "MOLE 1", "SPEC 0.2", "DEFS 0.02", "UNIT 4 8",
      "FIND 10", "MIND -3.5", "NTRY 100", "SEED 1", "PLOP 10 20", "DSUL 2", "PATS 100", "TANG 1",
      "WEED 0.3", "SKIP 2", "FRES 1", "TEST 1", "TREF 500", "PATT", "ESEL 1.2", "EGEN 2",
      "INIT 16", "PSEE 8", "PHAN 10", "PHAS 1 1 1 0", "VECT 1 1 1", "TEXP 10", "SPIN 1",
      "REM anything"};
  for (const char* record : records) {
    SCOPED_TRACE(record);
    Outcome out = read(dir, std::string("TITL i\nCELL 0.7 5 6 7 90 90 90\nLATT -1\nSFAC C O\nC1 1 0.1 0.1 0.1\n") +
                                record + "\nO1 2 0.2 0.2 0.2\nHKLF 4\nEND\n");
    ASSERT_FALSE(out.stopped) << out.listing;
    ASSERT_EQ(test_run().system.n_inequiv, 2);
    EXPECT_EQ(unit_atom(1).input_label, "C1     ");
    EXPECT_EQ(unit_atom(2).input_label, "O1     ");
  }
}

// A tab separates words as a blank does, in instructions and atom records alike.
TEST(ShelxReader, TabsSeparateWords) {
  testsupport::ScratchDir dir("shelx_tabs");
  Outcome out = read(dir, "TITL\ttabs\nCELL\t0.7\t5\t6\t7\t90\t100\t90\nZERR\t2\t0\t0\t0\t0\t0\t0\nLATT\t-1\n"
                          "SYMM\t-X,\t1/2+Y,\t-Z\nSFAC\tC\tO\nRIGU\t0.004\nC1\t1\t0.25\t0.10\t0.5\t11.0\t0.05\n"
                          "O1 \t 2 \t0.125\t0.75\t0.375\nEND\n");
  ASSERT_FALSE(out.stopped) << out.listing;
  EXPECT_EQ(test_run().lattis.cell, (std::array<double, 6>{5, 6, 7, 90, 100, 90}));
  EXPECT_EQ(test_run().fdat_store.cicsd(kFdatZ), 2);
  ASSERT_EQ(test_run().symmi.nsym, 2);
  EXPECT_EQ(table_op(2).t, (std::array<double, 3>{0, 0.5, 0}));
  ASSERT_EQ(test_run().atom_indices_types.nielem, 2);
  ASSERT_EQ(test_run().system.n_inequiv, 2);
  EXPECT_EQ(unit_atom(1).input_label, "C1     ");
  expect_coordinates(unit_atom(1), {0.25, 0.10, 0.5});
  EXPECT_EQ(unit_atom(2).element, 8);
  EXPECT_EQ(unit_atom(2).input_label, "O1     ");
  expect_coordinates(unit_atom(2), {0.125, 0.75, 0.375});
}

TEST(ShelxReader, TitlesAttachedSeparatedEmptyAndCut) {
  testsupport::ScratchDir dir("shelx_title");
  struct Case {
    std::string titl;
    std::string title;
  };
  const Case cases[] = {
      {"TITL sucrose in P21", "sucrose in P21"},
      {"TITL", ""},
      {"TITLabc def", "abc def"},
      {"titl   keeps ! this and = that", "keeps ! this and = that"},
      {"TITL " + std::string(60, 'x') + " " + std::string(20, 'y'), std::string(60, 'x') + " " + std::string(9, 'y')},
  };
  for (const Case& c : cases) {
    Outcome out = read(dir, c.titl + "\nCELL 0.7 5 6 7 90 90 90\nEND\n");
    ASSERT_FALSE(out.stopped) << c.titl << out.listing;
    EXPECT_EQ(test_run().fdat_store.header(7), static_cast<int>(c.title.size())) << c.titl;
    EXPECT_EQ(test_run().fdat_store.chars(kFdatText, static_cast<int>(c.title.size())), c.title) << c.titl;
  }
}

TEST(ShelxReader, ContinuationRecords) {
  testsupport::ScratchDir dir("shelx_continuation");
  // An atom continued over three records; the "=" is no word of it.
  Outcome out = read(dir,
                     "CELL 0.7 5 6 7 90 90 90\nSFAC C\nC1 1 =\n 0.1 0.2=\n  0.3 11.0\nC2 1 0.4 0.5 0.6 11 0.05 =\n"
                     "  0.01 0.02 0.03 0.04 0.05\nEND\n");
  ASSERT_FALSE(out.stopped) << out.listing;
  ASSERT_EQ(test_run().system.n_inequiv, 2);
  expect_coordinates(unit_atom(1), {0.1, 0.2, 0.3});
  expect_coordinates(unit_atom(2), {0.4, 0.5, 0.6});

  out = read(dir, "CELL 0.7 5 6 7 90 90 90\nSFAC C\nC1 1 0.1 0.2 0.3 11 0.05 =\n0.01 0.02\nEND\n");
  EXPECT_EQ(out.status, 1);
  EXPECT_EQ(out.listing, "\n SHELX data file format error\n Continuation lines must begin with space\n\n");

  std::string long_instruction = "SFAC C =\n";
  for (int k = 0; k < 20; ++k) long_instruction += " " + std::string(76, 'H') + " =\n";  // 1600 characters at most
  out = read(dir, "CELL 0.7 5 6 7 90 90 90\n" + long_instruction + " O\nEND\n");
  EXPECT_EQ(out.status, 1);
  EXPECT_EQ(out.listing, "\n Error - SHELX record plus continuation\n records too long\n\n");
}

// Records without words (empty, blanks, a comment alone) between a record ending in "=" and its
// continuation are passed over: the instruction reads as it does without them. The
// continuation still begins with a blank.
TEST(ShelxReader, RecordsWithoutWordsBeforeAContinuationArePassedOver) {
  testsupport::ScratchDir dir("shelx_continuation_blank");
  const std::string plain = "CELL 0.7 5 6 =\n 7 90 100 90\nLATT -1\nSFAC C\nC1 1 0.1 =\n 0.2 0.3\nEND\n";
  struct Case {
    const char* name;
    std::string between;  // the records put after each "=" record
  } cases[] = {
      {"none", ""},
      {"an empty record", "\n"},
      {"blanks and a tab", "   \n\t\n"},
      {"a comment alone", "  ! the rest follows\n"},
      {"several", "\n\n     \n! note\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = plain;
    for (std::size_t at = text.find("=\n"); at != std::string::npos; at = text.find("=\n", at + 2 + c.between.size())) {
      text.insert(at + 2, c.between);
    }
    Outcome out = read(dir, text);
    ASSERT_FALSE(out.stopped) << out.listing;
    EXPECT_EQ(out.listing, "");
    EXPECT_EQ(test_run().lattis.cell, (std::array<double, 6>{5, 6, 7, 90, 100, 90}));
    ASSERT_EQ(test_run().system.n_inequiv, 1);
    expect_coordinates(unit_atom(1), {0.1, 0.2, 0.3});
  }

}

// After records without words, the record that follows a "=" continues the instruction when it
// begins with a blank; one that begins in its first column is the next instruction, and the
// instruction before it ends at the "=".
TEST(ShelxReader, AfterRecordsWithoutWordsARecordInColumnOneIsTheNextInstruction) {
  testsupport::ScratchDir dir("shelx_continuation_or_next");
  struct Case {
    const char* name;
    std::string atoms;  // the atom records between SFAC and END
    std::vector<std::array<double, 3>> coordinates;
  } cases[] = {
      {"a continuation after a blank record", "C1 1 0.1 0.2 =\n\n 0.3\n", {{0.1, 0.2, 0.3}}},
      {"a continuation after a comment", "C1 1 0.1 =\n! later\n   0.2 0.3\nC2 1 0.4 0.5 0.6\n", {{0.1, 0.2, 0.3}, {0.4, 0.5, 0.6}}},
      {"an atom after a blank record", "C1 1 0.1 0.2 0.3 =\n\nC2 1 0.4 0.5 0.6\n", {{0.1, 0.2, 0.3}, {0.4, 0.5, 0.6}}},
      {"an atom after blanks and a comment", "C1 1 0.1 0.2 0.3 11 =\n   \n ! note\nC2 1 0.4 0.5 0.6 =\n\n  11\n",
       {{0.1, 0.2, 0.3}, {0.4, 0.5, 0.6}}},
      {"an atom whose own comment is dropped", "C1 1 0.1 0.2 0.3 =\n\nC2 1 0.4 0.5 0.6 ! = 0.9\n",
       {{0.1, 0.2, 0.3}, {0.4, 0.5, 0.6}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome out = read(dir, "CELL 0.7 5 6 7 90 90 90\nLATT -1\nSFAC C\n" + c.atoms + "END\n");
    ASSERT_FALSE(out.stopped) << out.listing;
    EXPECT_EQ(out.listing, "");
    ASSERT_EQ(test_run().system.n_inequiv, static_cast<int>(c.coordinates.size()));
    for (std::size_t k = 0; k < c.coordinates.size(); ++k) expect_coordinates(unit_atom(static_cast<int>(k) + 1), c.coordinates[k]);
  }

  // A keyword in column one after a blank record acts as that instruction: the cell read after
  // the atom's "=" is the one used.
  Outcome out = read(dir, "CELL 0.7 5 6 7 90 90 90\nSFAC C\nC1 1 0.1 0.2 0.3 =\n\nCELL 0.7 8 9 10 90 90 90\nEND\n");
  ASSERT_FALSE(out.stopped) << out.listing;
  EXPECT_EQ(test_run().lattis.cell, (std::array<double, 6>{8, 9, 10, 90, 90, 90}));
  ASSERT_EQ(test_run().system.n_inequiv, 1);
  expect_coordinates(unit_atom(1), {0.1, 0.2, 0.3});
}

TEST(ShelxReader, CommentsBlankRecordsAndKeywordsInAnyCase) {
  testsupport::ScratchDir dir("shelx_comments");
  Outcome out = read(dir,
                     "! a comment record\n"
                     "titl lower case\n"
                     "cell 0.7 5 6 7 90 100 90   ! the cell\n"
                     "   \n"
                     "                                    ! an indented comment\n"
                     "zerr 4 0.001 0.001 0.001 0 0.01 0\n"
                     "latt -1\n"
                     "symm -x, 1/2+y, -z  ! the screw axis\n"
                     "sfac c h\n"
                     "fmap 2 53\nacta\nmore -3\nl.s. 4\nPlan 20\nrem anything\n"
                     "c1 1 0.1 0.2 0.3 11.0 0.05 ! continued? = no\n"
                     "h1 2 0.4 0.5 0.6 11.0 =  ! continued, yes\n"
                     "  -1.2\n"
                     "end\n");
  ASSERT_FALSE(out.stopped) << out.listing;
  EXPECT_EQ(test_run().lattis.cell, (std::array<double, 6>{5, 6, 7, 90, 100, 90}));  // whole numbers are exact
  EXPECT_EQ(test_run().fdat_store.cicsd(kFdatZ), 4);
  EXPECT_EQ(test_run().system.nsymmet, 4);
  EXPECT_EQ(test_run().fdat_store.header(19), 2);
  ASSERT_EQ(test_run().symmi.nsym, 2);
  EXPECT_EQ(table_op(2).t, (std::array<double, 3>{0, 0.5, 0}));
  ASSERT_EQ(test_run().system.n_inequiv, 2);
  EXPECT_EQ(unit_atom(1).input_label, "c1     ");
  EXPECT_EQ(unit_atom(2).element, 1);
  expect_coordinates(unit_atom(2), {0.4, 0.5, 0.6});
  EXPECT_EQ(out.listing, "");
}

TEST(ShelxReader, IncludeFilesNestAndResumeTheFileThatIncludedThem) {
  testsupport::ScratchDir dir("shelx_include");
  const std::vector<std::pair<std::string, std::string>> files = {
      {"outer.inc", "C2 1 0.2 0.2 0.2\n+inner.inc\nC4 1 0.4 0.4 0.4\n"},  // ends without END
      {"inner.inc", "C3 1 0.3 0.3 0.3\nEND\nC9 1 0.9 0.9 0.9\n"},          // END returns
  };
  Outcome out = read(dir, "CELL 0.7 5 6 7 90 90 90\nLATT -1\nSFAC C\nC1 1 0.1 0.1 0.1\n+outer.inc\nC5 1 0.5 0.5 0.5\nEND\n",
                     files);
  ASSERT_FALSE(out.stopped) << out.listing;
  ASSERT_EQ(test_run().system.n_inequiv, 5);
  for (int k = 1; k <= 5; ++k) EXPECT_DOUBLE_EQ(unit_atom(k).fractional[0], 0.1 * k) << k;

  out = read(dir, "CELL 0.7 5 6 7 90 90 90\n+missing.inc\nEND\n");
  EXPECT_EQ(out.status, 1);
  EXPECT_EQ(out.listing, "\n  Error opening file \nmissing.inc" + std::string(69, ' ') + "\n");
}

// A file that includes itself, directly or through other files, is refused at its first
// repetition, by its identity (the same file under another name counts), naming the file and the
// chain of includes; before anything is read a second time.
TEST(ShelxReader, IncludeCyclesAreRefusedAtOnceNamingTheFile) {
  testsupport::ScratchDir dir("shelx_include_cycle");
  const std::string head = "TITL t\nCELL 0.7 5 6 7 90 90 90\nLATT -1\nSFAC C\nC1 1 0.1 0.1 0.1\n";
  struct Case {
    const char* name;
    std::string structure;
    std::vector<std::pair<std::string, std::string>> files;
    std::string listing;
  };
  const std::vector<Case> cases = {
      {"itself", head + "+structure.in\nC2 1 0.2 0.2 0.2\nEND\n", {},
       "\n Error - SHELX include cycle: structure.in is already being read\n includes: structure.in -> structure.in\n\n"},
      {"another name", head + "+./structure.in\nEND\n", {},
       "\n Error - SHELX include cycle: ./structure.in is already being read\n"
       " includes: structure.in -> ./structure.in\n\n"},
      {"two files", head + "+a.inc\nEND\n", {{"a.inc", "C2 1 0.2 0.2 0.2\n+structure.in\n"}},
       "\n Error - SHELX include cycle: structure.in is already being read\n"
       " includes: structure.in -> a.inc -> structure.in\n\n"},
      {"inner loop", head + "+a.inc\nEND\n",
       {{"a.inc", "+b.inc\n"}, {"b.inc", "+c.inc\n"}, {"c.inc", "C3 1 0.3 0.3 0.3\n+b.inc\n"}},
       "\n Error - SHELX include cycle: b.inc is already being read\n"
       " includes: structure.in -> a.inc -> b.inc -> c.inc -> b.inc\n\n"},
  };
  for (const Case& c : cases) {
    Outcome out = read(dir, c.structure, c.files);
    EXPECT_EQ(out.status, 1) << c.name;
    EXPECT_EQ(out.listing, c.listing) << c.name;
  }
  // One file included twice, one after the other, is no cycle: it is read twice.
  Outcome out = read(dir, "CELL 0.7 5 6 7 90 90 90\nLATT -1\n+a.inc\n+a.inc\nEND\n", {{"a.inc", "SYMM -X, -Y, Z\nEND\n"}});
  ASSERT_FALSE(out.stopped) << out.listing;
  EXPECT_EQ(test_run().symmi.nsym, 3);
}

// An include file that exists but cannot be opened for reading (here: no file handle left) stops
// the run naming it; it is not read as an empty file with its atoms lost.
TEST(ShelxReader, AnIncludeFileThatCannotBeReadStopsTheRun) {
  testsupport::ScratchDir dir("shelx_include_unreadable");
  std::vector<std::pair<std::string, std::string>> files;
  constexpr int kChain = 40;
  for (int k = 1; k <= kChain; ++k) {
    files.emplace_back("f" + std::to_string(k) + ".inc",
                       "C" + std::to_string(k) + " 1 0.1 0.1 0.1\n" + (k < kChain ? "+f" + std::to_string(k + 1) + ".inc\n" : ""));
  }
  const std::string text = "CELL 0.7 5 6 7 90 90 90\nLATT -1\nSFAC C\n+f1.inc\nEND\n";
  Outcome out = read(dir, text, files);
  ASSERT_FALSE(out.stopped) << out.listing;
  ASSERT_EQ(test_run().system.n_inequiv, kChain);

  // Room for the files the reading needs before the chain, and a few of its links.
  int open = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) open += e.is_symlink() ? 1 : 0;
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  low.rlim_cur = static_cast<rlim_t>(open + 12);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  out = read(dir, text, files);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_EQ(out.status, 1) << out.listing;
  // The message reaches the screen; the listing file itself may find no file handle left.
  EXPECT_NE(out.prompt.find("  Error opening file \nf"), std::string::npos) << out.prompt;
}

TEST(ShelxReader, DisorderedAtomsStopTheRunNamingThem) {
  testsupport::ScratchDir dir("shelx_disorder");
  std::string text = "CELL 0.7 5 6 7 90 90 90\nLATT -1\nSFAC C\nC0 1 0.1 0.1 0.1\nPART 1\n";
  for (int k = 1; k <= 9; ++k) text += "C" + std::to_string(k) + "a 1 0.1 0.2 0.3 21.0\n";
  text += "PART 0\nC10 1 0.5 0.5 0.5\nPART -1\nC11 1 0 0 0\nPART\nC12 1 0 0 0.5\nEND\n";
  Outcome out = read(dir, text);
  EXPECT_EQ(out.status, 1);
  EXPECT_EQ(out.listing,
            "\n Error - disordered atoms (PART not 0):\n"
            " C1a     C2a     C3a     C4a     C5a     C6a     C7a     C8a    \n"
            " C9a     C11    \n"
            " Keep one component of the disorder and run again\n\n");
}

TEST(ShelxReader, TwoAtomsOfOneNameStop) {
  testsupport::ScratchDir dir("shelx_names");
  Outcome out = read(dir, "CELL 0.7 5 6 7 90 90 90\nSFAC C\nC1 1 0 0 0\nC2 1 0 0 0.5\nC1 1 0.5 0 0\nEND\n");
  EXPECT_EQ(out.status, 1);
  EXPECT_EQ(out.listing, "\n No LATT instruction: LATT 1 (centrosymmetric, lattice P) is used\n\n"
                         "\n Error - two atoms of the structure file are named C1     \n\n");
}

// The cell of a SHELX file: a file without CELL, an edge that is no length and angles that span
// no volume are refused naming the CELL line (the frame would otherwise fail on a singular
// matrix, or write asterisks into fort.20); a number in another spelling is named as written.
TEST(ShelxReader, CellsThatAreNoCellAreRefusedNamingTheCellLine) {
  testsupport::ScratchDir dir("shelx_cells");
  const std::string atoms = "LATT -1\nSFAC C\nC1 1 0.1 0.2 0.3\nEND\n";
  const std::string advice = " Give the cell constants a b c alpha beta gamma (Angstrom, degrees) of the structure.\n\n";
  const std::string angles = " make no cell: each lies between 0 and 180 degrees and is less than the sum of the other two,\n"
                             " and the three sum to less than 360.\n" + advice;
  struct Case {
    const char* name;
    std::string text;
    std::string said;  // the listing; empty: read
  };
  const std::vector<Case> cases = {
      {"no CELL", "TITL t\n" + atoms,
       "\n Error - the SHELX file structure.in has no CELL instruction.\n"
       " Give the cell: CELL wavelength a b c alpha beta gamma (Angstrom, degrees).\n\n"},
      {"a = 0", "TITL t\nCELL 0.7 0 6 7 90 90 90\n" + atoms,
       "\n Error - structure.in, line 2 (CELL): the cell edge a is 0.0000 Angstrom; a cell edge is a positive length.\n" +
           advice},
      {"a negative edge", "TITL t\nCELL 0.7 5 6 -7.5 90 90 90\n" + atoms,
       "\n Error - structure.in, line 2 (CELL): the cell edge c is -7.5000 Angstrom; a cell edge is a positive length.\n" +
           advice},
      {"the edges missing", "TITL t\n\nCELL 0.7\n" + atoms,
       "\n Error - structure.in, line 3 (CELL): the cell edge a is 0.0000 Angstrom; a cell edge is a positive length.\n" +
           advice},
      {"a flat cell: alpha + beta = gamma", "CELL 0.7 5 6 7 30 30 60\n" + atoms,
       "\n Error - structure.in, line 1 (CELL): the cell angles alpha, beta, gamma = 30.0000 30.0000 60.0000 degrees\n" +
           angles},
      {"an angle of 180 degrees", "CELL 0.7 5 6 7 90 90 180\n" + atoms,
       "\n Error - structure.in, line 1 (CELL): the cell angles alpha, beta, gamma = 90.0000 90.0000 180.0000 degrees\n" +
           angles},
      {"the angles sum to more than 360", "CELL 0.7 5 6 7 120 130 140\n" + atoms,
       "\n Error - structure.in, line 1 (CELL): the cell angles alpha, beta, gamma = 120.0000 130.0000 140.0000 degrees\n" +
           angles},
      {"the last CELL counts", "CELL 0.7 5 6 7 90 90 0\nCELL 0.7 5 6 7 90 90 90\n" + atoms, ""},
      {"a steep but real cell", "CELL 0.7 5 6 7 100 110 140\n" + atoms, ""},
      {"1e30 for an edge", "TITL t\nCELL 0.7 1e30 6 7 90 90 90\n" + atoms,
       "\n Error - Invalid format for F variable. Read: 1e30\n In structure.in, line 2: a number here is digits with an"
       " optional sign and at most one decimal point (no exponent)\n\n"},
      {"NaN for an angle", "TITL t\nCELL 0.7 5 6 7 NaN 90 90\n" + atoms,
       "\n Error - Invalid format for F variable. Read: NaN\n In structure.in, line 2: a number here is digits with an"
       " optional sign and at most one decimal point (no exponent)\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome out = read(dir, c.text);
    if (c.said.empty()) {
      EXPECT_FALSE(out.stopped) << out.listing;
      continue;
    }
    EXPECT_EQ(out.status, 1);
    EXPECT_EQ(out.listing, c.said);
  }
}

// SYMM instructions that are no space group on the lattice LATT gives: an operator with a
// translation the lattice does not have (X+1/3: its powers never close), a centring written as a
// SYMM on a primitive lattice, a rotation that is none. Each is refused, naming the SYMM lines
// that make it; generators alone, a repeated operator and a centring translation LATT already
// gives are read.
TEST(ShelxReader, SymmetryOperatorsThatAreNoGroupAreRefusedNamingTheirLines) {
  testsupport::ScratchDir dir("shelx_groups");
  const std::string head = "TITL t\nCELL 0.7 5 6 7 90 100 90\n";
  const std::string atoms = "SFAC C\nC1 1 0.1 0.2 0.3\nEND\n";
  const std::string advice = " Check these SYMM instructions against the space group (a centring translation is given by"
                             " LATT, not by SYMM).\n\n";
  auto no_group = [&](const std::string& why, const std::string& lines) {
    return "\n Error - the symmetry operators of structure.in do not form a space group:\n" + why + " SYMM: " + lines + "\n" +
           advice;
  };
  auto differ = [](const std::string& shift) {
    return " two operators have the same rotation and translations that differ by (" + shift +
           "),\n which is no translation of the lattice.\n";
  };
  struct Case {
    const char* name;
    std::string text;
    std::string said;  // the end of the listing; empty: read, with `nsym` operators
    int nsym;
  };
  const std::vector<Case> cases = {
      {"a third of a cell along a", head + "LATT -1\nSYMM X+1/3, Y, Z\n" + atoms,
       no_group(differ("0.3333, 0.0000, 0.0000"), "structure.in, line 4"), 0},
      {"the bad one of two", head + "LATT -1\nSYMM -X, Y, -Z\nSYMM X, Y+1/4, Z\n" + atoms,
       no_group(differ("0.0000, 0.2500, 0.0000"), "structure.in, line 5"), 0},
      {"a screw axis whose square is no lattice translation", head + "LATT 1\nSYMM -X, Y+1/3, -Z\n" + atoms,
       no_group(differ("0.0000, 0.6667, 0.0000"), "structure.in, line 4"), 0},
      {"C centring as a SYMM on a primitive lattice", head + "LATT 1\nSYMM -X, Y, 1/2-Z\nSYMM X+1/2, Y+1/2, Z\n" + atoms,
       no_group(differ("0.5000, 0.5000, 0.0000"), "structure.in, line 5"), 0},
      {"two operators that contradict each other only together",
       head + "LATT -1\nSYMM -X, Y+1/2, -Z\nSYMM -X, Y, -Z\n" + atoms,
       no_group(differ("0.0000, 0.5000, 0.0000"), "structure.in, line 4; structure.in, line 5"), 0},
      {"a shear", head + "LATT -1\nSYMM X+Y, Y, Z\n" + atoms,
       no_group(" their products make more than 48 operators, more than any point group holds.\n", "structure.in, line 4"), 0},
      {"no rotation", head + "LATT -1\nSYMM X, X, Z\n" + atoms,
       no_group(" an operator whose rotation has the determinant 0 is no rotation of the lattice.\n", "structure.in, line 4"), 0},
      {"P2(1)/c by its generator", head + "LATT 1\nSYMM -X, Y+1/2, -Z+1/2\n" + atoms, "", 3},
      {"C2/c with its centring given by LATT and again by a SYMM",
       head + "LATT 7\nSYMM -X, Y, 1/2-Z\nSYMM X+1/2, Y+1/2, Z\n" + atoms, "", 4},
      {"an operator repeated", head + "LATT -1\nSYMM -X, Y+1/2, -Z\nSYMM -X, Y+1/2, -Z\n" + atoms, "", 3},
      {"translations written as decimals", head + "LATT 1\nSYMM -X, Y+0.5, -Z+0.50\n" + atoms, "", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome out = read(dir, c.text);
    if (c.said.empty()) {
      ASSERT_FALSE(out.stopped) << out.listing;
      EXPECT_EQ(test_run().symmi.nsym, c.nsym);
      continue;
    }
    EXPECT_EQ(out.status, 1);
    ASSERT_GE(out.listing.size(), c.said.size()) << out.listing;
    EXPECT_EQ(out.listing.substr(out.listing.size() - c.said.size()), c.said);
  }
}

TEST(ShelxReader, OperatorsAndAtomsBeyondTheTablesAreRefused) {
  testsupport::ScratchDir dir("shelx_refusals");
  // The 47 operators of m-3m other than the identity: every signed permutation of X, Y, Z.
  std::string symm;
  const char* const axes[6][3] = {{"X", "Y", "Z"}, {"X", "Z", "Y"}, {"Y", "X", "Z"},
                                  {"Y", "Z", "X"}, {"Z", "X", "Y"}, {"Z", "Y", "X"}};
  for (const auto& p : axes) {
    for (int signs = 0; signs < 8; ++signs) {
      if (p[0][0] == 'X' && p[1][0] == 'Y' && signs == 0) continue;  // the identity
      std::string op = "SYMM ";
      for (int i = 0; i < 3; ++i) op += std::string(i > 0 ? ", " : "") + ((signs >> i) & 1 ? "-" : "") + p[i];
      symm += op + "\n";
    }
  }
  // 47 SYMM and the identity fill the table; the inversion of a centrosymmetric lattice does not fit.
  Outcome out = read(dir, "CELL 0.7 5 6 7 90 90 90\nLATT -1\n" + symm + "END\n");
  ASSERT_FALSE(out.stopped) << out.listing;
  EXPECT_EQ(test_run().symmi.nsym, 48);
  const std::string refusal = "\n Error - the SHELX file holds more symmetry operators than VESTROMAL takes (   48)\n\n";
  out = read(dir, "CELL 0.7 5 6 7 90 90 90\nLATT 1\n" + symm + "END\n");
  EXPECT_EQ(out.status, 1);
  EXPECT_EQ(out.listing, refusal);
  out = read(dir, "CELL 0.7 5 6 7 90 90 90\nLATT -1\n" + symm + "SYMM -X, -Y, -Z\nEND\n");
  EXPECT_EQ(out.status, 1);
  EXPECT_EQ(out.listing, refusal);

  std::string atoms = "CELL 0.7 5 6 7 90 90 90\nLATT -1\nSFAC C\n";
  for (int k = 1; k <= 2501; ++k) atoms += "C" + std::to_string(k) + " 1 0.1 0.2 0.3\n";
  out = read(dir, atoms + "END\n");
  EXPECT_EQ(out.status, 1);
  EXPECT_EQ(out.listing, "\n Error - the SHELX file holds more atoms than VESTROMAL takes ( 2500)\n\n");
}

TEST(ShelxReader, PublishedFilesAsTheyAre) {
  testsupport::ScratchDir dir("shelx_published");
  Outcome out = read(dir, data_file("sucrose_p1.res"));
  ASSERT_FALSE(out.stopped) << out.listing;
  EXPECT_EQ(test_run().system.n_inequiv, 90);
  EXPECT_EQ(test_run().symmi.nsym, 1);
  EXPECT_EQ(test_run().fdat_store.labcsd[0], 'P');
  EXPECT_EQ(test_run().fdat_store.chars(kFdatText, test_run().fdat_store.header(7)), "sucrose in P21");
  const std::array<double, 6> cell{7.783, 8.7364, 10.9002, 90, 102.984, 90};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(test_run().lattis.cell[i], cell[i]);
  EXPECT_EQ(unit_atom(1).input_label, "O1a    ");
  expect_coordinates(unit_atom(1), {-0.70791, -0.50611, -0.16290});
  EXPECT_EQ(out.listing, "");

  // Lines end in CR LF; no LATT, so P-1.
  out = read(dir, data_file("sigi.ins"));
  ASSERT_FALSE(out.stopped) << out.listing;
  EXPECT_EQ(test_run().system.n_inequiv, 11);
  EXPECT_EQ(test_run().symmi.nsym, 2);
  EXPECT_EQ(test_run().fdat_store.cicsd(kFdatZ), 2);
  EXPECT_EQ(unit_atom(11).input_label, "C11    ");
  expect_coordinates(unit_atom(11), {-0.26553, 0.36133, 0.63125});
  EXPECT_EQ(out.listing, "\n No LATT instruction: LATT 1 (centrosymmetric, lattice P) is used\n\n");

  // Element names in capitals.
  out = read(dir, data_file("ags4.res"));
  ASSERT_FALSE(out.stopped) << out.listing;
  EXPECT_EQ(test_run().system.n_inequiv, 8);
  EXPECT_EQ(test_run().symmi.nsym, 4);
  ASSERT_EQ(test_run().atom_indices_types.nielem, 6);
  const int elements[] = {6, 47, 33, 9, 7, 16};
  for (int e = 1; e <= 6; ++e) EXPECT_EQ(test_run().atom_indices_types.elem_cell(e), elements[e - 1]);
  EXPECT_EQ(unit_atom(1).element, 47);
  EXPECT_EQ(unit_atom(1).label.substr(0, 2), "Ag");
  EXPECT_EQ(unit_atom(2).element, 33);

  out = read(dir, data_file("thpp.ins"));
  EXPECT_EQ(out.status, 1);
  EXPECT_EQ(out.listing,
            "\n Error - disordered atoms (PART not 0):\n C7a     C7b    \n"
            " Keep one component of the disorder and run again\n\n");
}

TEST(ShelxReader, OneStructureAsFdatAndAsShelxReadsAlike) {
  testsupport::ScratchDir dir("shelx_and_fdat");
  Outcome out = read(dir, data_file("co.res"));
  ASSERT_FALSE(out.stopped) << out.listing;
  const std::array<double, 6> cell = test_run().lattis.cell;
  const std::vector<FracOp> ops = table_ops();
  const std::vector<Atom> atoms = {unit_atom(1), unit_atom(2)};
  const char letter = test_run().fdat_store.labcsd[0];
  ASSERT_EQ(test_run().system.n_inequiv, 2);

  reset_structure_blocks();
  out = run_stage(dir, data_file("co.fdat"), [] { getcsd(test_run()); });
  ASSERT_FALSE(out.stopped) << out.listing;
  for (std::size_t i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(test_run().lattis.cell[i], cell[i]);
  EXPECT_EQ(test_run().fdat_store.labcsd[0], letter);
  EXPECT_EQ(test_run().symmi.nsym, 12);
  EXPECT_TRUE(same_operator_sets(table_ops(), ops));
  ASSERT_EQ(test_run().system.n_inequiv, 2);
  for (int k = 1; k <= 2; ++k) {
    EXPECT_EQ(unit_atom(k).element, atoms[static_cast<std::size_t>(k - 1)].element);
    EXPECT_EQ(unit_atom(k).label, atoms[static_cast<std::size_t>(k - 1)].label);
    EXPECT_EQ(unit_atom(k).input_label, atoms[static_cast<std::size_t>(k - 1)].input_label);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_DOUBLE_EQ(unit_atom(k).fractional[i], atoms[static_cast<std::size_t>(k - 1)].fractional[i]);
    }
  }
}

}  // namespace
