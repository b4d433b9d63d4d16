// List-directed input of lists of items against a table gfortran produced
// (tests/data/list_directed_groups.txt): separators, null values, slashes, repeat counts, values
// over several records, reals with E and D exponents, character items cut and padded, failures
// and where each read leaves the file; and the read that starts at a record already read.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "fortio/list_input.hpp"
#include "fortio/units.hpp"
#include "support/capture.hpp"

namespace {

struct Case {
  std::string signature;
  std::string records;  // records joined by '~'
  std::string outcome;
  std::vector<std::string> values;
  std::string next;
  std::string line;
};

// "case <sig> |<records>| <outcome> <values...> next=|<record>|"; character values are
// written between square brackets and may hold blanks.
Case parse(const std::string& line) {
  Case c;
  c.line = line;
  std::size_t p = 5;
  const std::size_t sp = line.find(' ', p);
  c.signature = line.substr(p, sp - p);
  const std::size_t a = line.find('|', sp);
  const std::size_t nx = line.rfind(" next=|");
  const std::size_t b = line.rfind('|', nx - 1);
  c.records = line.substr(a + 1, b - a - 1);
  c.next = line.substr(nx + 7, line.size() - nx - 8);
  std::string rest = line.substr(b + 2, nx - b - 2);
  std::size_t q = rest.find(' ');
  c.outcome = rest.substr(0, q);
  q = q == std::string::npos ? rest.size() : q;
  while (q < rest.size()) {
    while (q < rest.size() && rest[q] == ' ') ++q;
    if (q >= rest.size()) break;
    if (rest[q] == '[') {
      const std::size_t e = rest.find(']', q);
      c.values.push_back(rest.substr(q + 1, e - q - 1));
      q = e + 1;
    } else {
      const std::size_t e = std::min(rest.find(' ', q), rest.size());
      c.values.push_back(rest.substr(q, e - q));
      q = e;
    }
  }
  return c;
}

std::vector<Case> table() {
  std::ifstream in(std::string(TEST_DATA_DIR) + "/list_directed_groups.txt");
  std::vector<Case> out;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("case ", 0) == 0) out.push_back(parse(line));
  }
  return out;
}

std::string file_of(const std::string& records) {
  std::string file;
  for (std::size_t p = 0;;) {
    const std::size_t q = records.find('~', p);
    file += records.substr(p, q == std::string::npos ? std::string::npos : q - p) + "\n";
    if (q == std::string::npos) break;
    p = q + 1;
  }
  return records.empty() ? std::string() : file;
}

struct Items {
  std::vector<int> integers = std::vector<int>(12, 99);
  std::vector<double> reals = std::vector<double>(12, 99.0);
  std::vector<std::string> labels = std::vector<std::string>(12, "zzzzzzzzzz");
  std::vector<std::string> words = std::vector<std::string>(12, "zzzzz");
  std::vector<fortio::Target> targets;
  // The items in signature order: i integer, r real, a 10 characters, w 5 characters.
  explicit Items(const std::string& signature) {
    fortio::TargetList list;
    int ni = 0, nr = 0, na = 0, nw = 0;
    for (char k : signature) {
      if (k == 'i') list.add(integers[ni++]);
      if (k == 'r') list.add(reals[nr++]);
      if (k == 'a') list.add(labels[na++]);
      if (k == 'w') list.add(words[nw++]);
    }
    targets = list.targets;
  }
  std::vector<std::string> values(const std::string& signature) const {
    std::vector<std::string> out;
    int ni = 0, nr = 0, na = 0, nw = 0;
    for (char k : signature) {
      if (k == 'i') out.push_back(std::to_string(integers[ni++]));
      if (k == 'r') {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.17E", reals[nr++]);
        out.push_back(buf);
      }
      if (k == 'a') out.push_back(labels[na++]);
      if (k == 'w') out.push_back(words[nw++]);
    }
    return out;
  }
};

// A real of the table (ES25.17E3) and one printed here (%.17E) name the same double.
bool same_value(const std::string& expected, const std::string& got, char kind) {
  if (kind != 'r') return expected == got;
  return std::strtod(expected.c_str(), nullptr) == std::strtod(got.c_str(), nullptr);
}

