// minimiser/input/basis.hpp — the BASI section: basis atoms, molecules, species and the
// fractional coordinates of the cell's atoms.
#pragma once

#include "crystal/crystal.hpp"
#include "crystal/run_model.hpp"
#include "farray.hpp"
#include "run_settings/stage_settings.hpp"

namespace kalmort {

// Reads the BASI section (atom lines with their multipole blocks, CENT, ENDS) into MODEL, prints
// the basis at the BASI and DUMP print levels of SETTINGS and sorts the atoms into species. It
// computes nothing of the lattice sums: the directive loop chooses the Ewald constants and
// cut-offs for the basis (parmad) when it returns, then calls place_basis_in_cell.
void crybas(RunModel& model, RunSettings& settings);

// The last step of a BASI section: refuses every atom whose fractional coordinate lies beyond
// the limit (an input error in SETTINGS), otherwise sets the fractional coordinates and cell
// indices of the basis (catocr).
void place_basis_in_cell(RunModel& model, RunSettings& settings);

// Fractional coordinates and cell indices of every basis atom from its Cartesian position.
void catocr(RunModel& model);
// The same for the sites of CRYSTAL in its own cell, into CRYSTAL.fractional_sites (MODEL's atom labels
// name an atom thrown out of reach).
void catocr(const RunModel& model, Crystal& crystal);

// Groups LIST(START..START+N-1) by the first 10 label characters of the atoms they name,
// species in order of first appearance; records each species' range in MODEL.species_atoms and
// counts them in NSPE.
void srttyp(RunModel& model, FView<int, 1> list, int n, int start, int& nspe);

// Reorders the atom records: new atom i is old atom MODEL.input_order(i).
void basord(RunModel& model);

// Prints the basis atom table (the atoms MODEL read).
void outbas(const RunModel& model);

// A when L is true, else B.
double cvmgt(double a, double b, int l);
int icvmgt(int ia, int ib, int l);

}  // namespace kalmort
