// shared/physical_limits.hpp — the largest values of the physical inputs that both programs
// accept. Beyond them an input is a typing or unit mistake rather than a crystal: it is refused
// when read, with the file, the line and the value, before it can overflow a field of a file or
// a report, or make a search run without end.
#pragma once

namespace shared {

// The decay length ρ of a Buckingham repulsion A·exp(-r/ρ), Å. The overlap repulsion of two
// closed shells decays over a few tenths of an Ångström for every pair of atoms or ions; a ρ of
// more than 10 Å is no short-range repulsion.
inline constexpr double kMaxBuckinghamRho = 10.0;

// The dispersion coefficient C of a Buckingham potential -C/r⁶, eV·Å⁶. The most polarisable
// pair of atoms, Cs–Cs, has C6 ≈ 6.9e3 hartree·bohr⁶ ≈ 4e3 eV·Å⁶, and the fitted C of published
// atom–atom potentials stay far below it; a C beyond 1e4 eV·Å⁶ belongs to no pair of atoms.
inline constexpr double kMaxBuckinghamC = 1.0e4;

// A component of a site's polarisability, atomic units (bohr³ for dipole–dipole terms, bohr⁴
// and bohr⁵ for the terms with quadrupoles). Caesium, the most polarisable atom, has a dipole
// polarisability of about 400 and a quadrupole polarisability of about 1.6e4; a distributed site
// of a molecule has less.
inline constexpr double kMaxPolarisability = 1.0e5;

// A component of a distributed multipole, atomic units (e·bohrˡ). The charges and moments of
// atomic sites stay below a few hundred even for heavy atoms; 5000 leaves room for the moments
// of a whole molecule expanded about one site, and every such component still fits the F12.6
// fields of the directive file, also with its sign.
inline constexpr double kMaxMultipoleComponent = 5000.0;

// The longest covalent bond of a bond-length table, Å. The longest bonds between atoms (heavy
// metals, iodine) are about 3.5 Å; a table entry of more than 10 Å joins atoms that are not
// bonded, and the bond search would look that far around every atom of the cell.
inline constexpr double kMaxBondLength = 10.0;

// The contact distance asked for by the preprocessor, Å: intermolecular contacts are a few
// Ångström; 100 Å is far beyond any, and still fits the F8.4 field the answer is journalled in.
inline constexpr double kMaxContactDistance = 100.0;

// How far an atom of a linear molecule may lie from the line of its axis, Å: room for the
// rounding of the coordinates of a structure determination. A molecule bent by more than a few
// degrees, and every planar one, has atoms further off any line through two of its atoms.
inline constexpr double kMaxOffLinearAxis = 0.05;

}  // namespace shared
