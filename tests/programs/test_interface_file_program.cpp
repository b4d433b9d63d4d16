// The interface file as a user meets it: kalmort run beside a fort.20 with FDAT or SYMM —
// the formula units it reports, a relaxation whose structure files carry the reference
// structure's title, code and space group, and a symmetry-adapted run that reads its tables
// and relaxes in their coordinates.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support/program_run.hpp"

namespace {

using testsupport::lines_of;

bool has_line(const std::string& text, const std::string& line) {
  for (const auto& l : lines_of(text)) {
    if (l == line) return true;
  }
  return false;
}

template <typename... A>
std::string record(const char* layout, A... values) {
  char buf[256];
  std::snprintf(buf, sizeof buf, layout, values...);
  return std::string(buf) + "\n";
}

// An FDAT entry of two ions: header, cell record (edges a with four decimals, right angles),
// the title, the identity operator, the two atoms and an empty connectivity record.
std::string fdat_entry(const char* code, const char* space_group, int z, const std::string& title, double a) {
  const int length = static_cast<int>(title.size());
  std::string f;
  // Header: marker, code, 2I1, 2I6, 11I3 (5: records, 6-9: text, 10: operators, 11: elements,
  // 12-13: atoms, 14: list, 15: connectivity), 12I1 (16: cell record, 18: atom style, 19:
  // centrosymmetric), 10X, I2.
  f += record("#%-8s%1d%1d%6d%6d%3d%3d%3d%3d%3d%3d%3d%3d%3d%3d%3d%1d%1d%1d%1d%1d%1d%1d%1d%1d%1d%1d%1d%10s%2d", code, 0, 3,
              0, 0, 0, length, 0, 0, 0, 1, 0, 2, 0, 0, 0, 1, 0, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, "", 0);
  const int edge = static_cast<int>(std::lround(a * 1e4));
  f += record("%6d%6d%6d%6d%6d%6d%1d%1d%1d%1d%1d%1d%12s%3d%3d%3d%-8s%3d%2d", edge, edge, edge, 90000, 90000, 90000, 4, 4,
              4, 3, 3, 3, "", 0, 0, 0, space_group, z, 0);
  for (int k = 0; k < length; k += 80) f += title.substr(static_cast<std::size_t>(k), 80) + "\n";
  f += record("%1d%1d%1d%2d%1d%1d%1d%2d%1d%1d%1d%2d", 2, 1, 1, 0, 1, 2, 1, 0, 1, 1, 2, 0);
  f += record("%-5s%7d%7d%7d %-5s%7d%7d%7d", "NA1", 0, 0, 0, "CL1", 50000, 0, 0);
  f += "\n";
  return f;
}

// The twelve tables of a P1 crystal of two free ions (one type, one class, one representation).
// Each ion's three translations are stored in full, or, with a short store, the store ends
// after the first function of each.
std::string p1_tables(bool full_store = true) {
  std::string t;
  // One table: its values `per` to a record, each in `width` columns.
  auto table = [&t](const auto& v, std::size_t per, const char* layout, std::size_t width) {
    std::string line;
    for (std::size_t k = 0; k < v.size(); ++k) {
      line += record(layout, v[k]).substr(0, width);
      if (k % per == per - 1 || k + 1 == v.size()) {
        t += line + "\n";
        line.clear();
      }
    }
    if (v.empty()) t += "\n";
  };
  auto ints = [&table](const std::vector<int>& v) { table(v, 10, "%8d", 8); };
  auto reals = [&table](const std::vector<double>& v) { table(v, 4, "%20.12E", 20); };
  // Species (each one inequivalent atom), the atoms' basis positions, last members, types.
  ints({2, 1, 1, 2, 1, 2, 1, 2, 2, 1, 2, 1, 2, 1, 2});
  // The range of inequivalent centres, their four-word records, the centres of the cell.
  ints({0, 1, 2, 2, 1, 2, 1, 2, 1, 2, 1, 2, 2});
  ints({2, 1, 1, 1, 2, 1, 2, 11, 17});                // elements: Na, Cl
  reals({1, 0, 0, 0, 1, 0, 0, 0, 1});                 // centring matrix
  ints({0, 0});                                       // molecule numbers of the centres
  // One operator, class and representation; the twelve reduction counts; no matrices.
  std::vector<int> group = {1, 1, 1, 1, -1, 1, 1, 1};
  for (int k = 0; k < 12; ++k) group.push_back(k == 0 ? 3 : 0);
  for (int v : {0, 0, 1, 1, 1}) group.push_back(v);
  ints(group);
  reals({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});  // the identity
  // Two types (the ions) of one member, three translations and three rotations each (written
  // for ions too; no molecule turns them).
  if (full_store) {
    ints({2, 1, 10, 3, 3, 1, 1, 1, 18, 18, 1, 10, 3, 3});
  } else {
    ints({2, 1, 4, 3, 3, 1, 1, 1, 6, 0, 1, 1, 0, 0});
  }
  ints({7, 7, 6, 0, 6, 12, 144, 12});                 // projection record, sizes
  std::vector<double> fn(54, 0.0);
  for (int k : {0, 4, 8, 45, 49, 53}) fn[static_cast<std::size_t>(k)] = 1.0;
  // The unit strains, the shears as engineering shears (√2 times the orthonormal √2·yz's element).
  for (int k = 0; k < 6; ++k) fn[static_cast<std::size_t>(9 + 7 * k)] = k < 3 ? 1.0 : std::sqrt(2.0);
  reals(fn);
  ints({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 3, 6, 3});
  if (full_store) {
    // The translation store, then the rotation store: unit displacements of each ion.
    reals({1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1});
  } else {
    reals({1, 0, 0, 1, 0, 0});
  }
  return t;
}

// The rock-salt relaxation without its title and ZVAL: the interface file gives both.
std::string rocksalt_without_title(const std::string& first) {
  std::string out = first;
  bool in_title = false;
  for (const auto& l : lines_of(testsupport::example_text("rocksalt/rocksalt_relax.dmain"))) {
    if (l == "TITL") in_title = true;
    if (!in_title && l.rfind("ZVAL", 0) != 0) out += l + "\n";
    if (l == "ENDS" && in_title) in_title = false;
  }
  return out;
}

TEST(InterfaceFileProgram, FdatReportsZScaledByTheCentring) {
  const std::string file = fdat_entry("CENTRED1", "C2/c", 8, "A C-centred crystal", 5.0);
  auto r = testsupport::run_program("FDAT\nSTOP\n", {{"fort.20", file}});
  EXPECT_EQ(r.status, 0) << r.output;
  const auto lines = lines_of(r.output);
  std::size_t k = 0;
  while (k < lines.size() && lines[k] != " Fdat format file read in") ++k;
  ASSERT_LT(k + 4, lines.size()) << r.output;
  EXPECT_EQ(lines[k + 3], " Number of formula units per primitive cell");
  EXPECT_EQ(lines[k + 4], " (read from FDAT file and scaled by centring factor) =       4");

  r = testsupport::run_program("ZVAL 2\nFDAT\nSTOP\n", {{"fort.20", file}}, {}, "zval");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(has_line(r.output, " Z (Number of formula units per primitive cell) has been read from input file"));
  EXPECT_TRUE(has_line(r.output, " Value read from FDAT file is ignored"));

  r = testsupport::run_program("FDAT\nSTOP\n", {{"fort.20", fdat_entry("NOZVALUE", "C2/c", 0, "No Z", 5.0)}}, {},
                               "noz");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(has_line(r.output, " No Z value has been supplied, TOLVEN will"));
  EXPECT_TRUE(has_line(r.output, " attempt to work out a value"));

  r = testsupport::run_program("FDAT\nSTOP\n", {}, {}, "missing");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has_line(r.output, " Error - unable to read file fort.20 : the file cannot be opened")) << r.output;
  // Which file it is, and where it is looked for.
  EXPECT_TRUE(has_line(r.output, " fort.20 is VESTROMAL's interface file (the structure and its symmetry tables), which SYMM and FDAT"))
      << r.output;
  EXPECT_TRUE(has_line(r.output, " read from the directory KALMORT runs in. VESTROMAL writes it there beside the directive file:"));
}

