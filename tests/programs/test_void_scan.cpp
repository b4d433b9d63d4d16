// The VOID scan as a user runs it: the rock-salt example's four points, the file named after
// the first point, a second stage reading void.input from its start, and every refusal (a
// range that ends before it starts among them) with its message and status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/program_run.hpp"
#include "support/text_edit.hpp"

namespace {

using testsupport::replaced;

using testsupport::lines_of;
using testsupport::ProgramRun;

const std::string kExample = testsupport::example_text("rocksalt_void/rocksalt_void.dmain");
const std::string kPoints = testsupport::example_text("rocksalt_void/void.input");

ProgramRun run_scan(const std::string& text, const std::string& points, const std::vector<std::string>& outputs,
                    const std::string& tag) {
  std::vector<std::pair<std::string, std::string>> inputs;
  if (!points.empty()) inputs.push_back({"void.input", points});
  return testsupport::run_program(text, inputs, outputs, tag);
}

// The rock-salt example: four records I8,E16.8 numbered 1 .. 4; the chloride at its own
// (relaxed) centre and at that centre plus a lattice vector gives the final lattice energy of
// the summary file; the report shows the section after the end-of-run report.
TEST(VoidScan, RockSaltExample) {
  auto r = run_scan(kExample, kPoints, {"outvoid00001", "fort.12"}, "example");
  ASSERT_EQ(r.status, 0) << r.output;
  const auto records = lines_of(r.files.at("outvoid00001"));
  ASSERT_EQ(records.size(), 4u) << r.files.at("outvoid00001");
  for (int p = 1; p <= 4; ++p) {
    const std::string& rec = records[static_cast<std::size_t>(p - 1)];
    ASSERT_EQ(rec.size(), 24u) << rec;
    EXPECT_EQ(std::stoi(rec.substr(0, 8)), p);
    EXPECT_EQ(rec.substr(20, 1), "E");
  }
  const double own = std::stod(records[0].substr(8));
  EXPECT_EQ(records[1].substr(8), records[0].substr(8));
  const std::string& summary = r.files.at("fort.12");
  const auto at = summary.find("Final Lattice Energy:   ");
  ASSERT_NE(at, std::string::npos);
  const double final_energy = std::stod(summary.substr(at + 24, 14));
  EXPECT_NEAR(own, final_energy, 1e-4);
  // Off its site the ion is less bound.
  EXPECT_GT(std::stod(records[2].substr(8)), own);
  EXPECT_GT(std::stod(records[3].substr(8)), own);
  EXPECT_LT(r.output.find("Changes in structure during program run"), r.output.find("VOID SECTION\n\n\n\n\n"));
}

// Points 7 and 8 of eight: the file is outvoid00007 and its records carry the point numbers.
// A second stage reads void.input from its start again.
TEST(VoidScan, NamesRangesAndASecondStage) {
  std::string points = "8\n7, 8\n";
  for (int p = 1; p <= 8; ++p) points += "0.25 " + std::to_string(0.05 * p) + " 0.0\n";
  auto r = run_scan(kExample, points, {"outvoid00007"}, "seven");
  ASSERT_EQ(r.status, 0) << r.output;
  const auto records = lines_of(r.files.at("outvoid00007"));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].substr(0, 8), "       7");
  EXPECT_EQ(records[1].substr(0, 8), "       8");

  // Two relaxation stages, each with its scan of the same file (the second would meet the end
  // of the file if the first had left it open where its reads ended).
  const std::string twice = replaced(kExample, "STOP\n", "STAR VARN\nCONP\nMAXI 5\nSTAR\nSTOP\n");
  auto two = run_scan(twice, kPoints, {"outvoid00001"}, "twice");
  ASSERT_EQ(two.status, 0) << two.output;
  int sections = 0;
  for (auto p = two.output.find("VOID SECTION"); p != std::string::npos; p = two.output.find("VOID SECTION", p + 1)) {
    ++sections;
  }
  EXPECT_EQ(sections, 2);
  EXPECT_EQ(lines_of(two.files.at("outvoid00001")).size(), 4u);
}

