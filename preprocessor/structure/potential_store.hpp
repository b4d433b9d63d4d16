// preprocessor/structure/potential_store.hpp — the intermolecular potentials of the potential
// file (`cpot`, `cpotch`, `potani`, `engani`): one potential per pair of potential types (label
// characters 1-4), all of one kind, with optional anisotropic terms. Filled by getpot, read by
// the directive file writer straight afterwards.
#pragma once

#include <string>

#include "farray.hpp"
#include "logical.hpp"

namespace vestromal {

inline constexpr int kMaxPotentials = 200;
inline constexpr int kMaxAnisotropicTerms = 5;

// Parameters (`cpot`): 5 values for BUCK (A, rho, C, range minimum, range maximum), 7 for DBUC.
struct PotentialFileValues {
  FTable<double, 10, kMaxPotentials> values;
  int npot = 0;
};

// Type labels and kind (`cpotch`), 4 characters each.
struct PotentialFileLabels {
  FTable<std::string, kMaxPotentials> first;
  FTable<std::string, kMaxPotentials> second;
  std::string kind = "    ";  // "BUCK" or "DBUC"; blank until the first potential
};

// Anisotropic terms (`potani`, `engani`): coefficient and five indices of term t.
struct AnisotropyCoefficients {
  FTable<double, kMaxAnisotropicTerms, kMaxPotentials> coefficient;
  FTable<int, kMaxPotentials> anisotropic;  // logical: ANIS terms given
};

struct AnisotropyFunctions {
  FTable<int, 5, kMaxAnisotropicTerms, kMaxPotentials> indices;
  FTable<int, kMaxPotentials> nterms;
};

}  // namespace vestromal