// The relaxed rock salt written with the reference structure's title and code: the report in
// the conventional face-centred cubic cell of its space group; the structure files, without the
// symmetry tables that name the asymmetric unit, the relaxed primitive cell in P1 with both ions.
TEST(InterfaceFileProgram, RelaxationWritesTheReferenceStructure) {
  const std::string title = "Sodium chloride from the interface file";
  const std::string file = fdat_entry("NACLREF1", "Fm-3m", 4, title, 5.64);
  auto r = testsupport::run_program(rocksalt_without_title("FDAT\n"), {{"fort.20", file}}, {"fort.15", "fort.16"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(has_line(r.output, " (read from FDAT file and scaled by centring factor) =       1"));
  const auto f16 = lines_of(r.files.at("fort.16"));
  EXPECT_NE(r.output.find("\nChanges in structure during program run (Refer to centered cell)\n"), std::string::npos);
  EXPECT_NE(r.output.find("\n   Initial =>     5.6400     5.6400     5.6400    90.0000    90.0000    90.0000\n"), std::string::npos);
  ASSERT_EQ(f16.size(), 8u) << r.files.at("fort.16");
  EXPECT_EQ(f16[0], "TITL" + title);
  ASSERT_EQ(f16[1].substr(0, 8), "CELL 1.0");
  const double a = std::stod(f16[1].substr(9, 9));
  EXPECT_GT(a, 5.0 / std::sqrt(2.0));
  EXPECT_LT(a, 6.0 / std::sqrt(2.0));
  for (int i = 1; i < 3; ++i) EXPECT_EQ(f16[1].substr(9 + 10 * static_cast<std::size_t>(i), 9), f16[1].substr(9, 9));
  for (int i = 3; i < 6; ++i) EXPECT_EQ(f16[1].substr(9 + 10 * static_cast<std::size_t>(i), 9), "  60.0000");
  EXPECT_EQ(f16[3], "LATT  -1");
  EXPECT_EQ(f16[4], "SFAC Na Cl ");
  const auto f15 = lines_of(r.files.at("fort.15"));
  ASSERT_GE(f15.size(), 6u);
  EXPECT_EQ(f15[0].substr(0, 9), "#NACLREF1");
  EXPECT_EQ(f15[1].substr(63, 11), "P1        1");
  EXPECT_EQ(f15[2], title);
  EXPECT_EQ(f15[5].substr(0, 5), "Na1  ");
}

// SYMM reads the whole table set (a second SYMM meets the end of the file), and the relaxation
// then runs in the symmetry-adapted coordinates: in P1 one representation holds everything,
// whose eigenvalues are written at every pass (the example prints every cycle). Tables whose function store
// ends before a function it lists are refused before the relaxation starts.
TEST(InterfaceFileProgram, SymmetryAdaptedRunRelaxesInItsCoordinates) {
  const std::string file = fdat_entry("NACLP1  ", "P1", 1, "Rock salt in P1", 5.64) + p1_tables();
  auto r = testsupport::run_program("SYMM\nSYMM\nSTOP\n", {{"fort.20", file}}, {}, "twice");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has_line(r.output, " Error - unable to read file fort.20 : end of file after 0 records")) << r.output;

  r = testsupport::run_program(rocksalt_without_title("SYMM\n"), {{"fort.20", file}}, {"fort.12"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(has_line(r.output, " Symmetry Adapted"));
  int written = 0;
  for (const auto& l : lines_of(r.output)) written += l == " EIGENVALUES FOR REPRESENTATION   1" ? 1 : 0;
  EXPECT_GE(written, 2) << r.output;
  EXPECT_TRUE(has_line(r.files.at("fort.12"), " Minimum passed eigenvalue test")) << r.files.at("fort.12");

  const std::string short_store = fdat_entry("NACLP1  ", "P1", 1, "Rock salt in P1", 5.64) + p1_tables(false);
  r = testsupport::run_program(rocksalt_without_title("SYMM\n"), {{"fort.20", short_store}}, {}, "short");
  EXPECT_EQ(r.status, 1);
  // Refused when the tables are read: the functions of 9 values cannot start in a store of 6.
  EXPECT_TRUE(has_line(r.output, " ERROR - fort.20, line    23: the start in the translation store of the functions "
                                 "of type 1, representation 1 is          1; it must lie in          1 to         -2"))
      << r.output;
  EXPECT_EQ(r.output.find("Commencing with VARNO"), std::string::npos) << r.output;
}

}  // namespace
