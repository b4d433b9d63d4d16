// List-directed input and output of one integer against a table gfortran produced
// (tests/data/list_directed_table.txt): the form of the journal's integer answers and the
// reading of them back, blank records, separators, null values, repeat counts and failures.
#include <gtest/gtest.h>

#include <fstream>

#include "fortio/format.hpp"
#include "fortio/read.hpp"
#include "fortio/units.hpp"
#include "support/capture.hpp"

namespace {

std::string between_bars(const std::string& s) {
  const auto a = s.find('|');
  const auto b = s.rfind('|');
  return s.substr(a + 1, b - a - 1);
}

std::vector<std::string> table_lines(const std::string& kind) {
  std::ifstream in(std::string(TEST_DATA_DIR) + "/list_directed_table.txt");
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(kind + " ", 0) == 0) out.push_back(line);
  }
  return out;
}

TEST(ListDirected, IntegerOutputAsGfortranWritesIt) {
  const auto lines = table_lines("write");
  ASSERT_EQ(lines.size(), 7u);
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    const int value = std::stoi(line.substr(6, line.find(' ', 6) - 6));
    EXPECT_EQ(fortio::list_integer(value), between_bars(line));
  }
}

TEST(ListDirected, IntegerInputAsGfortranReadsIt) {
  const auto lines = table_lines("read");
  ASSERT_EQ(lines.size(), 27u);
  testsupport::ScratchDir dir("list_directed");
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    std::string text = between_bars(line);
    std::string file;
    for (std::size_t p = 0;;) {
      const std::size_t q = text.find('~', p);
      file += text.substr(p, q == std::string::npos ? std::string::npos : q - p) + "\n";
      if (q == std::string::npos) break;
      p = q + 1;
    }
    if (text.empty()) file = "\n";
    dir.write_file("fort.52", file);
    fortio::close_unit(52);
    std::istringstream rest(line.substr(line.rfind('|') + 2));
    std::string outcome;
    int expected = 0;
    rest >> outcome >> expected;
    int value = 99;
    const fortio::ReadOutcome r = fortio::read_list_integer_status(52, value);
    const std::string got = r.status == 0 ? "ok" : r.status < 0 ? "eof" : "error";
    EXPECT_EQ(got, outcome);
    EXPECT_EQ(value, expected);
  }
}

TEST(ListDirected, FailureStopsWithTheReason) {
  testsupport::ScratchDir dir("list_directed_stop");
  dir.write_file("fort.53", "abc\n");
  int value = 0;
  auto run = testsupport::capture("", [&] { fortio::read_list_integer(53, value); });
  EXPECT_TRUE(run.stopped);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, "\n Error - unable to read file fort.53 : Bad integer for item 1 in list input\n\n");
}

}  // namespace
