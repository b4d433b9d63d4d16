// shared/element_library.hpp — the element library both programs name elements and masses by:
// 114 fixed records of element symbol, mass, atomic number and type label (records 1-109 the
// elements by atomic number, 110-114 extra atom types).
#pragma once

#include <string_view>

namespace shared::atom_library {

struct ElementRecord {
  int index;                   // record number, 1..114
  std::string_view symbol;     // two characters, a one-letter symbol padded with "_"
  double mass;                 // amu
  int atomic_number;
  std::string_view type_label; // the name the structure readers match
};

inline constexpr int kElementRecords = 114;

// Record i (1..114) of the library (bounds-checked in the test build).
const ElementRecord& elem_libr(int i);

}  // namespace shared::atom_library
