// preprocessor/symmetry/subgroup_files.hpp — the side files the directive file writer fills:
// after a symmetry reduction the multipole and polarisability site records of the reduced
// structure (in the layout the multipole file reader takes back), and with custom atom types
// the custom label file.
#pragma once

#include "farray.hpp"
#include "structure/structure_blocks.hpp"

namespace vestromal {

struct VestromalRun;

// What the atom passes of the directive file wrote for each cell atom w: its multipole
// components and rank (zero for "DUPL" and the placeholder), its polarisability values and
// rank (values 1-36, 37).
struct WrittenSites {
  FArray<double, 2> qq;       // (25, natoms)
  FArray<int, 1> jlimit;      // (natoms)
  FArray<double, 2> aalphas;  // (37, natoms)
};

// The rows of a multipole site of rank r: the charge, then the components of ranks 1 to
// min(r, 4) (the hexadecapole over two rows), 12.6 fixed point.
void write_multipole_rows(int unit, int rank, const double* q);

// The rows of a polarisability site of rank r: for r >= 1 the dipole-dipole rows of 1, 2 and 3
// values, for r >= 2 the rows of 4 to 8 values; 10.6 fixed point.
void write_polarisability_rows(int unit, int rank, const double* values);

// The site records of the reduced structure, molecule by molecule, on `unit` (the subgroup
// multipole file, or with `polarisabilities` the subgroup polarisability file). c is the lattice
// unit in Å.
void write_subgroup_sites(VestromalRun& vrun, int unit, const WrittenSites& sites, bool polarisabilities, int nmol, double c);

// The custom label file: for each asymmetric-unit atom whose input label has a custom entry, its
// short label (element and serial, "C12") and the custom type.
void write_custom_labels(VestromalRun& vrun, const CustomTypes& custom_table);

}  // namespace vestromal
