// The table of two-body potential forms: every form is reachable by its keyword, its printed
// rows line up under its column heads, and its exponents are read before they are converted.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "fortio/format.hpp"
#include "potentials/pair_forms.hpp"
#include "potentials/pote_reader.hpp"

namespace {

using namespace kalmort;

// The head line of a row of names, 17 columns a name, as the print-out builds it.
std::size_t heads_width(const std::array<const char*, 7>& names) {
  std::size_t n = 0;
  while (n < names.size() && names[n] != nullptr) ++n;
  return 17 * n;
}
std::size_t heads_width(const std::array<const char*, 3>& names) {
  std::size_t n = 0;
  while (n < names.size() && names[n] != nullptr) ++n;
  return 17 * n;
}

TEST(PairFormTable, EveryFormIsReachedByItsOwnKeywordOnly) {
  std::set<std::string> seen;
  for (int t = 1; t <= pairform::kLastType; ++t) {
    const PairForm& f = pair_form(t);
    SCOPED_TRACE(f.keyword);
    EXPECT_EQ(f.type, t);
    EXPECT_EQ(std::string(f.keyword).size(), 4u);
    EXPECT_TRUE(seen.insert(f.keyword).second) << "keyword given to two forms";
    // The section's reader finds the form: not shadowed by one of its other keywords.
    EXPECT_EQ(pote_keyword(f.keyword), kPoteHarm + t);
  }
  // The section's own keywords are no forms.
  for (const char* word : {"SPEC", "ENDS", "HARM", "BOHA", "TOHA", "RELB", "XXXX"}) {
    EXPECT_EQ(pair_form_of_keyword(word), 0) << word;
  }
  EXPECT_EQ(pote_keyword("HARM"), kPoteHarm);
  EXPECT_EQ(pote_keyword("ENDS"), kPoteEnds);
}

TEST(PairFormTable, PrintedRowsLineUpUnderTheirHeads) {
  for (int t = 1; t <= pairform::kLastType; ++t) {
    const PairForm& f = pair_form(t);
    if (f.printout != FormPrintout::kRow) continue;
    SCOPED_TRACE(f.keyword);
    std::vector<double> values;
    for (const int item : f.row) {
      if (item == kRowEnd) break;
      EXPECT_LE(item, 8);
      values.push_back(1.0);
    }
    fortio::ItemList items;
    items.add(values);
    const std::vector<std::string> records = fortio::format_records(f.row_layout, items.items);
    // Every value is used by the layout and every record sits under a line of heads.
    ASSERT_EQ(records.size(), f.heads2[0] != nullptr ? 2u : 1u);
    EXPECT_EQ(records[0].size(), heads_width(f.heads));
    if (records.size() == 2) {
      EXPECT_EQ(records[1].size(), heads_width(f.heads2));
    }
  }
}

TEST(PairFormTable, ExponentsAreReadAsGivenWhenTheirCoefficientIsConverted) {
  for (int t = 1; t <= pairform::kLastType; ++t) {
    const PairForm& f = pair_form(t);
    SCOPED_TRACE(f.keyword);
    for (std::size_t k = 0; k < f.units.size(); ++k) {
      int exponent = 0;
      if (f.units[k] == ParamUnit::kPerRPowerP2) exponent = 2;
      if (f.units[k] == ParamUnit::kPerRPowerP3) exponent = 3;
      if (f.units[k] == ParamUnit::kPerRPowerP4) exponent = 4;
      if (exponent == 0) continue;
      EXPECT_EQ(f.units[static_cast<std::size_t>(exponent - 1)], ParamUnit::kKept) << "P" << k + 1;
    }
    // Forms without a printed row convert nothing by the table.
    if (f.printout != FormPrintout::kRow) {
      for (const ParamUnit u : f.units) EXPECT_EQ(u, ParamUnit::kKept);
    }
  }
}

}  // namespace
