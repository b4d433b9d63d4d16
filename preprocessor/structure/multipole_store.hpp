// preprocessor/structure/multipole_store.hpp — the distributed multipoles and polarisabilities
// of the multipole sites (`punch`, `punc`): filled by the multipole and polarisability file
// readers, read by the directive file writer, which also keeps its per-atom site map here.
#pragma once

#include <string>

#include "farray.hpp"
#include "logical.hpp"
#include "structure/structure_blocks.hpp"

namespace vestromal {

inline constexpr int kMaxMultipoleSites = 10000;
inline constexpr int kMultipoleComponents = 25;  // Q00; Q10 Q11c Q11s; Q20 ... Q44s
inline constexpr int kPolarisabilityValues = 37; // 36 lower-triangle values, then the rank

// Site labels (`punch`): the first 10 characters of each label read.
struct MultipoleFileLabels {
  FTable<std::string, kMaxMultipoleSites> site_labels;  // multipole site i
  FTable<std::string, kMaxMultipoleSites> pol_labels;   // polarisability site a
};

// Multipoles and polarisabilities (`punc`). Components are in the file's atomic units,
// referred to the molecule's local axes; components above a site's rank are not set.
struct MultipoleFileValues {
  FTable<double, kMultipoleComponents, kMaxMultipoleSites> components;
  FTable<int, kMaxCellAtoms> site_map;  // per cell atom: k > 0 it started site type k, -(m+1)
                                        // its type is entry m (from 0) of the types written
  FTable<int, kMaxMultipoleSites> ranks;
  int nsites = 0;
  int multipoles_read = shared::kFalse;
  // Per site: values 1-6 the dipole-dipole lower triangle (rows of 1, 2, 3), values 7-36 rows 4
  // to 8 of the lower triangle of the 8 x 8 matrix over Q10 Q11c Q11s Q20 Q21c Q21s Q22c Q22s,
  // value 37 the rank.
  FTable<double, kPolarisabilityValues, kMaxMultipoleSites> polarisabilities;
  int npol_sites = 0;
  int polarisabilities_read = shared::kFalse;
};

// The rank a polarisability site holds as a real, cut to an integer (toward zero; a value
// beyond three digits is held at +-999, which no layout can show anyway).
inline int polarisability_rank(double r) {
  if (r >= 999.0) return 999;
  if (r <= -999.0) return -999;
  return static_cast<int>(r);
}

// Units of the subgroup side files that stay open from their reader to the directive file
// writer.
inline constexpr int kSubgroupMultipoleUnit = 39;
inline constexpr int kSubgroupPolarisabilityUnit = 43;  // used by no other file

}  // namespace vestromal
