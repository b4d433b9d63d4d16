// The relaxed structure for other programs: the simple file, the FDAT file and the SHELX
// instructions, each read back field by field by a small reader written here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "crystal/basis_blocks.hpp"
#include "crystal/lattice_block.hpp"
#include "crystal/molecule_blocks.hpp"
#include "fortio/format.hpp"
#include "fortio/units.hpp"
#include "input/input_blocks.hpp"
#include "potentials/potential_blocks.hpp"
#include "relaxation/stage_blocks.hpp"
#include "relaxation/structure_files.hpp"
#include "run_settings/run_control.hpp"
#include "support/kalmort_run.hpp"

namespace {

using namespace kalmort;
using testsupport::interface_tables;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Field of a fixed-column record: `width` characters from column `first` (1-based).
std::string field(const std::string& record, int first, int width) {
  if (static_cast<int>(record.size()) < first) return std::string();
  return record.substr(static_cast<std::size_t>(first - 1), static_cast<std::size_t>(width));
}
double real_field(const std::string& record, int first, int width) { return std::stod(field(record, first, width)); }
int int_field(const std::string& record, int first, int width) {
  const std::string f = field(record, first, width);
  return f.find_first_not_of(' ') == std::string::npos ? 0 : std::stoi(f);
}

// A small crystal read by the directive loop: a triclinic cell with three free ions (the
// stage is run without a cycle, so nothing moves and nothing is written by the stage).
const char* const kCrystal =
    "CUTO 4.0 1.6\nLATT\n 1.02 0.0 0.0\n 0.13 0.97 0.0\n -0.21 0.08 1.11\nBASI\n"
    "NA_core         0.11 0.07 0.05\nLEVEL 0\n 0.0\nCL_core         0.62 0.41 0.57\nLEVEL 0\n 0.0\n"
    "CL_core         0.35 0.83 0.92\nDUPL\nENDS\n"
    "NOIO\nZVAL 1\nDBAS 0\nPRIN VARN 0\nPOTE\nSPEC\nNA 0.0 22.99\nCL 0.0 35.453\nENDS\n"
    "BUCK NA_c CL_c\n 1254.0 0.3078 60.0 6.4\nENDS\nBUCK CL_c CL_c\n 3488.0 0.3078 80.0 6.4\nENDS\n"
    "BUCK NA_c NA_c\n 3488.0 0.3078 10.0 6.4\nENDS\nENDS\nSTAR VARN\nNOPR\nSTAR\nSTOP\n";

class StructureFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::make_unique<testsupport::ScratchDir>("structure_files");
    auto run = testsupport::run_directives(kCrystal);
    ASSERT_EQ(run.status, 0) << run.output;
    fortio::reset_units();
  }
  void TearDown() override {
    dir_.reset();
    testsupport::reset_kalmort();  // a fresh run context: its interface tables are empty
    testsupport::settings().symmetry_switches = SymmetrySwitches{};
  }
  std::unique_ptr<testsupport::ScratchDir> dir_;
};

// Fractions f of a Cartesian position r in the cell with vectors a[k] (columns), by Cramer's
// rule: f_k = det(cell with column k replaced by r) / det(cell).
std::array<double, 3> cramer(const double a[3][3], const double r[3]) {
  auto det = [](const double m[3][3]) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  };
  // m[row][col], column k = vector k.
  double m[3][3];
  for (int i = 0; i < 3; ++i) {
    for (int k = 0; k < 3; ++k) m[i][k] = a[k][i];
  }
  const double d = det(m);
  std::array<double, 3> f{};
  for (int k = 0; k < 3; ++k) {
    double mk[3][3];
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) mk[i][j] = j == k ? r[i] : m[i][j];
    }
    f[static_cast<std::size_t>(k)] = det(mk) / d;
  }
  return f;
}

TEST(FdatCellField, SixSignificantDigits) {
  struct Case {
    double x;
    int mantissa;
    int decimals;
  } cases[] = {
      {5.64, 564000, 5},       {90.0, 900000, 4},       {1.0, 100000, 5},        {123.456, 123456, 3},
      {0.5, 500000, 6},        {12.3456789, 123457, 4}, {9.9999996, 100000, 4},  {99.9999996, 100000, 3},
      {0.09999999996, 100000, 6}, {-2.5, -250000, 5},
  };
  for (const Case& c : cases) {
    int m = 0, d = 0;
    fdat_cell_field(c.x, m, d);
    EXPECT_EQ(m, c.mantissa) << c.x;
    EXPECT_EQ(d, c.decimals) << c.x;
    // The field stands for the value to six significant digits.
    EXPECT_NEAR(m * std::pow(10.0, -d), c.x, 5e-6 * std::fabs(c.x)) << c.x;
    EXPECT_LT(std::abs(m), 1000000) << c.x;
  }
}

