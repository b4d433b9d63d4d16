// List-directed input and output against a table gfortran produced
// (tests/data/list_directed_table.txt): one integer (the form of the journal's integer answers
// and the reading of them back, blank records, separators, null values, repeat counts and
// failures), and two integers with two reals running over records, read in the Fortran form
// and in the plain form of this program's own input files.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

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

// The records of a table line, '~' separating them.
std::string file_of(const std::string& text) {
  if (text.empty()) return "\n";
  std::string file;
  for (std::size_t p = 0;;) {
    const std::size_t q = text.find('~', p);
    file += text.substr(p, q == std::string::npos ? std::string::npos : q - p) + "\n";
    if (q == std::string::npos) break;
    p = q + 1;
  }
  return file;
}

std::string outcome_of(const fortio::ReadOutcome& r) { return r.status == 0 ? "ok" : r.status < 0 ? "eof" : "error"; }

TEST(ListDirected, IntegerInputAsGfortranReadsIt) {
  const auto lines = table_lines("read");
  ASSERT_EQ(lines.size(), 27u);
  testsupport::ScratchDir dir("list_directed");
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    dir.write_file("fort.52", file_of(between_bars(line)));
    fortio::close_unit(52);
    std::istringstream rest(line.substr(line.rfind('|') + 2));
    std::string outcome;
    int expected = 0;
    rest >> outcome >> expected;
    int value = 99;
    const fortio::ReadOutcome r = fortio::read_list_integer_status(52, value);
    EXPECT_EQ(outcome_of(r), outcome);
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
  EXPECT_EQ(run.output, "\n Error - unable to read file fort.53 : Bad integer for item 1 in list input, on line 1\n\n");
}

// One expected line of the values table: READ(u,*) i, j, x, y and then READ(u,*) k.
struct ValuesCase {
  std::string records;
  std::string outcome;
  int i = 0, j = 0;
  double x = 0.0, y = 0.0;
  std::string next_outcome;
  int k = 0;
};

std::vector<ValuesCase> values_table() {
  std::vector<ValuesCase> cases;
  for (const std::string& line : table_lines("values")) {
    ValuesCase c;
    const auto a = line.find('|');
    const auto b = line.find('|', a + 1);
    c.records = line.substr(a + 1, b - a - 1);
    const auto bar = line.find(" | ", b + 1);
    std::istringstream first(line.substr(b + 1, bar - b - 1));
    first >> c.outcome >> c.i >> c.j >> c.x >> c.y;
    std::istringstream second(line.substr(bar + 3));
    second >> c.next_outcome >> c.k;
    cases.push_back(c);
  }
  return cases;
}

struct ValuesRead {
  fortio::ReadOutcome first, second;
  int i = 99, j = 99, k = 99;
  double x = 9.5, y = 9.5;
};

ValuesRead read_values(testsupport::ScratchDir& dir, const std::string& records, fortio::ListForm form) {
  dir.write_file("fort.54", file_of(records));
  fortio::close_unit(54);
  ValuesRead v;
  fortio::TargetList list;
  list.add(v.i);
  list.add(v.j);
  list.add(v.x);
  list.add(v.y);
  v.first = fortio::read_list_items(54, list.targets, form);
  if (v.first.status == 0) {
    fortio::TargetList next;
    next.add(v.k);
    v.second = fortio::read_list_items(54, next.targets, form);
  }
  return v;
}

// The Fortran form reads every case as gfortran does: the values (to the last bit), the items
// a null value or a slash leaves alone, and where the next read starts.
TEST(ListDirected, ValuesOverRecordsAsGfortranReadsThem) {
  const auto cases = values_table();
  ASSERT_EQ(cases.size(), 27u);
  testsupport::ScratchDir dir("list_directed_values");
  for (const ValuesCase& c : cases) {
    SCOPED_TRACE(c.records);
    const ValuesRead v = read_values(dir, c.records, fortio::ListForm::Fortran);
    EXPECT_EQ(outcome_of(v.first), c.outcome) << v.first.message;
    EXPECT_EQ(v.i, c.i);
    EXPECT_EQ(v.j, c.j);
    EXPECT_EQ(v.x, c.x);
    EXPECT_EQ(v.y, c.y);
    if (c.outcome == "ok") {
      EXPECT_EQ(outcome_of(v.second), c.next_outcome);
      EXPECT_EQ(v.k, c.k);
    }
  }
}

// The plain form gives gfortran's values wherever the records hold values only; a null value,
// a repeat count, a slash or a semicolon is refused, naming the record and the value.
TEST(ListDirected, PlainFormTakesValuesOnly) {
  testsupport::ScratchDir dir("list_directed_plain");
  int refused = 0;
  for (const ValuesCase& c : values_table()) {
    SCOPED_TRACE(c.records);
    const ValuesRead v = read_values(dir, c.records, fortio::ListForm::Plain);
    const bool special = c.records.find(",,") != std::string::npos || c.records[0] == ',' ||
                         c.records.find_first_of("/*;") != std::string::npos;
    if (special) {
      ++refused;
      EXPECT_GT(v.first.status, 0);
      EXPECT_EQ(v.first.message.rfind("record 1, value ", 0), 0u) << v.first.message;
      continue;
    }
    EXPECT_EQ(outcome_of(v.first), c.outcome) << v.first.message;
    if (c.outcome != "ok") continue;
    EXPECT_EQ(v.i, c.i);
    EXPECT_EQ(v.j, c.j);
    EXPECT_EQ(v.x, c.x);
    EXPECT_EQ(v.y, c.y);
    EXPECT_EQ(outcome_of(v.second), c.next_outcome);
    EXPECT_EQ(v.k, c.k);
  }
  EXPECT_EQ(refused, 6);
}

// What a plain read says when it fails: the record and the value it stopped at, and the record
// the file ended after; the program stops naming the file.
TEST(ListDirected, PlainFormFailuresNameTheRecord) {
  testsupport::ScratchDir dir("list_directed_plain_failures");
  struct Case {
    const char* records;
    int status;
    const char* message;
  } cases[] = {
      {"1 2\n3.5\n4.5.1\n", 4, "record 3, value 4: malformed number \"4.5.1\""},
      {"1 2\n\n3.5 nan\n", 4, "record 3, value 4: malformed number \"nan\""},
      {"1 2 3.5 1e999\n", 4, "record 1, value 4: malformed number \"1e999\""},
      {"1 2.0 3 4\n", 4, "record 1, value 2: malformed integer \"2.0\""},
      {"1 2 3\n\n", -1, "end of file after record 2, before all values were read"},
      {"1\n2 3, ,4\n", 4, "record 2, value 4: a value is missing between two commas"},
      {"1 2 2*3.5\n", 4, "record 1, value 3: malformed value \"2*3.5\" (repeat counts are not read)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.records);
    dir.write_file("fort.55", c.records);
    fortio::close_unit(55);
    int i = 0, j = 0;
    double x = 0.0, y = 0.0;
    const fortio::ReadOutcome r = fortio::read_list_status(55, i, j, x, y);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.message, c.message);
  }
  dir.write_file("fort.55", "1 2 3.5 4.5.1\n");
  fortio::close_unit(55);
  int i = 0, j = 0;
  double x = 0.0, y = 0.0;
  auto run = testsupport::capture("", [&] { fortio::read_list(55, i, j, x, y); });
  EXPECT_TRUE(run.stopped);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output,
            "\n Error - unable to read file fort.55 : record 1, value 4: malformed number \"4.5.1\"\n\n");
}

}  // namespace