TEST(ListInput, ItemListsAsGfortranReadsThem) {
  const auto cases = table();
  ASSERT_EQ(cases.size(), 71u);
  testsupport::ScratchDir dir("list_input");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    dir.write_file("fort.54", file_of(c.records));
    fortio::close_unit(54);
    Items items(c.signature);
    const fortio::ReadOutcome r = fortio::list_input(54, nullptr, items.targets);
    const std::string got = r.status == 0 ? "ok" : r.status < 0 ? "eof" : "error";
    EXPECT_EQ(got, c.outcome) << r.message;
    // After a malformed value gfortran leaves the items undefined; otherwise every item holds
    // what gfortran stored (or kept).
    if (c.outcome != "error" && got == c.outcome) {
      const auto values = items.values(c.signature);
      ASSERT_EQ(values.size(), c.values.size());
      for (std::size_t k = 0; k < values.size(); ++k) {
        EXPECT_TRUE(same_value(c.values[k], values[k], c.signature[k])) << c.values[k] << " / " << values[k];
      }
    }
    std::string next;
    const int st = fortio::read_record(54, next);
    EXPECT_EQ(st == 0 ? next : "EOF", c.next);
    fortio::close_unit(54);
  }
}

TEST(ListInput, ReadFromARecordAlreadyReadGoesOnWithTheNextRecords) {
  testsupport::ScratchDir dir("list_reinput");
  dir.write_file("fort.55", "C1  0.1 0.2\n 0.3 Rank 2 ignored\n  -0.5\n  1.0 2.0\n  3.0\nlast\n");
  std::string first;
  ASSERT_EQ(fortio::read_record(55, first), 0);
  std::string label(10, ' ');
  std::string word(5, ' ');
  double x = 0, y = 0, z = 0;
  int rank = 0;
  const fortio::ReadOutcome r = fortio::list_reinput_status(55, first, label, x, y, z, word, rank);
  ASSERT_EQ(r.status, 0) << r.message;
  EXPECT_EQ(label, "C1        ");
  EXPECT_EQ(word, "Rank ");
  EXPECT_EQ(rank, 2);
  EXPECT_DOUBLE_EQ(z, 0.3);
  // Each group starts at a record of its own.
  double q = 0;
  std::vector<double> dipole(3, 0.0);
  fortio::list_input_or_stop(55, q);
  fortio::list_input_or_stop(55, dipole);
  EXPECT_EQ(q, -0.5);
  EXPECT_EQ(dipole, (std::vector<double>{1.0, 2.0, 3.0}));
  std::string next;
  ASSERT_EQ(fortio::read_record(55, next), 0);
  EXPECT_EQ(next, "last");
}

TEST(ListInput, ValuesOutsideTheDoubleRangeAndNotANumberAreMalformed) {
  testsupport::ScratchDir dir("list_input_range");
  for (const char* text : {"1.0E400", "-1d999", "inf", "NaN", "1.0 2.0 3.0E+9999"}) {
    SCOPED_TRACE(text);
    dir.write_file("fort.56", std::string(text) + "\n");
    fortio::close_unit(56);
    std::vector<double> v(3, 0.0);
    EXPECT_GT(fortio::list_input_status(56, v).status, 0);
    fortio::close_unit(56);
  }
}

// The reason names the item, as gfortran's does, and the line the item stands on.
TEST(ListInput, FailureOfTheStoppingFormNamesFileAndItem) {
  testsupport::ScratchDir dir("list_input_stop");
  dir.write_file("fort.57", " 1.0 2.0\n x\n");
  std::vector<double> v(3, 0.0);
  auto run = testsupport::capture("", [&] { fortio::list_input_or_stop(57, v); });
  EXPECT_TRUE(run.stopped);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, "\n Error - unable to read file fort.57 : Bad real number in item 3 of list input, on line 2\n\n");
  fortio::close_unit(57);
  dir.write_file("fort.57", " 1.0 2.0\n");
  run = testsupport::capture("", [&] { fortio::list_input_or_stop(57, v); });
  EXPECT_TRUE(run.stopped);
  EXPECT_EQ(run.output, "\n Error - unable to read file fort.57 : end of file\n\n");
}

}  // namespace

