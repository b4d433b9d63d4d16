// shared/element_library.hpp — the element library both programs name elements and masses by:
// 115 fixed records of element symbol, mass, atomic number and type label (records 1-109 the
// elements by atomic number, 110-115 extra atom types, among them deuterium (111) and tritium
// (115): hydrogen by symbol and atomic number, with their own masses).
#pragma once

#include <string_view>

namespace shared::atom_library {

struct ElementRecord {
  int index;                   // record number, 1..115
  std::string_view symbol;     // two characters, a one-letter symbol padded with "_"
  double mass;                 // amu
  int atomic_number;
  std::string_view type_label; // the name the structure readers match
};

inline constexpr int kElementRecords = 115;

// Record i (1..115) of the library (bounds-checked in the test build).
const ElementRecord& elem_libr(int i);

}  // namespace shared::atom_library
