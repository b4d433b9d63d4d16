// shared/physical_constants.hpp — the physical constants and unit conversions of both programs,
// each written out once. The values are those the programs have always used (not the latest
// CODATA values), so that results stay the same to the last digit; where two parts of a program
// have used different values of one constant, both are here, named by where they come from.
#pragma once

namespace shared {

// e²/4πε₀ in eV·Å: the energy of two unit charges 1 Å apart. The energy unit of the lattice
// sums is this divided by the lattice unit L.
inline constexpr double kCoulombEvAngstrom = 14.3997584;

// Half of it, eV·Å: the energy unit of the totals times L (the totals count each pair once,
// their derivatives twice).
inline constexpr double kHalfCoulombEvAngstrom = 7.1998792;
static_assert(kHalfCoulombEvAngstrom == kCoulombEvAngstrom / 2, "half the Coulomb constant");

// e²/4πε₀ times Avogadro's number, kJ/mol·Å (the product of kCoulombEvAngstrom and
// kKjPerMolPerEv, rounded once).
inline constexpr double kCoulombKjMolAngstrom = 1389.3542381322366;

// kJ/mol in one eV per formula unit.
inline constexpr double kKjPerMolPerEv = 96.484552;

// The bohr radius, Å, as the input of atomic-unit multipoles and polarisabilities is converted.
inline constexpr double kBohrAngstrom = 0.529177;
// The bohr radius as the single-precision constant 0.52917725 widened to double: the damping of
// the induced fields and the term engine use this value.
inline constexpr double kBohrAngstromSingle = 0.5291772484779358;
static_assert(kBohrAngstromSingle == static_cast<double>(0.52917725f), "the single-precision bohr");

// g/cm³ of one atomic mass unit per Å³.
inline constexpr double kGramPerCm3PerAmuPerCubicAngstrom = 1.66054;

// e²/(4πε₀) over the atomic mass unit (m³ s⁻²): the phonon frequencies' scale.
inline constexpr double kCoulombPerAmu = 0.13893542761173316;

// cm⁻¹ in one THz (1/c in cm·THz).
inline constexpr double kCmPerTerahertz = 33.35640952;

// eV/Å³ in one pascal.
inline constexpr double kPascalToEvPerCubicAngstrom = 6.2415094375610355e-12;

// The elementary charge in coulombs (exact in the SI since 2019): joules in one eV.
inline constexpr double kElementaryChargeCoulomb = 1.602176634e-19;

// GPa in one eV/Å³: eV in joules over Å³ in m³ (1e-30), over 1e9.
inline constexpr double kGpaPerEvPerCubicAngstrom = kElementaryChargeCoulomb * 1.0e21;

// e²/4πε₀ in eV·Å times the GPa in one eV/Å³: turns a strain second derivative over the cell
// volume into GPa.
inline constexpr double kGpaCoulomb = kCoulombEvAngstrom * kGpaPerEvPerCubicAngstrom;

}  // namespace shared
