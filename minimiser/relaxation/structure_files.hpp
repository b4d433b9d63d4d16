// minimiser/relaxation/structure_files.hpp — the relaxed structure for other programs: the
// simple cell-and-atoms file (fort.13, primitive cell, P1), the FDAT file (fort.15) that the
// preprocessor reads and the SHELX instruction file (fort.16). With the symmetry tables (SYMM)
// these two give the centred cell, its operators and the asymmetric unit, rebuilt from the
// FDAT records of the run with the final cell and coordinates; without them, the relaxed crystal
// as fort.13 has it: the primitive cell, space group P1, every atom under its element.
#pragma once

#include <string>

#include "crystal/run_model.hpp"
#include "farray.hpp"
#include "input/input_blocks.hpp"

namespace kalmort {

struct RunSettings;

inline constexpr int kSimpleStructureUnit = 13;
// When PT13 was given, fort.13 is the potential file the run read: the simple structure goes
// to fort.13.new on a unit of its own instead.
inline constexpr int kSimpleStructureNewUnit = 113;
inline constexpr const char* kSimpleStructureNewName = "fort.13.new";
inline constexpr int kFdatUnit = 15;
inline constexpr int kShelxUnit = 16;

// The simple structure file: CELL (primitive a, b, c, alpha, beta, gamma), "SPGR P1", an ATOM
// record with the species name and the fractional coordinates of every atom of the molecules
// in order, and END. PT13_GIVEN (logical): PT13 was given in this run, so fort.13 is the
// potential file and the structure goes to fort.13.new instead.
void simple_structure_file(const RunModel& model, int pt13_given);

// The FDAT structure file of the run MODEL. In a symmetry-adapted run, from the FDAT records of
// the run (in TABLES, which also give the asymmetric unit), with the final centred cell of
// MODEL's lattice and the final coordinates of the asymmetric unit; Q1 (3 × 3) turns Cartesian
// positions into fractions of the final centred cell, and the records take the values written.
// Otherwise the primitive cell in P1 with every atom (its title and reference code from the
// records); a crystal beyond the layout (more than 999 atoms or 20 elements) is not written,
// and a note on the screen and the report says where the structure is.
void otfdat(const RunModel& model, const RunSettings& settings, InterfaceTables& tables, FView<double, 2> q1);

// The SHELX instruction file of the run MODEL from the run's TABLES: title, final centred cell, Z, lattice type,
// the symmetry operators in fractions of the initial centred cell (B0 its vectors as columns,
// Q0 their inverse), the scattering factors and the atoms of the asymmetric unit in fractions
// of the final centred cell (Q1). Without SYMM: the final primitive cell, Z, LATT -1 (P1), the
// elements of the cell and every atom, named by its element and its number among the atoms of
// that element, in fractions of the primitive cell (those of fort.13). The element of an atom
// is named by the first two characters of its label ("Na", "Cl", "C_" as the preprocessor
// writes them; "NA" or "C1" as written by hand).
void otshlx(const RunModel& model, const RunSettings& settings, const InterfaceTables& tables, FView<double, 2> b0,
            FView<double, 2> q0, FView<double, 2> q1);

// The element-library record (1..115) of the element an atom's label names by its first two
// characters: the symbol as the preprocessor writes it ("Na", "Cl", "C_", "D_"), a two-letter
// symbol in capitals ("NA", "CL"), or a one-letter symbol followed by anything else ("C1",
// "OW"); 0 for a label that names no element.
int label_element(const std::string& label);

// The FDAT form of one cell constant: six significant digits as an integer mantissa and the
// number of decimals, x = mantissa × 10^(−decimals). A value that rounds up to a seventh digit
// is renormalised (9.9999996 becomes 100000 with 4 decimals).
void fdat_cell_field(double x, int& mantissa, int& decimals);

// The Z of the FDAT cell record (three columns): Z itself from 0 to 999; a larger Z has no room
// and is written as 0, the FDAT value for "not given", from which a reader counts the formula
// units of the structure itself (the SHELX file gives Z in full).
int fdat_z_field(int z);

// The SHELX text of a symmetry translation: reduced modulo 1 into [0, 1), then "+k/m" with the
// smallest denominator m of 2..12 that fits within 1e-6, "" for no translation. A translation
// without such a fraction is written as a decimal, "+0.123457", and `exact` is set false.
std::string shelx_translation(double t, bool& exact);

}  // namespace kalmort
