// The FDAT reader: both coordinate forms, every record kind kept in the record store, the
// operator classification with centring translations and the doubling of a centrosymmetric
// list, each centring letter with its warnings and errors, the echo file, the atom count check
// and the refusals of counts the store cannot hold. FDAT files are written here by the test
// writer of the record layout, which shares no code with the reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "kalmort/interface_file_fixture.hpp"
#include "structure/fdat_reader.hpp"
#include "structure_input_fixture.hpp"
#include "support/vestromal_test_run.hpp"

namespace {

using namespace stest;
using Op12 = std::array<int, 12>;

// An operator as the file lists it: rotation rows (-1, 0, 1) and translation in twelfths.
Op12 op12(std::array<std::array<int, 3>, 3> r, std::array<int, 3> t = {}) {
  // Each row takes four integers: the three rotation entries shifted by one (-1, 0, 1 become 0, 1,
  // 2), then the translation. For example, kTwoFoldY with {0, 6, 6} gives 0 1 1 0, 1 2 1 6, 1 1 0
  // 6.
  Op12 o{};
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t j = 0; j < 3; ++j) o[4 * i + j] = r[i][j] + 1;
    o[4 * i + 3] = t[i];
  }
  return o;
}
// Rotation matrices in rows, used with op12 to build the operator lists of the tests.
const std::array<std::array<int, 3>, 3> kIdentity{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
const std::array<std::array<int, 3>, 3> kTwoFoldZ{{{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}};
const std::array<std::array<int, 3>, 3> kTwoFoldY{{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}};
const std::array<std::array<int, 3>, 3> kTwoFoldX{{{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}};
const std::array<std::array<int, 3>, 3> kInversion{{{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}}};

// A small structure: cell 10, 12, 15 Å with right angles, P1, two atoms in the 1e-5 form.
ifixture::FdatEntry base_entry() {
  // The cell integers with 4 and 3 decimals read as 10.0000, 12.0000, 15.0000 and 90.000. Header
  // words 16, 18 and 19 flag the cell record, the coordinate form and the symmetry records.
  ifixture::FdatEntry f;
  f.refcode = "TESTCODE";
  f.space_group = "P1      ";
  f.cell = {100000, 120000, 150000, 90000, 90000, 90000};
  f.decimals = {4, 4, 4, 3, 3, 3};
  f.z = 2;
  f.text = "a test structure";
  f.operators = {op12(kIdentity)};
  f.elements = {{"C ", 1}, {"O ", 1}};
  f.atoms = {{"C1   ", 10000, 20000, 30000}, {"O1   ", -5000, 45000, 99999}};
  f.connectivity = {1, 1};
  f.header[16] = 1;
  f.header[18] = 2;
  f.header[19] = 2;
  // count() fills the header's counts from the entry's lists, so a header word set after it
  // overrides the counted value.
  f.count();
  return f;
}

// The structure blocks are reset before getcsd runs, so each read starts with an empty record
// store and atom list.
Outcome read(const testsupport::ScratchDir& dir, const std::string& text) {
  reset_structure_blocks();
  return run_stage(dir, text, [] { getcsd(test_run()); });
}
// Writes the entry with the fixture's record writer and reads the resulting text.
Outcome read(const testsupport::ScratchDir& dir, const ifixture::FdatEntry& f) { return read(dir, ifixture::fdat_records(f)); }

TEST(FdatReader, BothCoordinateFormsGiveTheSameAsymmetricUnit) {
  testsupport::ScratchDir dir("fdat_forms");
  ifixture::FdatEntry five = base_entry();
  ifixture::FdatEntry four = base_entry();
  four.header[18] = 1;  // four atoms per record, coordinates in 1e-4
  four.atoms = {{"C1   ", 1000, 2000, 3000}, {"O1   ", -500, 4500, 9999}};
  for (const auto* f : {&five, &four}) {
    Outcome out = read(dir, *f);
    ASSERT_FALSE(out.stopped) << out.listing;
    ASSERT_EQ(test_run().system.n_inequiv, 2);
    // Both entries give the same fractions: 10000 / 1e5 and 1000 / 1e4 are both 0.1.
    const double scale = f == &five ? 1e5 : 1e4;
    EXPECT_EQ(unit_atom(1).element, 6);
    EXPECT_EQ(unit_atom(2).element, 8);
    // The unit label is built from the element symbol and the atom's place in the unit. The input
    // label keeps the file's name padded to seven characters.
    EXPECT_EQ(unit_atom(1).label, "C_        1____");
    EXPECT_EQ(unit_atom(2).label, "O_        2____");
    EXPECT_EQ(unit_atom(1).input_label, "C1     ");
    EXPECT_EQ(unit_atom(2).fractional[0], f->atoms[1].x / scale);
    EXPECT_EQ(unit_atom(2).fractional[1], f->atoms[1].y / scale);
    EXPECT_EQ(unit_atom(2).fractional[2], f->atoms[1].z / scale);
    // 30000 / 1e5 and 3000 / 1e4 both give 0.3; DOUBLE_EQ allows for the rounding of the two
    // divisions.
    EXPECT_DOUBLE_EQ(unit_atom(1).fractional[2], 0.3);
  }
}

TEST(FdatReader, EveryRecordKindIsKeptInTheStore) {
  testsupport::ScratchDir dir("fdat_records");
  ifixture::FdatEntry f = base_entry();
  // With decimals 4, 4, 4, 4, 3, 4 these read as 12.3456, 9.8765, 15.0000, 90.1234, 105.432 and
  // 90.0000, as checked below.
  f.cell = {123456, 98765, 150000, 901234, 105432, 900000};
  f.decimals = {4, 4, 4, 4, 3, 4};
  f.space_group = "P2(1)/c ";
  f.z = 4;
  f.deviations = {1, 2, 3, 4, 5, 6};
  f.text = std::string(60, 'a') + std::string(40, 'b');  // two text records, two parts
  f.operators = {op12(kIdentity), op12(kTwoFoldY, {0, 6, 6})};
  f.elements.clear();
  for (int i = 0; i < 17; ++i) f.elements.push_back({i % 2 ? "H " : "C ", i + 1});  // two element records
  f.atoms = {{"C1   ", 1, 2, 3}, {"H1   ", 4, 5, 6}};
  for (int k = 0; k < 9; ++k) f.distances.push_back({1, 2, 100 + k});  // two distance records
  f.connectivity.assign(41, 3);                                      // two connectivity records
  f.count();
  // These header words are set after count(), so the stored values must come from the header as
  // written, not from the counted lists; words 6 and 7 split the 100 text characters 60 and 40.
  f.header[6] = 60;
  f.header[7] = 40;
  f.header[5] = 17;
  f.header[28] = 42;
  Outcome out = read(dir, f);
  ASSERT_FALSE(out.stopped) << out.listing << out.prompt;

  const FdatStore& s = test_run().fdat_store;
  // Seventeen characters: a '#', the eight-character refcode and the eight-character space group.
  EXPECT_EQ(s.chars(1, 17), "#TESTCODEP2(1)/c ");
  EXPECT_EQ(s.labcsd, "P2(1)/c ");
  EXPECT_EQ(s.chars(kFdatText, 100), f.text);
  // All 28 header words, including the overridden 5, 6, 7 and 28, are kept as written.
  for (int k = 1; k <= 28; ++k) EXPECT_EQ(s.cicsd(k), f.header[static_cast<std::size_t>(k)]) << k;
  // Cell integers kept as a, alpha, b, beta, c, gamma.
  const std::array<int, 6> kept{123456, 901234, 98765, 105432, 150000, 900000};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(s.cicsd(kFdatCell + k), kept[static_cast<std::size_t>(k)]);
  // Words 41 to 46 hold the six cell deviations.
  for (int k = 41; k <= 46; ++k) EXPECT_EQ(s.cicsd(k), k - 40);
  EXPECT_EQ(s.cicsd(kFdatZ), 4);
  // nsymmet is 4 here, although the listing counts two operators.
  EXPECT_EQ(test_run().system.nsymmet, 4);
  EXPECT_DOUBLE_EQ(test_run().lattis.cell[0], 12.3456);
  EXPECT_DOUBLE_EQ(test_run().lattis.cell[1], 9.8765);
  EXPECT_DOUBLE_EQ(test_run().lattis.cell[2], 15.0);
  EXPECT_DOUBLE_EQ(test_run().lattis.cell[3], 90.1234);
  EXPECT_DOUBLE_EQ(test_run().lattis.cell[4], 105.432);
  EXPECT_DOUBLE_EQ(test_run().lattis.cell[5], 90.0);
  // The second operator's codes follow the first's 12, unchanged, still in the +1 form.
  for (int k = 0; k < 12; ++k) EXPECT_EQ(s.cicsd(kFdatOperatorCodes + 12 + k), f.operators[1][static_cast<std::size_t>(k)]);
  for (int i = 0; i < 17; ++i) {
    EXPECT_EQ(s.chars(kFdatSymbols + 2 * i, 2), i % 2 ? "H " : "C ");
    EXPECT_EQ(s.cicsd(kFdatElementCounts + i), i + 1);
  }
  EXPECT_EQ(s.chars(kFdatLabels, 10), "C1   H1   ");
  // Word 5 of the coordinates is the second atom's z: 3 words per atom, counted from 0.
  EXPECT_EQ(s.cicsd(kFdatCoordinates + 5), 6);
  for (int k = 0; k < 9; ++k) {
    EXPECT_EQ(s.cicsd(kFdatDistanceFirst + k), 1);
    EXPECT_EQ(s.cicsd(kFdatDistanceSecond + k), 2);
    EXPECT_EQ(s.cicsd(kFdatDistanceValue + k), 100 + k);
  }
  for (int k = 0; k < 41; ++k) EXPECT_EQ(s.cicsd(kFdatConnectivityValues + k), 3);
  // The listing carries only the two operator counts, and nothing goes to the prompt.
  EXPECT_EQ(out.listing, "nopr=       2\nNo of Symmetry operations:        2\n");
  EXPECT_EQ(out.prompt, "");
}

// 99, 100 and 101 atoms: at exactly 100 the file has no connectivity record.
TEST(FdatReader, ConnectivityRecordsFollowTheAtomCount) {
  testsupport::ScratchDir dir("fdat_connectivity");
  for (int n : {99, 100, 101}) {
    ifixture::FdatEntry f = base_entry();
    f.atoms.clear();
    for (int i = 1; i <= n; ++i) {
      std::string label = "C" + std::to_string(i);
      label.resize(5, ' ');
      f.atoms.push_back({label, i, 2 * i, 3 * i});
    }
    f.connectivity.assign(static_cast<std::size_t>(n), 7);
    f.elements = {{"C ", n}};
    f.count();
    // One more record after the file's end must not be asked for: at exactly 100 atoms the layout
    // has no connectivity record.
    Outcome out = read(dir, f);
    ASSERT_FALSE(out.stopped) << n << out.listing << out.prompt;
    EXPECT_EQ(test_run().system.n_inequiv, n);
    // At 100 atoms the last connectivity word stays 0 because nothing was read into it.
    EXPECT_EQ(test_run().fdat_store.cicsd(kFdatConnectivityValues + n - 1), n == 100 ? 0 : 7) << n;
    // Coordinates are 3i in the 1e-5 form; for example, atom 101 has z = 303 / 1e5.
    EXPECT_EQ(unit_atom(n).fractional[2], 3 * n / 1e5);
  }
}

TEST(FdatReader, BodyCentredListOfEightOperatorsKeepsTheIdentityAndTheShiftedOnes) {
  testsupport::ScratchDir dir("fdat_i222");
  ifixture::FdatEntry f = base_entry();
  f.space_group = "I222    ";
  f.operators.clear();
  // Eight operators: the four rotations with no translation, then again with the body-centring
  // shift of 6 twelfths on each axis.
  for (const std::array<int, 3>& t : {std::array<int, 3>{0, 0, 0}, std::array<int, 3>{6, 6, 6}}) {
    for (const auto& r : {kIdentity, kTwoFoldZ, kTwoFoldY, kTwoFoldX}) f.operators.push_back(op12(r, t));
  }
  f.count();
  Outcome out = read(dir, f);
  ASSERT_FALSE(out.stopped) << out.listing;
  // Two lattice points divide the eight listed operators into four kept ones.
  EXPECT_EQ(test_run().system.ncentering, 2);
  EXPECT_EQ(test_run().clatt.points, 2);
  ASSERT_EQ(test_run().symmi.nsym, 4);
  const std::vector<FracOp> expected = {
      {{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, {0, 0, 0}},
      {{{{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}}, {0.5, 0.5, 0.5}},
      {{{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}}, {0.5, 0.5, 0.5}},
      {{{{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}}, {0.5, 0.5, 0.5}},
  };
  for (int k = 1; k <= 4; ++k) {
    const FracOp o = table_op(k);
    EXPECT_EQ(o.r, expected[static_cast<std::size_t>(k - 1)].r) << k;
    EXPECT_EQ(o.t, expected[static_cast<std::size_t>(k - 1)].t) << k;  // a translation of 6 twelfths is 0.5 exactly
    // Element (4, 4) of each kept operator's 4 × 4 form is 1.
    EXPECT_EQ(test_run().symmf.sym_op(4, 4, k), 1.0);
  }
  // The body-centred lattice with right angles: the three symmetric body diagonals.
  const double columns[3][3] = {{-3, 3, 3}, {3, -3, 3}, {3, 3, -3}};
  for (int j = 1; j <= 3; ++j) {
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(test_run().clatt.matrices(i, j, 5), columns[j - 1][i - 1]);
  }
  EXPECT_EQ(test_run().clatt.flags(1), 1);
  EXPECT_EQ(test_run().clatt.flags(2), 0);
  EXPECT_EQ(test_run().clatt.flags(3), 0);
  EXPECT_EQ(out.listing, "nopr=       8\nNo of Symmetry operations:        4\n");
}

TEST(FdatReader, FaceCentredAndRhombohedralListsWithAllTheirCopies) {
  testsupport::ScratchDir dir("fdat_f_and_r");
  struct Case {
    const char* space_group;
    std::array<int, 6> cell;
    std::vector<std::array<std::array<int, 3>, 3>> rotations;
    std::vector<std::array<int, 3>> shifts;
  };
  const std::array<std::array<int, 3>, 3> threefold{{{0, -1, 0}, {1, -1, 0}, {0, 0, 1}}};   // -y, x-y, z
  const std::array<std::array<int, 3>, 3> threefold2{{{-1, 1, 0}, {-1, 0, 0}, {0, 0, 1}}};  // -x+y, -x, z
  // F222 lists 4 rotations with 4 shifts each (16 operators), and R3 lists 3 rotations with 3
  // shifts each (9 operators); a shift of 8 twelfths is 2/3 and 4 is 1/3.
  const Case cases[] = {
      {"F222    ", {100000, 120000, 150000, 90000, 90000, 90000}, {kIdentity, kTwoFoldZ, kTwoFoldY, kTwoFoldX},
       {{0, 6, 6}, {6, 0, 6}, {6, 6, 0}}},
      {"R3      ", {80000, 80000, 150000, 90000, 90000, 120000}, {kIdentity, threefold, threefold2}, {{8, 4, 4}, {4, 8, 8}}},
  };
  for (const Case& c : cases) {
    ifixture::FdatEntry f = base_entry();
    f.space_group = c.space_group;
    f.cell = c.cell;
    f.operators.clear();
    for (const auto& r : c.rotations) f.operators.push_back(op12(r));
    for (const auto& t : c.shifts) {
      for (const auto& r : c.rotations) f.operators.push_back(op12(r, t));
    }
    f.count();
    Outcome out = read(dir, f);
    ASSERT_FALSE(out.stopped) << c.space_group << out.listing;
    // The lattice points are the zero shift plus each listed centring shift: 4 for F, 3 for R.
    EXPECT_EQ(test_run().system.ncentering, static_cast<int>(c.shifts.size()) + 1) << c.space_group;
    ASSERT_EQ(test_run().symmi.nsym, static_cast<int>(c.rotations.size())) << c.space_group;
    // One operator of each rotation is kept, its translation a lattice point.
    for (int k = 1; k <= test_run().symmi.nsym; ++k) {
      const FracOp o = table_op(k);
      for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) {
          EXPECT_EQ(o.r[i][j], c.rotations[static_cast<std::size_t>(k - 1)][i][j]) << c.space_group << " " << k;
        }
      }
      // The kept translation may be zero or any of the centring shifts, each divided by 12.
      bool lattice_point = o.t == std::array<double, 3>{0, 0, 0};
      for (const auto& t : c.shifts) {
        lattice_point = lattice_point || o.t == std::array<double, 3>{t[0] / 12.0, t[1] / 12.0, t[2] / 12.0};
      }
      EXPECT_TRUE(lattice_point) << c.space_group << " " << k;
    }
  }
}

// One case of the centring table: the letter, the angles, the centring translations listed
// beside the identity, and what the reader makes of them.
struct CentringCase {
  // The cell angles, the translations listed beside the identity, and the expected result: the
  // type indexes the centring matrices, and the columns and flags are compared column by column.
  const char* name;
  char letter;
  std::array<int, 3> angles;  // alpha, beta, gamma in whole degrees
  std::vector<std::array<int, 3>> translations;  // twelfths
  int type;                                      // 0: the run stops
  std::array<std::array<int, 3>, 3> columns;     // sixths
  std::array<int, 3> flags;
  std::string listing;  // between the operator counts ("" for none); for a stop, all of it
};

TEST(FdatReader, EachCentringLetterWithItsAnglesWarningsAndErrors) {
  // The message that follows the nopr line whenever a case stops for inconsistent centring.
  const std::string inconsistent = "\n Error - inconsistent FDAT centering data\n\n";
  // A face centring with three right angles needs no unique axis, and one with an oblique angle
  // between the edges of its face is refused: no case assumes an axis.
  const std::vector<CentringCase> cases = {
      {"P", 'P', {90, 90, 90}, {}, 1, {{{6, 0, 0}, {0, 6, 0}, {0, 0, 6}}}, {0, 0, 0}, ""},
      {"A beta", 'A', {90, 100, 90}, {{0, 6, 6}}, 2, {{{6, 0, 0}, {0, 6, 0}, {0, 3, 3}}}, {0, 0, 1}, ""},
      {"A gamma", 'A', {90, 90, 100}, {{0, 6, 6}}, 2, {{{6, 0, 0}, {0, 3, 3}, {0, 0, 6}}}, {0, 1, 0}, ""},
      {"A right", 'A', {90, 90, 90}, {{0, 6, 6}}, 2, {{{6, 0, 0}, {0, 6, 0}, {0, 3, 3}}}, {0, 0, 1}, ""},
      {"A alpha", 'A', {100, 90, 90}, {{0, 6, 6}}, 0, {}, {}, inconsistent},
      {"B alpha", 'B', {100, 90, 90}, {{6, 0, 6}}, 3, {{{6, 0, 0}, {0, 6, 0}, {3, 0, 3}}}, {0, 0, 1}, ""},
      {"B gamma", 'B', {90, 90, 100}, {{6, 0, 6}}, 3, {{{3, 0, 3}, {0, 6, 0}, {0, 0, 6}}}, {1, 0, 0}, ""},
      {"B right", 'B', {90, 90, 90}, {{6, 0, 6}}, 3, {{{6, 0, 0}, {0, 6, 0}, {3, 0, 3}}}, {0, 0, 1}, ""},
      {"B beta", 'B', {90, 100, 90}, {{6, 0, 6}}, 0, {}, {}, inconsistent},
      {"C alpha", 'C', {100, 90, 90}, {{6, 6, 0}}, 4, {{{6, 0, 0}, {3, 3, 0}, {0, 0, 6}}}, {0, 1, 0}, ""},
      {"C beta", 'C', {90, 100, 90}, {{6, 6, 0}}, 4, {{{3, 3, 0}, {0, 6, 0}, {0, 0, 6}}}, {1, 0, 0}, ""},
      {"C right", 'C', {90, 90, 90}, {{6, 6, 0}}, 4, {{{3, 3, 0}, {0, 6, 0}, {0, 0, 6}}}, {1, 0, 0}, ""},
      {"C gamma", 'C', {90, 90, 100}, {{6, 6, 0}}, 0, {}, {}, inconsistent},
      {"I right", 'I', {90, 90, 90}, {{6, 6, 6}}, 5, {{{-3, 3, 3}, {3, -3, 3}, {3, 3, -3}}}, {1, 0, 0}, ""},
      {"I alpha", 'I', {100, 90, 90}, {{6, 6, 6}}, 5, {{{6, 0, 0}, {3, 3, 3}, {0, 0, 6}}}, {0, 1, 0}, ""},
      {"I beta", 'I', {90, 100, 90}, {{6, 6, 6}}, 5, {{{3, 3, 3}, {0, 6, 0}, {0, 0, 6}}}, {1, 0, 0}, ""},
      {"F", 'F', {90, 90, 90}, {{0, 6, 6}, {6, 0, 6}, {6, 6, 0}}, 6, {{{0, 3, 3}, {3, 0, 3}, {3, 3, 0}}}, {1, 1, 1}, ""},
      {"R", 'R', {90, 90, 120}, {{8, 4, 4}, {4, 8, 8}}, 7, {{{4, 2, 2}, {-2, 2, 2}, {-2, -4, 2}}}, {1, 1, 0}, ""},
      {"letter H", 'H', {90, 90, 90}, {}, 0, {}, {}, "\n unreckognised lattice centering type in FDAT file\n\n"},
      {"C without its translation", 'C', {90, 100, 90}, {}, 0, {}, {}, inconsistent},
      {"P with a translation", 'P', {90, 90, 90}, {{6, 6, 0}}, 0, {}, {}, inconsistent},
  };
  testsupport::ScratchDir dir("fdat_centring");
  // A stop case has type 0 and is checked only by its status and its full listing.
  for (const CentringCase& c : cases) {
    ifixture::FdatEntry f = base_entry();
    // The space group is the centring letter padded to eight characters.
    f.space_group = std::string(1, c.letter) + "       ";
    // Angles go into cell words 3 to 5 in thousandths, matching the base entry's three decimals.
    for (int k = 0; k < 3; ++k) f.cell[static_cast<std::size_t>(3 + k)] = c.angles[static_cast<std::size_t>(k)] * 1000;
    f.operators = {op12(kIdentity)};
    for (const auto& t : c.translations) f.operators.push_back(op12(kIdentity, t));
    f.count();
    Outcome out = read(dir, f);
    if (c.type == 0) {
      EXPECT_EQ(out.status, 1) << c.name;
      // The listing of a stop is the operator count, printed in eight columns, followed by the
      // case's message.
      EXPECT_EQ(out.listing, "nopr=" + fortio::edit_integer(static_cast<long long>(f.operators.size()), 8, 0) + "\n" + c.listing)
          << c.name;
      continue;
    }
    ASSERT_FALSE(out.stopped) << c.name << out.listing;
    // Only the identity is listed as a rotation, so one operator is kept whatever the centring.
    EXPECT_EQ(test_run().symmi.nsym, 1) << c.name;
    EXPECT_EQ(test_run().clatt.points, static_cast<int>(c.translations.size()) + 1) << c.name;
    EXPECT_EQ(test_run().system.ncentering, test_run().clatt.points) << c.name;
    for (int j = 1; j <= 3; ++j) {
      EXPECT_EQ(test_run().clatt.flags(j), c.flags[static_cast<std::size_t>(j - 1)]) << c.name;
      for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(test_run().clatt.matrices(i, j, c.type), c.columns[static_cast<std::size_t>(j - 1)][static_cast<std::size_t>(i - 1)])
            << c.name << " " << i << j;
      }
    }
    // Takes the text between the nopr line and the operator count, where any centring warning
    // would appear; every case here expects none.
    const std::size_t start = out.listing.find('\n') + 1;
    const std::size_t end = out.listing.find("No of Symmetry operations:");
    EXPECT_EQ(out.listing.substr(start, end - start), c.listing) << c.name;
  }
}

TEST(FdatReader, InconsistentListsOfCentringTranslationsStop) {
  testsupport::ScratchDir dir("fdat_inconsistent");
  // A centring translation without the shifted copy of the two-fold axis: 3 listed, 2 kept.
  ifixture::FdatEntry f = base_entry();
  f.space_group = "C2      ";
  f.cell[4] = 100000;
  // Three operators cannot be split evenly over two lattice points, so the run stops.
  f.operators = {op12(kIdentity), op12(kIdentity, {6, 6, 0}), op12(kTwoFoldY)};
  f.count();
  Outcome out = read(dir, f);
  EXPECT_EQ(out.status, 1);
  EXPECT_EQ(out.listing, "nopr=       3\n\n Error - inconsistent FDAT centering data\n\n");
  // Only a translation and no operator: nothing to divide the list by.
  f.operators = {op12(kIdentity, {6, 6, 0})};
  f.count();
  out = read(dir, f);
  EXPECT_EQ(out.status, 1);
  EXPECT_EQ(out.listing, "nopr=       1\n\n Error - inconsistent FDAT centering data\n\n");
}

TEST(FdatReader, CentrosymmetricListWithoutItsInversionIsDoubled) {
  testsupport::ScratchDir dir("fdat_doubling");
  ifixture::FdatEntry f = base_entry();
  f.space_group = "P2(1)/c ";
  f.cell[4] = 100000;
  // Word 19 at 1 marks a list without its inversion, so the reader doubles it: 2 operators become
  // 4.
  f.header[19] = 1;
  f.operators = {op12(kIdentity), op12(kTwoFoldY, {0, 6, 6})};
  f.count();
  Outcome out = read(dir, f);
  ASSERT_FALSE(out.stopped) << out.listing;
  ASSERT_EQ(test_run().symmi.nsym, 4);
  const std::vector<FracOp> expected = {
      {{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, {0, 0, 0}},
      {{{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}}, {0, 0.5, 0.5}},
      {{{{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}}}, {0, 0, 0}},     // the identity times the inversion
      {{{{1, 0, 0}, {0, -1, 0}, {0, 0, 1}}}, {0, 0.5, 0.5}},  // the screw axis times the inversion
  };
  for (int k = 1; k <= 4; ++k) {
    EXPECT_EQ(table_op(k).r, expected[static_cast<std::size_t>(k - 1)].r) << k;
    EXPECT_EQ(table_op(k).t, expected[static_cast<std::size_t>(k - 1)].t) << k;
  }
  // The echo file: the operators as kept, each as three rows and an END.
  const std::string echo = dir.read_file("fort.8");
  EXPECT_EQ(echo,
            "  1.0000    0.0000    0.0000    0.0000\n  0.0000    1.0000    0.0000    0.0000\n"
            "  0.0000    0.0000    1.0000    0.0000\nEND\n"
            " -1.0000    0.0000    0.0000    0.0000\n  0.0000    1.0000    0.0000    0.5000\n"
            "  0.0000    0.0000   -1.0000    0.5000\nEND\n"
            " -1.0000   -0.0000   -0.0000    0.0000\n -0.0000   -1.0000   -0.0000    0.0000\n"
            " -0.0000   -0.0000   -1.0000    0.0000\nEND\n"
            "  1.0000   -0.0000   -0.0000    0.0000\n -0.0000   -1.0000   -0.0000    0.5000\n"
            " -0.0000   -0.0000    1.0000    0.5000\nEND\n");

  // Listed with its inversion: a note, and the list as it is.
  f.operators = {op12(kIdentity), op12(kTwoFoldY, {0, 6, 6}), op12(kInversion), op12(kTwoFoldZ, {0, 6, 6})};
  // The fourth operator is replaced by the screw axis times the inversion. With the inversion now
  // in the list, the reader prints a note and keeps all four without doubling.
  f.operators[3] = op12({{{1, 0, 0}, {0, -1, 0}, {0, 0, 1}}}, {0, 6, 6});
  f.count();
  out = read(dir, f);
  ASSERT_FALSE(out.stopped) << out.listing;
  EXPECT_EQ(test_run().symmi.nsym, 4);
  EXPECT_EQ(table_op(3).r, expected[2].r);
  EXPECT_EQ(out.listing,
            "nopr=       4\n\n Inversion at origin foundd in list of symmetry matrices\n\n"
            "No of Symmetry operations:        4\n");
}

TEST(FdatReader, GeneratedCopiesAreSkippedAndTheAtomCountChecked) {
  testsupport::ScratchDir dir("fdat_copies");
  ifixture::FdatEntry f = base_entry();
  // Header words 12 and 13 below declare two asymmetric atoms and two copies. C1 and CL1 are the
  // ones kept as the unit's two atoms.
  f.atoms = {{"C1   ", 1, 1, 1}, {"C1A  ", 2, 2, 2}, {"CL1  ", 3, 3, 3}, {"C1'B ", 4, 4, 4}};
  f.count();
  f.header[12] = 2;  // two atoms of the asymmetric unit and two copies made by symmetry
  f.header[13] = 2;
  Outcome out = read(dir, f);
  ASSERT_FALSE(out.stopped) << out.listing;
  ASSERT_EQ(test_run().system.n_inequiv, 2);
  // CL1 is read as chlorine, 17, and its label becomes Cl1 in both the unit and the store.
  EXPECT_EQ(unit_atom(2).element, 17);
  EXPECT_EQ(unit_atom(2).label, "Cl        2____");
  EXPECT_EQ(unit_atom(2).input_label, "Cl1    ");
  EXPECT_EQ(unit_atom(2).fractional[0], 3e-5);
  EXPECT_EQ(test_run().fdat_store.chars(kFdatLabels, 20), "C1   C1A  Cl1  C1'B ");  // the store's labels normalised too
  // With this header the reader prints the asymmetric-unit warning ahead of the operator counts.
  EXPECT_EQ(out.listing,
            " WARNING-This dataset contains less than one molecule in the asymmetric unit \n"
            "Therefore you MUST check that each atom has a unique\n"
            " label and confirm which    need to have inverted\n"
            "  multipoles, by the use of I as the third character\n"
            " for the atom label\n"
            "nopr=       1\nNo of Symmetry operations:        1\n");

  // Three declared asymmetric atoms against the two counted stop the run.
  f.header[12] = 3;
  f.header[13] = 1;
  out = read(dir, f);
  EXPECT_EQ(out.status, 1);
  EXPECT_NE(out.listing.find("\n Error in getcsd, number of inequivalent basis atoms\n counted =        2 number read "
                             "from fdat file =        3\n\n"),
            std::string::npos);
}

TEST(FdatReader, TwoAtomsOfOneNameStop) {
  testsupport::ScratchDir dir("fdat_names");
  ifixture::FdatEntry f = base_entry();
  // c1 and C1 count as one name, so the third atom stops the run.
  f.atoms = {{"C1   ", 1, 1, 1}, {"O1   ", 2, 2, 2}, {"c1   ", 3, 3, 3}};
  f.count();
  Outcome out = read(dir, f);
  EXPECT_EQ(out.status, 1);
  EXPECT_EQ(out.listing, "nopr=       1\n\n Error - two atoms of the structure file are named C1     \n\n");
}

TEST(FdatReader, NoOperatorsMeansTheIdentityAlone) {
  testsupport::ScratchDir dir("fdat_no_operators");
  // Symmetry flag set but no operator listed: one empty symmetry record.
  ifixture::FdatEntry f = base_entry();
  // Word 19 still flags symmetry records, so the writer leaves one record with no operator in it.
  f.operators.clear();
  f.count();
  Outcome out = read(dir, f);
  ASSERT_FALSE(out.stopped) << out.listing;
  EXPECT_EQ(test_run().symmi.nsym, 1);
  EXPECT_EQ(table_op(1).r, (std::array<std::array<double, 3>, 3>{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}));
  EXPECT_EQ(out.listing,
            "nopr=       0\n\n FDAT file lists no symmetry operators: P1 is used\n\nNo of Symmetry operations:        1\n");
  EXPECT_EQ(out.prompt, "");

  // No symmetry records at all (flag 0), and neither cell nor coordinates flagged: the notices.
  f.header[19] = 0;
  f.header[16] = 0;
  f.header[18] = 0;
  std::string text = ifixture::fdat_records(f);
  // Finds the end of the third line; the erase then removes the fourth line and its newline, the
  // symmetry record that flag 0 says is absent.
  const std::size_t symmetry_record = text.find('\n', text.find('\n', text.find('\n') + 1) + 1);  // after the text
  text.erase(symmetry_record + 1, text.find('\n', symmetry_record + 1) - symmetry_record);
  out = read(dir, text);
  ASSERT_FALSE(out.stopped) << out.listing;
  EXPECT_EQ(test_run().symmi.nsym, 1);
  EXPECT_EQ(out.prompt,
            "This dataset does not contain a unit cell parameter record.\n"
            "This dataset does not contain atomic coordinates.\n"
            "This dataset does not contain any symmetry operators.\n");
  EXPECT_EQ(test_run().system.n_inequiv, 2);
  // The coordinates are still taken in the 1e-5 form: 45000 gives 0.45.
  EXPECT_EQ(unit_atom(2).fractional[1], 0.45);

  // A centred letter with no operators cannot have its centring.
  f = base_entry();
  f.space_group = "C2/c    ";
  f.operators.clear();
  f.count();
  out = read(dir, f);
  EXPECT_EQ(out.status, 1);
  EXPECT_NE(out.listing.find(" Error - inconsistent FDAT centering data"), std::string::npos);
}

TEST(FdatReader, CountsTheStoreCannotHoldAreRefusedBeforeAnythingIsRead) {
  testsupport::ScratchDir dir("fdat_refusals");
  const auto refusal = [](const char* what, int limit) {
    return std::string("\n Error - the FDAT file holds more ") + what + " than VESTROMAL takes (" +
           fortio::edit_integer(limit, 5, 0) + ")\n\n";
  };
  struct Case {
    int word;
    int value;
    int word2;
    int value2;
    std::string listing;
  };
  // (The atom counts and the connectivity count are three-column fields: at most 999 each, so
  // the atom and connectivity limits cannot be passed by a file.)
  const Case cases[] = {
      {6, 999, 7, 602, refusal("characters of text", 1600)},
      {10, 49, 19, 2, refusal("symmetry operators", 48)},
      {11, 21, 0, 0, refusal("element entries", 20)},
      {14, 21, 0, 0, refusal("reported distances", 20)},
  };
  for (const Case& c : cases) {
    ifixture::FdatEntry f = base_entry();
    if (c.word == 10) f.operators.assign(static_cast<std::size_t>(c.value), op12(kIdentity));
    f.header[static_cast<std::size_t>(c.word)] = c.value;
    if (c.word2 != 0) f.header[static_cast<std::size_t>(c.word2)] = c.value2;
    std::string text = ifixture::fdat_records(f);
    // Only the header is left, so the refusal must come before any later record is asked for.
    text = text.substr(0, text.find('\n') + 1);  // the header alone
    Outcome out = read(dir, text);
    EXPECT_EQ(out.status, 1) << c.word;
    EXPECT_EQ(out.listing, c.listing) << c.word;
  }

  // 25 operators of a centrosymmetric list without its inversion double to 50.
  ifixture::FdatEntry f = base_entry();
  // Word 19 at 1 doubles these 25 operators to 50, past the limit of 48. The refusal comes after
  // the nopr line, once the operators have been read.
  f.header[19] = 1;
  f.operators.clear();
  for (int k = 0; k < 25; ++k) f.operators.push_back(op12(kIdentity, {0, 0, 0}));
  for (int k = 1; k < 25; ++k) f.operators[static_cast<std::size_t>(k)] = op12(kTwoFoldZ, {k % 12, 0, 0});
  f.count();
  Outcome out = read(dir, f);
  EXPECT_EQ(out.status, 1);
  EXPECT_EQ(out.listing, "nopr=      25\n" + refusal("symmetry operators", 48));
}

TEST(FdatReader, ARecordThatDoesNotFitItsLayoutEndsTheRun) {
  testsupport::ScratchDir dir("fdat_layout");
  ifixture::FdatEntry f = base_entry();
  std::string text = ifixture::fdat_records(f);
  // Cuts the text at the last occurrence of "C1", so the read meets end of file partway through.
  text.erase(text.rfind("C1"));  // the file ends before its atom records
  Outcome out = read(dir, text);
  EXPECT_EQ(out.status, 1);
  // The end-of-file error goes to the prompt, not the listing.
  EXPECT_NE(out.prompt.find(" Error - unable to read file structure.in : end of file"), std::string::npos) << out.prompt;
}

}  // namespace