// Every refusal stops with its message (status 1) before any output file is written, and before
// the calculation: void.input is read through and checked as the calculation starts, not after the
// relaxation. The reads name void.input and the record.
TEST(VoidScan, Refusals) {
  const std::string point = "0.25 0.0 0.0\n";
  struct Case {
    const char* name;
    std::string text;
    std::string points;  // empty: no void.input
    std::string message;
  } cases[] = {
      {"no file", kExample, "", "\n Error - unable to open file void.input : no such file\n"},
      {"negative count", kExample, "-1\n1 1\n",
       "\n ERROR - VOID scan: void.input gives -1 points; the count cannot be negative\n"},
      // The count is judged before the range line is read: a negative count with no range after
      // it is refused as negative.
      {"negative count alone", kExample, "-1\n",
       "\n ERROR - VOID scan: void.input gives -1 points; the count cannot be negative\n"},
      {"no range line", kExample, "1\n",
       "\n Error - unable to read file void.input : end of file after record 1, before all values were read\n"},
      {"first point 0", kExample, "1\n0 1\n" + point,
       "\n ERROR - VOID scan: the first point to evaluate, 0, must lie in 1 .. 99999 (it names the output file)\n"},
      {"first point 100000", kExample, "1\n100000 1\n" + point,
       "\n ERROR - VOID scan: the first point to evaluate, 100000, must lie in 1 .. 99999 (it names the output file)\n"},
      {"last point beyond", kExample, "2\n1 3\n" + point + point,
       "\n ERROR - VOID scan: the last point to evaluate, 3, lies beyond the 2 points of void.input\n"},
      // A range that ends before it starts asks for nothing: a header written wrongly (here the
      // count line twice, which makes the count the first point and the first point the last).
      {"last before first", kExample, "4\n4\n1 4\n" + point + point + point + point,
       "\n ERROR - VOID scan: the last point, 1, lies before the first, 4\n"},
      {"last point 0", kExample, "1\n1 0\n" + point, "\n ERROR - VOID scan: the last point, 0, lies before the first, 1\n"},
      {"missing value", kExample, "2\n1 2\n" + point + "0.3 0.1\n",
       "\n Error - unable to read file void.input : end of file after record 4, before all values were read\n"},
      {"malformed number", kExample, "2\n1 2\n" + point + "0.3 0.1 0.0.1\n",
       "\n Error - unable to read file void.input : record 4, value 3: malformed number \"0.0.1\"\n"},
      {"repeat count", kExample, "2\n1 2\n" + point + "3*0.1\n",
       "\n Error - unable to read file void.input : record 4, value 1: malformed value \"3*0.1\" "
       "(repeat counts are not read)\n"},
      {"slash", kExample, "2\n1 /\n",
       "\n Error - unable to read file void.input : record 2, value 2: malformed value \"/\"\n"},
  };
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = run_scan(c.text, c.points, {"outvoid00001", "outvoid00004"}, std::to_string(k++));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output.find("VOID SECTION"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Number of iterations"), std::string::npos) << "no relaxation ran";
    EXPECT_NE(r.output.find(c.message), std::string::npos)
        << r.output.substr(r.output.size() > 800 ? r.output.size() - 800 : 0);
    EXPECT_EQ(r.files.at("outvoid00001"), "");
    EXPECT_EQ(r.files.at("outvoid00004"), "");
  }
}

// A void.input written on another system, its lines ended by CR LF, is read as the one with LF
// line ends: the same points, the same energies.
TEST(VoidScan, CrLfLineEndsAreReadAsTheDirectiveFileIs) {
  std::string crlf;
  for (char c : kPoints) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  ASSERT_NE(crlf, kPoints);
  auto lf = run_scan(kExample, kPoints, {"outvoid00001"}, "lf");
  ASSERT_EQ(lf.status, 0) << lf.output;
  auto r = run_scan(kExample, crlf, {"outvoid00001"}, "crlf");
  ASSERT_EQ(r.status, 0) << r.output.substr(r.output.size() > 800 ? r.output.size() - 800 : 0);
  EXPECT_EQ(lines_of(r.files.at("outvoid00001")).size(), 4u);
  EXPECT_EQ(r.files.at("outvoid00001"), lf.files.at("outvoid00001"));
}

// A refused Z never reaches the scan: the calculation does not start.
TEST(VoidScan, NoScanWithoutFormulaUnits) {
  auto r = run_scan(replaced(kExample, "ZVAL 1", "ZVAL -2"), "1\n1 1\n0.25 0.0 0.0\n", {"outvoid00001"}, "z");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find(" ERROR - ZVAL: the number of formula units per cell must be at least 1, value read in is"
                          "      -2\n"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(r.output.find("VOID SECTION"), std::string::npos);
  EXPECT_EQ(r.files.at("outvoid00001"), "");
}

}  // namespace