// Cases outside the table where readers of list input easily go astray, with what gfortran 12
// does with each: a semicolon opening a record is a null value (a comma there is the last
// value's separator), a repeat count is digits before the star and nothing else, a repeated
// value may be a quoted string, a quote starts a string only for a character item, a string's
// record end adds nothing, and a 32-bit overflow has a reason of its own.
TEST(ListInput, SeparatorsRepeatCountsAndStringsAsGfortranTakesThem) {
  struct Case {
    const char* kinds;  // i integer, r real, c character(len=6), per item
    const char* file;
    int status_sign;
    const char* message;
    std::vector<std::string> values;  // after a successful read
    const char* next;                 // the record the read leaves next
  } cases[] = {
      {"iii", "1\n;2,3\n", 0, "", {"1", "99", "2"}, "EOF"},
      {"iii", "1\n;;3\n", 0, "", {"1", "99", "99"}, "EOF"},
      {"iii", "1 ;\n2,3\n", 0, "", {"1", "2", "3"}, "EOF"},
      {"cc", "2*'a b'\n", 0, "", {"a b   ", "a b   "}, "EOF"},
      {"cc", "2*ab\n", 0, "", {"ab    ", "ab    "}, "EOF"},
      {"cc", "'ab\ncd' x\n", 0, "", {"abcd  ", "x     "}, "EOF"},
      {"cc", "a*b\n", -1, "end of file", {}, "EOF"},
      {"ii", "2*+5\n", 0, "", {"5", "5"}, "EOF"},
      {"ii", "-2*3\n", 1, "Bad integer for item 1 in list input", {}, "EOF"},
      {"ii", "*5\n", 1, "Bad integer for item 1 in list input", {}, "EOF"},
      {"ii", "a*b\n", 1, "Bad integer for item 1 in list input", {}, "EOF"},
      {"ii", "2**5\n", 1, "Bad integer for item 1 in list input", {}, "EOF"},
      {"ii", "99999999999\n", 1, "Integer overflow while reading item 1", {}, "EOF"},
      {"ii", "'ab\ncd' x\n", 1, "Bad integer for item 1 in list input", {}, "cd' x"},
      {"rr", "1.5*2\n", 1, "Bad real number in item 1 of list input", {}, "EOF"},
      {"rr", "-2*1.5\n", 1, "Bad real number in item 1 of list input", {}, "EOF"},
  };
  testsupport::ScratchDir dir("list_input_edges");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kinds) + " " + c.file);
    dir.write_file("fort.58", c.file);
    fortio::close_unit(58);
    std::vector<int> integers(4, 99);
    std::vector<double> reals(4, 99.0);
    std::vector<std::string> texts(4, "zzzzzz");
    fortio::TargetList list;
    for (std::size_t k = 0; c.kinds[k] != '\0'; ++k) {
      if (c.kinds[k] == 'i') list.add(integers[k]);
      if (c.kinds[k] == 'r') list.add(reals[k]);
      if (c.kinds[k] == 'c') list.add(texts[k]);
    }
    const fortio::ReadOutcome r = fortio::list_input(58, nullptr, list.targets);
    EXPECT_EQ((r.status > 0) - (r.status < 0), c.status_sign) << r.message;
    EXPECT_EQ(r.message, c.message);
    if (c.status_sign == 0) {
      for (std::size_t k = 0; k < c.values.size(); ++k) {
        EXPECT_EQ(c.kinds[k] == 'i' ? std::to_string(integers[k]) : texts[k], c.values[k]);
      }
    }
    std::string next;
    EXPECT_EQ(fortio::read_record(58, next) == 0 ? next : "EOF", c.next);
    fortio::close_unit(58);
  }
}

namespace {

// The values of one record alone, as a reader that holds groups of values to whole records
// counts them: separators, null values, repeat counts, a slash, and a malformed value named by
// its item in the whole group.
TEST(ListInput, ValuesOfOneRecord) {
  struct RecordCase {
    const char* record;
    int first_item;
    std::vector<std::string> values;  // "-" for a null value
    bool ended;
    const char* message;
  };
  const std::vector<RecordCase> cases = {
      {" 1.0 2.5D-1 -3E2", 1, {"1", "0.25", "-300"}, false, ""},
      {"2*0.5 , 1.0", 1, {"0.5", "0.5", "1"}, false, ""},
      {"1.0,,3.0", 1, {"1", "-", "3"}, false, ""},
      {"1.0;2.0", 1, {"1", "2"}, false, ""},
      {"3*", 1, {"-", "-", "-"}, false, ""},
      {"1.0 / 2.0", 1, {"1"}, true, ""},
      {"1.0,", 1, {"1"}, false, ""},
      {"    ", 1, {}, false, ""},
      {"", 1, {}, false, ""},
      {"1.0 x 2.0", 5, {"1"}, false, "Bad real number in item 6 of list input"},
      {"Cl01_1____ 0 0 0 Rank 2", 1, {}, false, "Bad real number in item 1 of list input"},
  };
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.record);
    fortio::RecordValues got;
    const fortio::ReadOutcome r = fortio::list_record_values(c.record, c.first_item, got);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(r.status != 0, std::string(c.message) != "");
    std::vector<std::string> values;
    for (const auto& v : got.values) {
      if (!v) {
        values.push_back("-");
        continue;
      }
      std::ostringstream s;
      s << *v;
      values.push_back(s.str());
    }
    EXPECT_EQ(values, c.values);
    EXPECT_EQ(got.ended, c.ended);
  }
}

}  // namespace