// A cell constant of a million Å or more has no six-digit form: both fields of the FDAT record
// print asterisks (the mantissa I6, the decimal count I1), never an overflowed integer.
TEST(FdatCellField, ValuesBeyondSixDigitsFillTheirFieldsWithAsterisks) {
  for (double x : {999999.5, 1.0e6, 2.0e6, 1.0e21, -3.0e7}) {
    int m = 0, d = 0;
    fdat_cell_field(x, m, d);
    EXPECT_EQ(fortio::format("I6,I1", m, d)[0], "*******") << x;
  }
  int m = 0, d = 0;
  fdat_cell_field(999999.4, m, d);
  EXPECT_EQ(fortio::format("I6,I1", m, d)[0], "9999990") << "the largest value that fits";
}

// Z in the three columns of the FDAT cell record: itself up to 999, beyond them 0 ("not given",
// from which a reader counts the formula units), so that the columns after it stay in place.
TEST(FdatZField, ThreeColumnsOrNotGiven) {
  const struct {
    int z, field;
  } cases[] = {{0, 0}, {1, 1}, {4, 4}, {999, 999}, {1000, 0}, {2048, 0}, {20000, 0}, {-3, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(fdat_z_field(c.z), c.field) << c.z;
    EXPECT_EQ(fortio::format("I3", fdat_z_field(c.z))[0].find('*'), std::string::npos) << c.z;
  }
}

TEST(ShelxTranslation, FractionsAfterReductionModuloOne) {
  struct Case {
    double t;
    const char* text;
    bool exact;
  } cases[] = {
      {0.5, "+1/2", true},     {0.75, "+3/4", true},      {1.0 / 12.0, "+1/12", true}, {11.0 / 12.0, "+11/12", true},
      {1.0 / 3.0, "+1/3", true}, {2.0 / 3.0, "+2/3", true}, {-0.5, "+1/2", true},       {-0.25, "+3/4", true},
      {1.25, "+1/4", true},    {0.0, "", true},            {1.0, "", true},            {-1.0, "", true},
      {0.9999999, "", true},   {0.1234567, "+0.123457", false}, {1.0 / 13.0, "+0.076923", false}, {-0.65, "+0.350000", false},
  };
  for (const Case& c : cases) {
    bool exact = !c.exact;
    EXPECT_EQ(shelx_translation(c.t, exact), c.text) << c.t;
    EXPECT_EQ(exact, c.exact) << c.t;
  }
}

// fort.13: CELL with the primitive cell, SPGR P1, one ATOM record per atom with the fractional
// coordinates, END; read back to the printed precision.
TEST_F(StructureFiles, SimpleFileReadBackGivesCellAndFractions) {
  simple_structure_file(testsupport::model(), shared::kFalse);
  fortio::flush_all();
  const auto rec = lines_of(dir_->read_file("fort.13"));
  ASSERT_EQ(rec.size(), 3u + 3u) << dir_->read_file("fort.13");
  EXPECT_EQ(field(rec[0], 1, 4), "CELL");
  const double l = 4.0;
  double a[3][3];
  double len[3];
  for (int k = 0; k < 3; ++k) {
    for (int i = 0; i < 3; ++i) a[k][i] = testsupport::model().lattice.vectors(i + 1, k + 1);
    len[k] = std::sqrt(a[k][0] * a[k][0] + a[k][1] * a[k][1] + a[k][2] * a[k][2]);
    EXPECT_NEAR(real_field(rec[0], 7 + 12 * k, 10), len[k] * l, 6e-7);
  }
  // alpha between b and c, beta between c and a, gamma between a and b.
  const int pairs[3][2] = {{1, 2}, {2, 0}, {0, 1}};
  for (int i = 0; i < 3; ++i) {
    const int j = pairs[i][0], k = pairs[i][1];
    const double c = (a[j][0] * a[k][0] + a[j][1] * a[k][1] + a[j][2] * a[k][2]) / (len[j] * len[k]);
    EXPECT_NEAR(real_field(rec[0], 43 + 12 * i, 10), std::acos(c) * 180.0 / M_PI, 6e-7);
  }
  EXPECT_EQ(rec[1], "SPGR P1");
  const char* names[3] = {"NA_core   ", "CL_core   ", "CL_core   "};
  for (int s = 1; s <= 3; ++s) {
    const std::string& r = rec[static_cast<std::size_t>(s + 1)];
    EXPECT_EQ(field(r, 1, 6), "ATOM  ");
    EXPECT_EQ(field(r, 7, 10), names[s - 1]);
    const auto& p = testsupport::model().atom_records(s).position;
    const double pos[3] = {p[0], p[1], p[2]};
    const auto f = cramer(a, pos);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(real_field(r, 21 + 14 * k, 10), f[static_cast<std::size_t>(k)], 6e-7);
  }
  EXPECT_EQ(rec[5], " END");
}

// Under PT13 fort.13 is the potential file: it is left alone and the simple file goes to
// fort.13.new, with a line on the report; each call appends a block there.
TEST_F(StructureFiles, UnderPt13TheSimpleFileGoesToANewFile) {
  dir_->write_file("fort.13", "POTENTIALS\n");
  auto run = testsupport::capture("", [] {
    simple_structure_file(testsupport::model(), shared::kTrue);
    simple_structure_file(testsupport::model(), shared::kTrue);
  });
  EXPECT_NE(run.output.find("\n Simple structure file written to fort.13.new: fort.13 holds the potentials read under PT13\n"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(dir_->read_file("fort.13"), "POTENTIALS\n");
  const auto rec = lines_of(dir_->read_file("fort.13.new"));
  ASSERT_EQ(rec.size(), 12u);
  EXPECT_EQ(field(rec[6], 1, 4), "CELL");
  EXPECT_EQ(rec[11], " END");
}

// A symmetry-adapted structure: the FDAT file carries the final cell, Z times the centring
// factor, the operators and element counts as stored, and the asymmetric unit at its final
// fractions; the SHELX file the same cell, the lattice type, the operators in fractions and
// the atoms named by element and serial number.
TEST_F(StructureFiles, SymmetryAdaptedFilesReadBack) {
  testsupport::settings().symmetry_switches.symm_run = shared::kTrue;
  testsupport::settings().symmetry_switches.fdat_read = shared::kTrue;
  // Cell constants as the report stores them.
  testsupport::model().lattice.cell = {4.08, 3.1234567, 4.44, 87.5, 101.25, 93.0};
  // FDAT records: a C-centred group with the inversion, two operators, two elements.
  interface_tables().fdat.chicsd.replace(0, 17, "#REFCODE1C2/c    ");
  interface_tables().fdat.chicsd.replace(kTitleStart - 1, 12, "Test crystal");
  interface_tables().fdat.cicsd.fill(0);
  interface_tables().fdat.cicsd(7) = 12;
  interface_tables().fdat.cicsd(10) = 2;
  interface_tables().fdat.cicsd(11) = 2;
  interface_tables().fdat.cicsd(12) = 5;   // as the interface file had it; replaced by the asymmetric unit
  interface_tables().fdat.cicsd(13) = 1;
  interface_tables().fdat.cicsd(15) = 3;
  interface_tables().fdat.cicsd(19) = 1;
  const int op2[12] = {2, 0, 0, 0, 0, 1, 0, 6, 0, 0, 2, 6};  // as the interface file codes them
  for (int k = 0; k < 12; ++k) {
    interface_tables().fdat.cicsd(52 + k) = k % 4 == 3 ? 0 : (k % 5 == 0 ? 1 : 0);
    interface_tables().fdat.cicsd(64 + k) = op2[k];
  }
  interface_tables().fdat.chicsd.replace(1617, 4, "CLNA");
  interface_tables().fdat.cicsd(628) = 8;
  interface_tables().fdat.cicsd(629) = 4;
  interface_tables().fdat.cicsd(3708) = 1;
  interface_tables().fdat.cicsd(3709) = 2;
  interface_tables().fdat.cicsd(3710) = 3;
  interface_tables().fdat.chicsd.replace(1657, 10, "CL1  NA2  ");
  testsupport::model().molecule_data.z = 2;
  // Asymmetric unit: species 1 (Cl) = inequivalent atom 1 = basis atom 2; species 2 (Na) =
  // inequivalent atom 2 = basis atom 1.
  interface_tables().nspen = 2;
  interface_tables().atom_pointer.species(1, 1) = 1;
  interface_tables().atom_pointer.species(2, 1) = 1;
  interface_tables().atom_pointer.species(3, 1) = 1;
  interface_tables().atom_pointer.species(1, 2) = 1;
  interface_tables().atom_pointer.species(2, 2) = 2;
  interface_tables().atom_pointer.species(3, 2) = 2;
  interface_tables().atom_pointer.inequivalent(1, 1) = 2;
  interface_tables().atom_pointer.inequivalent(1, 2) = 1;
  interface_tables().n_inequiv = 2;
  interface_tables().nielem = 2;
  interface_tables().elem_cell(1) = 17;
  interface_tables().elem_cell(2) = 11;
  interface_tables().elem_pointer(1, 2) = interface_tables().elem_pointer(1, 3) = 1;
  interface_tables().elem_pointer(2, 2) = interface_tables().elem_pointer(2, 3) = 2;
  testsupport::model().atom_records(2).label = "CL_c 12___     ";
  testsupport::model().atom_records(1).label = "NA_co          ";  // no serial number in characters 6-10
  // Operators in the orthogonal frame: 1 identity, 2 -x, y+1/2, -z+1/2 (a proper screw),
  // 3 the inversion, 4 a glide x, -y, z+1/4, 5 a translation of 0.35 along x, 6 a matrix that
  // is no rotation at all.
  interface_tables().symmi.nsym = 6;
  auto set_op = [](int k, std::array<double, 9> r, std::array<double, 3> t) {
    for (int i = 1; i <= 3; ++i) {
      for (int j = 1; j <= 3; ++j) interface_tables().symmf.sym_op(i, j, k) = r[static_cast<std::size_t>(3 * (i - 1) + j - 1)];
      interface_tables().symmf.sym_op(i, 4, k) = t[static_cast<std::size_t>(i - 1)];
    }
    interface_tables().symmf.sym_op(4, 4, k) = 1.0;
  };
  set_op(1, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0});
  set_op(2, {-1, 0, 0, 0, 1, 0, 0, 0, -1}, {0, 0.5, 0.5});
  set_op(3, {-1, 0, 0, 0, -1, 0, 0, 0, -1}, {0, 0, 0});
  set_op(4, {1, 0, 0, 0, -1, 0, 0, 0, 1}, {0, 0, 0.25});
  set_op(5, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0.35, 0, 0});
  set_op(6, {0.5, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0});
  // The frame of the initial centred cell: unit matrices, so fractions equal the frame.
  FTable<double, 3, 3> b0, q0, q1;
  double cell[3][3];
  for (int k = 1; k <= 3; ++k) {
    b0(k, k) = q0(k, k) = 1.0;
    for (int i = 1; i <= 3; ++i) cell[k - 1][i - 1] = testsupport::model().lattice.vectors(i, k);
  }
  // Q1: the inverse of the final cell, so the written fractions are those of the lattice.
  for (int i = 1; i <= 3; ++i) {
    double e[3] = {0, 0, 0};
    e[i - 1] = 1.0;
    const auto f = cramer(cell, e);
    for (int k = 1; k <= 3; ++k) q1(k, i) = f[static_cast<std::size_t>(k - 1)];
  }

  auto run = testsupport::capture("", [&] {
    otfdat(testsupport::model(), testsupport::settings(), interface_tables(), q1.view2());
    otshlx(testsupport::model(), testsupport::settings(), interface_tables(), b0.view2(), q0.view2(), q1.view2());
  });
  ASSERT_FALSE(run.stopped) << run.output;

  // The FDAT file.
  const auto f15 = lines_of(dir_->read_file("fort.15"));
  ASSERT_GE(f15.size(), 7u) << dir_->read_file("fort.15");
  EXPECT_EQ(field(f15[0], 1, 9), "#REFCODE1");
  EXPECT_EQ(int_field(f15[0], 39, 3), 2);   // word 10: the operators
  EXPECT_EQ(int_field(f15[0], 45, 3), 5);   // word 12 as the interface file had it
  // Cell record: 6I6 mantissas, 6I1 decimals, then the space group and Z × 2.
  const double want[6] = {4.08, 3.1234567, 4.44, 87.5, 101.25, 93.0};
  for (int k = 0; k < 6; ++k) {
    const int m = int_field(f15[1], 1 + 6 * k, 6);
    const int d = int_field(f15[1], 37 + k, 1);
    EXPECT_NEAR(m * std::pow(10.0, -d), want[k], 5e-6 * want[k]) << k;
  }
  EXPECT_EQ(field(f15[1], 64, 8), "C2/c    ");
  EXPECT_EQ(int_field(f15[1], 72, 3), 4);
  EXPECT_EQ(interface_tables().fdat.cicsd(51), 4);
  EXPECT_EQ(f15[2], "Test crystal");
  // Operators, 3I1,I2 per row.
  EXPECT_EQ(f15[3], "100 0010 0001 0200 0010 6002 6");
  // Element counts.
  EXPECT_EQ(f15[4], "CL  8NA  4");
  // The asymmetric unit: labels of the store, coordinates × 10⁵ of the final fractions.
  EXPECT_EQ(field(f15[5], 1, 5), "CL1  ");
  EXPECT_EQ(field(f15[5], 28, 5), "NA2  ");
  const int atoms[2] = {2, 1};
  for (int i = 0; i < 2; ++i) {
    const auto& p = testsupport::model().atom_records(atoms[i]).position;
    const double r[3] = {p[0], p[1], p[2]};
    const auto fr = cramer(cell, r);
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(int_field(f15[5], 6 + 27 * i + 7 * c, 7) * 1e-5, fr[static_cast<std::size_t>(c)], 5.1e-6);
    }
  }
  EXPECT_EQ(interface_tables().fdat.cicsd(12), 2);
  EXPECT_EQ(interface_tables().fdat.cicsd(13), 0);
  // Connectivity, fewer than 100 atoms: 40I2.
  EXPECT_EQ(f15[6], " 1 2 3");

  // The SHELX file.
  const auto f16 = lines_of(dir_->read_file("fort.16"));
  ASSERT_GE(f16.size(), 9u) << dir_->read_file("fort.16");
  EXPECT_EQ(f16[0], "TITLTest crystal");
  EXPECT_EQ(field(f16[1], 1, 8), "CELL 1.0");
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(real_field(f16[1], 10 + 10 * k, 9), want[k], 5e-5);
  EXPECT_EQ(f16[2], "ZERR    4 0.0 0.0 0.0 0.0 0.0 0.0");
  EXPECT_EQ(f16[3], "LATT   7");
  // Centrosymmetric: only the proper operators, the inversion supplied by LATT.
  EXPECT_EQ(f16[4], "SYMM -X , +Y +1/2, -Z +1/2");
  EXPECT_EQ(f16[5], "SYMM +X +0.350000, +Y , +Z ");
  EXPECT_EQ(field(f16[6], 1, 5), "SFAC ");
  EXPECT_EQ(f16[6], "SFAC Cl Na ");
  EXPECT_EQ(field(f16[7], 1, 13), "Cl12        1");
  EXPECT_EQ(field(f16[8], 1, 13), "Na2         2");  // no serial in the label: its place
  for (int i = 0; i < 2; ++i) {
    const auto& p = testsupport::model().atom_records(atoms[i]).position;
    const double r[3] = {p[0], p[1], p[2]};
    const auto fr = cramer(cell, r);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(real_field(f16[7 + i], 15 + 13 * c, 12), fr[static_cast<std::size_t>(c)], 6e-9);
  }
  EXPECT_EQ(f16.back(), "END");
  // The translation without a small denominator is reported as what it is, and the matrix
  // that is no rotation as inconsistent.
  EXPECT_NE(run.output.find(" Translation   0.350000 of operator   5 is no fraction with a denominator up to 12: written as a decimal"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find(" Error - inconsistent symmetry matrices for SHELX output"), std::string::npos);
}

// Without the inversion every operator but the first is written and LATT is negative; a
// translation of 0.35 appears as a decimal.
TEST_F(StructureFiles, NonCentrosymmetricGroupWritesEveryOperator) {
  testsupport::settings().symmetry_switches.symm_run = shared::kTrue;
  interface_tables().fdat.chicsd.replace(0, 17, "#REFCODE1P21      ");
  interface_tables().fdat.cicsd(19) = 2;
  interface_tables().symmi.nsym = 3;
  for (int k = 1; k <= 3; ++k) {
    for (int i = 1; i <= 4; ++i) interface_tables().symmf.sym_op(i, i, k) = 1.0;
  }
  interface_tables().symmf.sym_op(1, 1, 2) = -1.0;  // -x, -y, z+1/2
  interface_tables().symmf.sym_op(2, 2, 2) = -1.0;
  interface_tables().symmf.sym_op(3, 4, 2) = 0.5;
  interface_tables().symmf.sym_op(1, 1, 3) = -1.0;  // -x, y, -z + 0.35
  interface_tables().symmf.sym_op(3, 3, 3) = -1.0;
  interface_tables().symmf.sym_op(3, 4, 3) = 0.35;
  FTable<double, 3, 3> u;
  for (int k = 1; k <= 3; ++k) u(k, k) = 1.0;
  auto run = testsupport::capture("", [&] { otshlx(testsupport::model(), testsupport::settings(), interface_tables(), u.view2(), u.view2(), u.view2()); });
  const auto f16 = lines_of(dir_->read_file("fort.16"));
  ASSERT_EQ(f16.size(), 8u) << dir_->read_file("fort.16");
  EXPECT_EQ(f16[3], "LATT  -1");
  EXPECT_EQ(f16[4], "SYMM -X , -Y , +Z +1/2");
  EXPECT_EQ(f16[5], "SYMM -X , +Y , -Z +0.350000");
  EXPECT_EQ(f16[6], "SFAC ");
  EXPECT_EQ(f16[7], "END");
}

// The connectivity record: two-digit fields below 100 atoms, none at exactly 100, three-digit
// fields with two trailing blanks above.
TEST_F(StructureFiles, ConnectivityRecordDependsOnTheAtomCount) {
  struct Case {
    int atoms;
    const char* last;
  } cases[] = {{99, " 7 8 9"}, {100, nullptr}, {101, "  7  8  9"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.atoms);
    fortio::reset_units();
    std::remove("fort.15");
    testsupport::settings().symmetry_switches.symm_run = shared::kTrue;
    interface_tables().fdat.cicsd.fill(0);
    interface_tables().fdat.cicsd(15) = 3;
    interface_tables().fdat.cicsd(3708) = 7;
    interface_tables().fdat.cicsd(3709) = 8;
    interface_tables().fdat.cicsd(3710) = 9;
    interface_tables().nspen = 1;
    interface_tables().atom_pointer.species(3, 1) = c.atoms;
    for (int i = 1; i <= c.atoms; ++i) interface_tables().atom_pointer.inequivalent(1, i) = 1;
    interface_tables().n_inequiv = c.atoms;
    FTable<double, 3, 3> u;
    for (int k = 1; k <= 3; ++k) u(k, k) = 1.0;
    testsupport::capture("", [&] { otfdat(testsupport::model(), testsupport::settings(), interface_tables(), u.view2()); });
    const auto f15 = lines_of(dir_->read_file("fort.15"));
    // header, cell, the atom records (three to a record), then the connectivity.
    const std::size_t atom_records = static_cast<std::size_t>((c.atoms + 2) / 3);
    if (c.last) {
      ASSERT_EQ(f15.size(), 2 + atom_records + 1);
      EXPECT_EQ(f15.back(), c.last);
    } else {
      EXPECT_EQ(f15.size(), 2 + atom_records);
    }
  }
}

// The element an atom's label names: the preprocessor's labels, labels written by hand in
// capitals or with a digit after a one-letter symbol, and a label that names none.
TEST(LabelElement, ElementOfALabel) {
  const struct {
    const char* label;
    int record;
  } cases[] = {{"Na01_1____1____", 11}, {"Cl01_1____2____", 17}, {"C_W3_1____", 6}, {"H_W1I3____", 1}, {"D_01_1____", 111},
               {"Ca01", 20},           {"NA_core", 11},         {"CL_core", 17},    {"C1", 6},          {"OW", 8},
               {"c_w3", 6},            {"S", 16},               {"X1", 0},          {"", 0}};
  for (const auto& c : cases) EXPECT_EQ(label_element(c.label), c.record) << c.label;
}

// Without the symmetry tables the two files hold the relaxed crystal as the simple file has it:
// the primitive cell, P1 (LATT -1, the identity its one operator), Z, the elements, and every
// atom named by its element and number, at the fractions computed here from the cell and the
// positions.
TEST_F(StructureFiles, WithoutSymmetryTablesTheFilesHoldThePrimitiveCellInP1) {
  interface_tables().fdat.chicsd.replace(0, 17, "#NOSYMM01P1      ");
  interface_tables().fdat.chicsd.replace(kTitleStart - 1, 12, "Test crystal");
  interface_tables().fdat.cicsd.fill(0);
  interface_tables().fdat.cicsd(7) = 12;
  FTable<double, 3, 3> u;
  for (int k = 1; k <= 3; ++k) u(k, k) = 1.0;
  otfdat(testsupport::model(), testsupport::settings(), interface_tables(), u.view2());
  otshlx(testsupport::model(), testsupport::settings(), interface_tables(), u.view2(), u.view2(), u.view2());
  fortio::flush_all();
  double a[3][3];
  double cell[6];
  for (int k = 0; k < 3; ++k) {
    for (int i = 0; i < 3; ++i) a[k][i] = testsupport::model().lattice.vectors(i + 1, k + 1);
    cell[k] = 4.0 * std::sqrt(a[k][0] * a[k][0] + a[k][1] * a[k][1] + a[k][2] * a[k][2]);
  }
  for (int i = 0; i < 3; ++i) {
    const int j = (i + 1) % 3, k = (i + 2) % 3;
    cell[3 + i] = std::acos(16.0 * (a[j][0] * a[k][0] + a[j][1] * a[k][1] + a[j][2] * a[k][2]) / (cell[j] * cell[k])) * 180.0 / M_PI;
  }
  const char* names[3] = {"Na1", "Cl1", "Cl2"};
  const int sfac[3] = {1, 2, 2};

  const auto f16 = lines_of(dir_->read_file("fort.16"));
  ASSERT_EQ(f16.size(), 9u) << dir_->read_file("fort.16");
  EXPECT_EQ(f16[0], "TITLTest crystal");
  EXPECT_EQ(field(f16[1], 1, 8), "CELL 1.0");
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(real_field(f16[1], 10 + 10 * k, 9), cell[k], 5.1e-5) << k;
  EXPECT_EQ(f16[2], "ZERR    1 0.0 0.0 0.0 0.0 0.0 0.0");
  EXPECT_EQ(f16[3], "LATT  -1");
  EXPECT_EQ(f16[4], "SFAC Na Cl ");
  for (int s = 1; s <= 3; ++s) {
    const std::string& r = f16[static_cast<std::size_t>(s + 4)];
    EXPECT_EQ(field(r, 1, 7), std::string(names[s - 1]) + "    ");
    EXPECT_EQ(int_field(r, 10, 4), sfac[s - 1]);
    const auto& p = testsupport::model().atom_records(s).position;
    const double pos[3] = {p[0], p[1], p[2]};
    const auto f = cramer(a, pos);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(real_field(r, 15 + 13 * k, 12), f[static_cast<std::size_t>(k)], 6e-9);
  }
  EXPECT_EQ(f16[8], "END");

  const auto f15 = lines_of(dir_->read_file("fort.15"));
  ASSERT_EQ(f15.size(), 7u) << dir_->read_file("fort.15");
  EXPECT_EQ(field(f15[0], 1, 9), "#NOSYMM01");
  EXPECT_EQ(int_field(f15[0], 39, 3), 1);  // header word 10: one operator
  EXPECT_EQ(int_field(f15[0], 42, 3), 2);  // 11: two elements
  EXPECT_EQ(int_field(f15[0], 45, 3), 3);  // 12: three atoms
  EXPECT_EQ(int_field(f15[0], 48, 3), 0);  // 13: none generated
  EXPECT_EQ(int_field(f15[0], 59, 1), 2);  // 18: three atoms to a record
  EXPECT_EQ(int_field(f15[0], 60, 1), 2);  // 19: every operator listed
  for (int k = 0; k < 6; ++k) {
    const double x = int_field(f15[1], 1 + 6 * k, 6) * std::pow(10.0, -int_field(f15[1], 37 + k, 1));
    EXPECT_NEAR(x, cell[k], 5e-6 * cell[k]) << k;
  }
  EXPECT_EQ(field(f15[1], 64, 11), "P1        1");
  EXPECT_EQ(f15[2], "Test crystal");
  EXPECT_EQ(f15[3], "211 0121 0112 0");
  EXPECT_EQ(f15[4], "Na  1Cl  2");
  for (int s = 1; s <= 3; ++s) {
    const int at = 1 + 27 * (s - 1);
    EXPECT_EQ(field(f15[5], at, 5), std::string(names[s - 1]) + "  ");
    const auto& p = testsupport::model().atom_records(s).position;
    const double pos[3] = {p[0], p[1], p[2]};
    const auto f = cramer(a, pos);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(int_field(f15[5], at + 5 + 7 * k, 7) * 1e-5, f[static_cast<std::size_t>(k)], 5.1e-6);
  }
  EXPECT_EQ(f15[6], "");  // no connectivity
}

// A primitive cell of 21 elements has no room in the FDAT layout (20 element records): no block
// goes to fort.15, the report and the screen say where the structure is, and fort.16 holds it.
TEST(StructureFilesBeyondFdat, TwentyOneElementsAreLeftOutOfFort15) {
  testsupport::ScratchDir dir("structure_files_p1");
  const char* symbols[21] = {"H_", "He", "Li", "Be", "B_", "C_", "N_", "O_", "F_", "Ne", "Na",
                             "Mg", "Al", "Si", "P_", "S_", "Cl", "Ar", "K_", "Ca", "Sc"};
  std::string input = "CUTO 12.0 1.0\nLATT\n 1.0 0.0 0.0\n 0.0 1.0 0.0\n 0.0 0.0 1.0\nBASI\n";
  for (int k = 0; k < 21; ++k) {
    char line[120];
    std::snprintf(line, sizeof line, "%s01_core       %.3f %.3f %.3f\nLEVEL 0\n 0.0\n", symbols[k], 0.05 + 0.3 * (k % 3),
                  0.05 + 0.3 * ((k / 3) % 3), 0.05 + 0.3 * (k / 9));
    input += line;
  }
  input += "ENDS\nNOIO\nZVAL 1\nDBAS 0\nPRIN VARN 0\nPOTE\nSPEC\nH_ 0.0 1.008\nENDS\n"
           "BUCK H_01 He01\n 100.0 0.3 0.0 10.0\nENDS\nENDS\nSTAR VARN\nMAXI 0\nENGO 0\nSTAR\nSTOP\n";
  auto run = testsupport::run_directives(input);
  ASSERT_EQ(run.status, 0) << run.output;
  fortio::reset_units();
  std::remove("fort.15");
  std::remove("fort.16");
  FTable<double, 3, 3> u;
  for (int k = 1; k <= 3; ++k) u(k, k) = 1.0;
  auto r = testsupport::capture("", [&] {
    otfdat(testsupport::model(), testsupport::settings(), interface_tables(), u.view2());
    otshlx(testsupport::model(), testsupport::settings(), interface_tables(), u.view2(), u.view2(), u.view2());
  });
  fortio::flush_all();
  EXPECT_NE(r.output.find("\n Note - the relaxed crystal (    21 atoms of  21 elements in its primitive cell) does not fit the FDAT layout\n"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("fort.16 (SHELX)\n and fort.13 hold the relaxed structure\n"), std::string::npos);
  EXPECT_EQ(dir.read_file("fort.15"), "");
  const auto f16 = lines_of(dir.read_file("fort.16"));
  ASSERT_EQ(f16.size(), 5u + 21u + 1u);
  EXPECT_EQ(f16[4], "SFAC H He Li Be B C N O F Ne Na Mg Al Si P S Cl Ar K Ca Sc ");
  EXPECT_EQ(field(f16[25], 1, 13), "Sc1        21");
  testsupport::reset_kalmort();
}

// Hydrogen's heavy isotopes carry hydrogen's label in the directive file; their mass (SPEC)
// names them D and T in the relaxed structure, so that a structure program reads back the mass.
TEST(StructureFilesHydrogenIsotopes, TheMassOfAHydrogenNamesItsIsotope) {
  // Hydrogen's label with the mass of each isotope; and labels that name deuterium and tritium
  // themselves, with masses rounded as older files give them.
  const struct {
    const char* type;
    const char* mass;
    const char* symbol;
  } cases[] = {{"H_", "1.00794", "H"}, {"H_", "2.01410178", "D"}, {"H_", "3.01604928", "T"},
               {"D_", "2.0", "D"},     {"T_", "3.0", "T"}};
  for (const auto& c : cases) {
    testsupport::ScratchDir dir("structure_files_isotopes");
    const std::string t = c.type;
    const std::string input = "CUTO 12.0 1.0\nLATT\n 1.0 0.0 0.0\n 0.0 1.0 0.0\n 0.0 0.0 1.0\nBASI\n"
                              "O_01_core       0.100 0.100 0.100\nLEVEL 0\n 0.0\n" +
                              t + "01_core       0.400 0.100 0.100\nLEVEL 0\n 0.0\n" + t +
                              "02_core       0.100 0.400 0.100\nLEVEL 0\n 0.0\n"
                              "ENDS\nNOIO\nZVAL 1\nDBAS 0\nPRIN VARN 0\nPOTE\nSPEC\nO_ 0.0 15.9994\n" +
                              t + " 0.0 " + c.mass + "\nENDS\nBUCK O_01 " + t +
                              "01\n 100.0 0.3 0.0 10.0\nENDS\nENDS\nSTAR VARN\nMAXI 0\nENGO 0\nSTAR\nSTOP\n";
    auto run = testsupport::run_directives(input);
    ASSERT_EQ(run.status, 0) << run.output;
    fortio::reset_units();
    std::remove("fort.16");
    FTable<double, 3, 3> u;
    for (int k = 1; k <= 3; ++k) u(k, k) = 1.0;
    testsupport::capture("", [&] {
      otshlx(testsupport::model(), testsupport::settings(), interface_tables(), u.view2(), u.view2(), u.view2());
    });
    fortio::flush_all();
    const auto f16 = lines_of(dir.read_file("fort.16"));
    ASSERT_EQ(f16.size(), 5u + 3u + 1u) << c.symbol;
    EXPECT_EQ(f16[4], std::string("SFAC O ") + c.symbol + " ") << c.mass;
    EXPECT_EQ(field(f16[6], 1, 2), std::string(c.symbol) + "1") << c.mass;
    EXPECT_EQ(field(f16[7], 1, 2), std::string(c.symbol) + "2") << c.mass;
    testsupport::reset_kalmort();
  }
}

}  // namespace
