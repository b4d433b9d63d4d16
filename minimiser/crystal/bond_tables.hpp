// minimiser/crystal/bond_tables.hpp — the sizes of the bonded lists (two-body, bond-angle,
// torsion) and the two-body records of every species pair.
#pragma once

#include "farray.hpp"

namespace kalmort {

// First and last two-body record of each species-pair slot (`twbod`); 0 and 0 when the pair
// has no records. Slot of species a <= b: row by row (1,1), (1,2), ..., (1,n), (2,2), ...
inline constexpr long kSpeciesPairSlots = 500500;
struct Twbod {
  FTable<int, kSpeciesPairSlots> first;
  FTable<int, kSpeciesPairSlots> last;
};
inline Twbod twbod;

}  // namespace kalmort

// Bonded-list sizes (`system_parameters` module).
namespace system_parameters {
inline int ntwar = 0;  // records of the two-body list
inline int nbar = 0;   // records of the three-body list
inline int ntar = 0;   // records of the torsion list
}  // namespace system_parameters
