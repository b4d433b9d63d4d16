// The element library both programs share: records by atomic number, the extra atom types, and
// masses as the structure files and the mass tables use them.
#include <gtest/gtest.h>

#include <string>

#include "element_library.hpp"

namespace {

using shared::atom_library::elem_libr;
using shared::atom_library::kElementRecords;

TEST(ElementLibrary, ElementsByAtomicNumberThenTheExtraTypes) {
  ASSERT_EQ(kElementRecords, 115);
  for (int i = 1; i <= 109; ++i) {
    const auto& e = elem_libr(i);
    EXPECT_EQ(e.index, i);
    EXPECT_EQ(e.atomic_number, i);
    EXPECT_EQ(e.type_label, e.symbol) << i;
    ASSERT_EQ(e.symbol.size(), 2u);
    EXPECT_TRUE(e.symbol[0] >= 'A' && e.symbol[0] <= 'Z') << i;
    EXPECT_TRUE(e.symbol[1] == '_' || (e.symbol[1] >= 'a' && e.symbol[1] <= 'z')) << i;
    EXPECT_GT(e.mass, 0.0);
  }
  struct Extra {
    int index;
    const char* symbol;
    const char* type;
    int z;
    double mass;
  };
  // Deuterium and tritium are hydrogen by symbol and atomic number; their masses are those of
  // the nuclides 2H and 3H (atomic mass evaluation: 2.014101778, 3.016049281 u).
  const Extra extras[] = {{110, "H_", "Hp", 1, 1.00794},
                          {111, "H_", "D_", 1, 2.01410178},
                          {112, "C_", "Cc", 6, 12.0107},
                          {113, "N_", "Nn", 7, 14.00674},
                          {114, "O_", "Oo", 8, 15.9994},
                          {115, "H_", "T_", 1, 3.01604928}};
  for (const Extra& x : extras) {
    const auto& e = elem_libr(x.index);
    EXPECT_EQ(e.index, x.index);
    EXPECT_EQ(e.symbol, x.symbol);
    EXPECT_EQ(e.type_label, x.type);
    EXPECT_EQ(e.atomic_number, x.z);
    EXPECT_EQ(e.mass, x.mass);
  }
  // A few masses as the table gives them.
  EXPECT_EQ(elem_libr(1).mass, 1.00794);
  EXPECT_EQ(elem_libr(6).mass, 12.0107);
  EXPECT_EQ(elem_libr(17).mass, 35.4527);
  EXPECT_EQ(elem_libr(47).mass, 107.8682);
  EXPECT_EQ(elem_libr(92).mass, 238.0289);
  EXPECT_EQ(elem_libr(6).symbol, "C_");
  EXPECT_EQ(elem_libr(17).symbol, "Cl");
}

}  // namespace
