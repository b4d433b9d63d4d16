// preprocessor/structure/axis_blocks.hpp — the molecular axis definitions as read from the
// molecular definition file, the local frames built from them, the anisotropic short-range
// sites and the damping values per molecule type and per molecule.
#pragma once

#include <string>

#include "farray.hpp"
#include "logical.hpp"
#include "structure/structure_blocks.hpp"

namespace vestromal {

inline constexpr int kMaxAxisTypes = 40;        // molecule types of the definition file
inline constexpr int kMaxAxisMolecules = 40;    // molecules that receive a frame
inline constexpr int kMaxAnisotropicSites = 10000;
inline constexpr int kMaxPastedMolecules = 40;
inline constexpr int kMaxPastedAtoms = 10000;

// Side files opened with the definition file and written with the directive file.
inline constexpr int kNewDefinitionUnit = 33;  // the definition file of a reduced structure
inline constexpr int kCustomLabelUnit = 35;    // the custom label file

using Label10 = std::string;  // the first 10 characters of an atom label

// The definitions of the molecular definition file, one per molecule type k.
struct AxisDefinitions {
  FTable<int, 3, kMaxAxisTypes> iaxis;        // axis (1 x, 2 y, 3 z) of the LINE line, of the
                                              // PLAN line, and the remaining one
  FTable<Label10, 6, kMaxAxisTypes> ispica;   // 1-2 LINE atoms, 4-6 PLAN atoms (3 unused)
  FTable<int, 3, kMaxAxisTypes> inb;          // bonds between LINE atoms, PLAN atoms 1-2, 1-3
  FTable<int, kMaxAxisTypes> linear;          // logical: a line "LINE" alone marks the type a
                                              // linear molecule (one LINE axis, no PLAN line)
};

// Local frames (`molx`): column j of edm(·,·,m) is local axis j of molecule m in the
// orthonormal crystal frame.


// Anisotropic short-range sites: per site and axis line the first, second and third atom
// label, the site label (first line), the axis word and the kind word (`caxani`); the integers
// of each axis line (`axani`); the sites given and, per cell atom, its claim by a site
// (`coanis`).
struct AnisotropicSites {
  FTable<Label10, 6, 2, kMaxAnisotropicSites> caxani;
  FTable<int, 2, 2, kMaxAnisotropicSites> axani;  // (integer, line, site)
  int nsites = 0;
  int given = shared::kFalse;
  FTable<int, kMaxCellAtoms> claimed;
};

}  // namespace vestromal
