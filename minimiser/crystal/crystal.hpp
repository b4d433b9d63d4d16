// minimiser/crystal/crystal.hpp — the structure one energy evaluation is made for, as a value:
// the lattice, where every site and molecule is and how each molecule and anisotropic site is
// turned. The model (species, potentials, multipoles, polarisabilities, molecule definitions,
// settings) is not part of it; an evaluation reads that from the run's blocks unchanged.
#pragma once

#include "crystal/lattice_block.hpp"
#include "farray.hpp"

namespace kalmort {

// Fractional coordinates of the basis atoms: position = ICELL + FRAC along each lattice axis,
// FRAC in [0, 1). Indexed (atom, axis) like the run model's fractional_sites.
struct FractionalSites {
  FArray<double, 2> frac;
  FArray<int, 2> icell;
};

// The molecule pairs of the multipole pair sum: for molecules A and B the lattice translations
// translation(:, first(A, B) .. last(A, B)) bring B's centre within the multipole cut-off of A's
// (last below first for none). Empty unless the pair sum runs.
struct MoleculePairs {
  FArray<int, 2> first, last;  // (molecule A, molecule B)
  FArray<int, 2> translation;  // (3, entry): whole cells along the three lattice vectors
  int count = 1;               // one more than the entries
};

// The structure under evaluation. Tables are sized by the crystal (atoms, molecules, molecule
// list positions), so a copy costs what the crystal holds, not the capacities of the run.
struct Crystal {
  CrystalLattice lattice;            // cell vectors, reciprocal vectors, volume, lattice unit
  FArray<double, 2> position;        // (3, atom): Cartesian site positions, lattice units
  FractionalSites fractional_sites;  // the same positions in cell coordinates
  FArray<double, 2> centre;    // (3, molecule): centres of mass, lattice units
  FArray<double, 3> rotation;  // (3, 3, molecule): axis matrix, column k = local axis k
  // (3, list position): site minus its molecule's centre, crystal frame (molecule lists of
  // the run's model)
  FArray<double, 2> relative_position;
  FArray<double, 3> aniso_axes;  // (3, 3, atom): axes of the anisotropic repulsion at each site
  bool site_axes_given = true;   // false: the run read no ANIS block, and no pair reads the axes
  MoleculePairs pairs;           // follows the cell and the centres
};

struct AnisotropyAxes;
struct RunModel;

// The run's current structure as a value: what the input, the calculation set-up and the
// accepted relaxation steps have left in the run's blocks and its MODEL, with the run's
// anisotropy axes COANIS at every site; MODEL's molecule lists say how many list positions it
// holds.
Crystal run_crystal(const RunModel& model, const AnisotropyAxes& coanis);

// CRYSTAL becomes the run's structure: its cell, sites, centres, axes and molecule pairs are
// written into the run's blocks and MODEL (the tables CRYSTAL holds, as run_crystal() sizes
// them; the sites relative to their centres too), its anisotropy axes into the run's COANIS.
void set_run_crystal(RunModel& model, const Crystal& crystal, AnisotropyAxes& coanis);

// Cell vectors of CRYSTAL set to column k = lattice vector k, with the reciprocal vectors and
// the volume that follow from them.
void set_cell(Crystal& crystal, const double vectors[3][3]);

// The reciprocal vectors and |volume| of LATTICE from its lattice vectors; returns the signed
// volume a·(b×c). For vectors that span no volume (a zero return) nothing else is set.
double set_reciprocal_cell(CrystalLattice& lattice);

// Site I of CRYSTAL moved to the Cartesian position P (lattice units), its cell coordinates
// following.
void set_site(Crystal& crystal, int i, const double p[3]);

}  // namespace kalmort
