// Z from the composition of a cell, the rule both programs count by: the largest number of
// identical formula units the cell's molecules and ions divide into.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formula_unit_count.hpp"

namespace {

using Units = std::vector<std::vector<std::string>>;

// `count` units of one composition.
void add(Units& units, int count, const std::vector<std::string>& elements) {
  for (int k = 0; k < count; ++k) units.push_back(elements);
}

TEST(FormulaUnits, LargestNumberOfIdenticalFormulaUnits) {
  struct Case {
    const char* name;
    Units units;
    int z;  // by hand: the formula unit and how many of it the cell holds
  };
  std::vector<Case> cases;
  {
    // La2Zr2O7 (pyrochlore): 16 La, 16 Zr and 56 O ions are 8 formula units; the smallest
    // count of one kind, 16, is none (16 units would need 3.5 O each).
    Units u;
    add(u, 16, {"La"});
    add(u, 16, {"Zr"});
    add(u, 56, {"O_"});
    cases.push_back({"La2Zr2O7 conventional cell", u, 8});
  }
  {
    // Corundum's hexagonal cell: 12 Al and 18 O ions, 6 units of Al2O3.
    Units u;
    add(u, 12, {"Al"});
    add(u, 18, {"O_"});
    cases.push_back({"corundum hexagonal cell", u, 6});
  }
  {
    // Rock salt's conventional cell: 4 NaCl; the old rule gave it right too.
    Units u;
    add(u, 4, {"Na"});
    add(u, 4, {"Cl"});
    cases.push_back({"rock salt", u, 4});
  }
  {
    // Four benzene molecules, their atoms in any order.
    Units u;
    for (int k = 0; k < 4; ++k) {
      u.push_back(k % 2 == 0 ? std::vector<std::string>{"C_", "H_", "C_", "H_", "C_", "H_", "C_", "H_", "C_", "H_", "C_", "H_"}
                             : std::vector<std::string>{"H_", "H_", "H_", "H_", "H_", "H_", "C_", "C_", "C_", "C_", "C_", "C_"});
    }
    cases.push_back({"benzene", u, 4});
  }
  {
    // A hydrate: four molecules of oxalic acid with eight waters, 4 units of (COOH)2.2H2O.
    Units u;
    add(u, 4, {"C_", "C_", "O_", "O_", "O_", "O_", "H_", "H_"});
    add(u, 8, {"O_", "H_", "H_"});
    cases.push_back({"hydrate", u, 4});
  }
  {
    // Calcite's hexagonal cell: 6 Ca ions and 6 carbonate ions.
    Units u;
    add(u, 6, {"Ca"});
    add(u, 6, {"C_", "O_", "O_", "O_"});
    cases.push_back({"calcite", u, 6});
  }
  {
    // Fluorite's primitive cell: one CaF2.
    Units u;
    add(u, 1, {"Ca"});
    add(u, 2, {"F_"});
    cases.push_back({"fluorite primitive cell", u, 1});
  }
  cases.push_back({"no units", {}, 0});
  for (const Case& c : cases) {
    EXPECT_EQ(shared::formula_units(c.units), c.z) << c.name;
  }
}

}  // namespace
