// Element symbols of FDAT labels and SHELX SFAC names: case, the extra atom types, copies made
// by symmetry, and the stops for symbols that are blank, too long or not elements.
#include <gtest/gtest.h>

#include <string>

#include "structure/element_lookup.hpp"
#include "structure_input_fixture.hpp"
#include "support/vestromal_test_run.hpp"

namespace {

using namespace stest;

TEST(ElementLookup, LabelsFindTheirRecordWithTheSymbolCaseNormalised) {
  struct Case {
    std::string label;
    int record;
    std::string normalised;
  };
  const Case cases[] = {
      {"C1   ", 6, "C1   "},   {"c1   ", 6, "C1   "},   {"H12  ", 1, "H12  "},  {"Cl1  ", 17, "Cl1  "},
      {"CL1  ", 17, "Cl1  "},  {"cL1  ", 17, "Cl1  "},  {"cl12 ", 17, "Cl12 "},  {"Ca1  ", 20, "Ca1  "},
      {"CA1  ", 20, "Ca1  "},  {"D1   ", 111, "D1   "}, {"Hp1  ", 110, "Hp1  "}, {"HP1  ", 110, "Hp1  "},
      {"Cc1  ", 112, "Cc1  "}, {"Nn1  ", 113, "Nn1  "}, {"Oo1  ", 114, "Oo1  "}, {"Mt1  ", 109, "Mt1  "},
      // A letter right after the number, or after an apostrophe, marks a copy made by symmetry.
      {"C1A  ", -6, "C1A  "},  {"C1'A ", -6, "C1'A "},  {"C12a ", -6, "C12a "}, {"N123B", -7, "N123B"},
      {"CL1B ", -17, "Cl1B "}, {"C1'  ", 6, "C1'  "},   {"C1 A ", 6, "C1 A "},   {"O1''", 8, "O1''"},
      // A label without a number is its symbol; the blanks that fill the field are not.
      {"NA   ", 11, "Na   "},  {"F    ", 9, "F    "},
  };
  for (const Case& c : cases) {
    std::string label = c.label;
    EXPECT_EQ(find_elem(test_run(), label, static_cast<int>(label.size())), c.record) << c.label;
    EXPECT_EQ(label, c.normalised) << c.label;
  }
}

TEST(ElementLookup, BlankTooLongAndUnknownSymbolsStopWithTheirMessages) {
  testsupport::ScratchDir dir("element_lookup");
  struct Case {
    std::string label;
    std::string listing;
  };
  const Case cases[] = {
      {"1C   ", "ATOM_LIBRARY: Blank element symbol. Exiting.\n"},
      {"Cax1 ", "ATOM_LIBRARY: Element name: \n\n       Cax\n\n too long. Exiting.\n"},
      {"Abcd1", "ATOM_LIBRARY: Element name: \n\n      Abcd\n\n too long. Exiting.\n"},
      {"     ", "ATOM_LIBRARY: Blank element symbol. Exiting.\n"},
      {"Xx1  ", "       2     Xx1  \nATOM_LIBRARY: Element name: \n\n        Xx\n\n not known. Exiting.\n"},
      {"Q12  ", "       1     Q12  \nATOM_LIBRARY: Element name: \n\n         Q\n\n not known. Exiting.\n"},
  };
  for (const Case& c : cases) {
    reset_structure_blocks();
    Outcome out = run_stage(dir, "", [&] {
      std::string label = c.label;
      find_elem(test_run(), label, 5);
    });
    EXPECT_TRUE(out.stopped) << c.label;
    EXPECT_EQ(out.status, 1) << c.label;
    EXPECT_EQ(out.listing, c.listing) << c.label;
  }
}

TEST(ElementLookup, SfacNamesAreElementSymbolsInAnyCase) {
  struct Case {
    std::string name;
    int record;
  };
  const Case cases[] = {{"C", 6},   {"c", 6},   {"H", 1},    {"Cl", 17}, {"CL", 17}, {"cl", 17},
                        {"AG", 47}, {"As", 33}, {"D", 111},  {"Mt", 109}, {"Ca", 20}, {"o", 8}};
  for (const Case& c : cases) EXPECT_EQ(element_by_symbol(test_run(), c.name), c.record) << c.name;

  testsupport::ScratchDir dir("element_symbol");
  reset_structure_blocks();
  // Symbols name elements: the atom-type labels of the extra records are not symbols.
  Outcome out = run_stage(dir, "", [] { element_by_symbol(test_run(), "Hp"); });
  EXPECT_EQ(out.status, 1);
  EXPECT_EQ(out.listing, "       2        Hp\nATOM_LIBRARY: Element name: \n\n        Hp\n\n not known. Exiting.\n");
}

}  // namespace
