// Fixed-column formatted input: fields, blanks, implied decimals, reversion across records and
// the failure of a short or malformed file.
#include <gtest/gtest.h>

#include "fortio/read.hpp"
#include "support/capture.hpp"

namespace {

using Records = std::vector<std::string>;

// Each case reads one field with D implied decimals and scale factor SCALE. "  15  " drops its
// blanks to 15 and, having no point, takes one implied decimal: 1.5. "  150" is 1.50 by its two
// implied decimals, then scale 1 gives 0.15. "1.5E1" keeps 15 because its exponent overrides the
// scale. " 2.5-1" shows that a sign after digits starts the exponent.
TEST(FormattedRead, NumericFieldsIgnoreBlanksAndImplyDecimals) {
  struct Case {
    const char* field;
    int d;
    int scale;
    double value;
  } cases[] = {{"   1.5", 2, 0, 1.5},     {"  15  ", 1, 0, 1.5},   {" 1 5 ", 0, 0, 15.0},
               {"      ", 3, 0, 0.0},    {"-12345", 3, 0, -12.345}, {"1.0E-3", 1, 0, 1.0e-3},
               {"1.0D+2", 1, 0, 100.0},  {" 2.5-1", 1, 0, 0.25},  {"  .5", 3, 0, 0.5},
               {"  150", 2, 1, 0.15},    {"1.5E1", 0, 2, 15.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    double v = -99;
    ASSERT_TRUE(fortio::convert_real(c.field, c.d, c.scale, v));
    EXPECT_DOUBLE_EQ(v, c.value);
  }
  // Blanks inside an integer field are dropped, so " - 4 2" reads as -42, and an all-blank field
  // reads as 0.
  int i = -1;
  EXPECT_TRUE(fortio::convert_integer(" - 4 2", i));
  EXPECT_EQ(i, -42);
  EXPECT_TRUE(fortio::convert_integer("     ", i));
  EXPECT_EQ(i, 0);
  // A malformed field is reported through the false return, not by stopping the run.
  for (const char* bad : {"1.2.3", "abc", "1.0E", "--1"}) {
    double v = 0;
    EXPECT_FALSE(fortio::convert_real(bad, 2, 0, v)) << bad;
  }
  EXPECT_FALSE(fortio::convert_integer("1.0", i));
  // Eleven digits exceed the int range, so the conversion fails.
  EXPECT_FALSE(fortio::convert_integer("99999999999", i));
}

TEST(FormattedRead, TextFieldsTakeTheVariablesLength) {
  std::string two(2, ' '), six(6, ' ');
  char one = '?';
  fortio::TargetList t;
  t.add(two);
  t.add(six);
  t.add(one);
  // Fields take columns in order: A4 takes ABCD, A3 takes EFG and A1 takes H, leaving IJ unread.
  auto r = fortio::read_text({"ABCDEFGHIJ"}, "A4,A3,A1", t.targets);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(two, "CD");      // the rightmost characters of a wider field
  EXPECT_EQ(six, "EFG   ");  // a narrower field is padded
  EXPECT_EQ(one, 'H');
}

TEST(FormattedRead, ReversionContinuesOnTheNextRecord) {
  std::vector<int> v(7, -1);
  fortio::TargetList t;
  t.add(v);
  // 3I2 has three items for seven targets, so each time the format ends, reading starts again on
  // the next record; the third record holds the seventh value only.
  auto r = fortio::read_text({" 1 2 3", " 4 5 6", " 7"}, "3I2", t.targets);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(v, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));

  std::string label(5, ' ');
  std::vector<int> xyz(6, -1);
  fortio::TargetList u;
  u.add(label);
  u.add(xyz);
  // The slash moves to the second record for 3 and 4, and format reversion brings the third record
  // for 5 and 6.
  r = fortio::read_text({"HEAD    1   2", "   3   4", "   5   6"}, "A5,2(I4),/,2I4", u.targets);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(label, "HEAD ");
  EXPECT_EQ(xyz, (std::vector<int>{1, 2, 3, 4, 5, 6}));

  // A record skip after the last item only fails when an item would need the record.
  int k = 0;
  fortio::TargetList w;
  w.add(k);
  EXPECT_EQ(fortio::read_text({" 9"}, "I2,/", w.targets).status, 0);
  EXPECT_EQ(k, 9);
  int m = 0;
  // w still holds k, so this read has two targets, and the second one needs a record the text
  // lacks.
  w.add(m);
  EXPECT_EQ(fortio::read_text({" 9"}, "I2,/,I2", w.targets).status, -1);
}

TEST(FormattedRead, ShortRecordsArePaddedWithBlanks) {
  int a = -1, b = -1;
  double x = -1;
  fortio::TargetList t;
  t.add(a);
  t.add(b);
  t.add(x);
  // Columns beyond "  7" read as blanks, so b and x become 0.
  auto r = fortio::read_text({"  7"}, "I3,I3,F8.3", t.targets);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(a, 7);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(x, 0.0);
}

TEST(FormattedRead, ShortAndMalformedFilesStopWithAMessage) {
  testsupport::ScratchDir dir("read");
  dir.write_file("fort.31", "  1  2\n");
  std::vector<int> v(4, 0);
  // Four values at two per record need a second record; read stops the run and names the unit's
  // file.
  auto run = testsupport::capture("", [&] { fortio::read(31, "2I3", v); });
  EXPECT_TRUE(run.stopped);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("fort.31"), std::string::npos);
  EXPECT_NE(run.output.find("end of file"), std::string::npos);

  dir.write_file("fort.32", " 1.5abc\n");
  double x = 0;
  run = testsupport::capture("", [&] { fortio::read(32, "F7.2", x); });
  EXPECT_TRUE(run.stopped);
  EXPECT_NE(run.output.find("invalid value ' 1.5abc'"), std::string::npos);

  dir.write_file("fort.33", "  5\n");
  int k = 0;
  // read_status returns the status instead of stopping, and the unit stays open, so the second
  // call continues past the only record.
  auto st = fortio::read_status(33, "I3", k);
  EXPECT_EQ(st.status, 0);
  EXPECT_EQ(k, 5);
  st = fortio::read_status(33, "I3", k);
  EXPECT_EQ(st.status, -1);
}

TEST(Units, UnnamedUnitsAreFortFilesAndRewindRereads) {
  testsupport::ScratchDir dir("units");
  // A unit not opened by name writes to fort.44.
  fortio::write_record(44, "first");
  fortio::write_record(44, "second");
  fortio::rewind_unit(44);
  std::string rec;
  EXPECT_EQ(fortio::read_record(44, rec), 0);
  EXPECT_EQ(rec, "first");
  fortio::rewind_unit(44);
  EXPECT_EQ(fortio::read_record(44, rec), 0);
  EXPECT_EQ(rec, "first");
  fortio::close_unit(44);
  EXPECT_EQ(dir.read_file("fort.44"), "first\nsecond\n");

  fortio::open_unit(45, "named.out");
  fortio::write_record(45, "x");
  // After flush_all, named.out already holds the record while unit 45 is still open.
  fortio::flush_all();
  EXPECT_EQ(dir.read_file("named.out"), "x\n");
}

}  // namespace
