// preprocessor/structure/pending_stages.hpp — stages of the structure and molecule pipeline that
// this version does not have yet. Each one reports on the listing file that it is not available
// and ends the run (status 1); a stage that is built replaces its line here.
#pragma once

#include <string>

#include "farray.hpp"
#include "structure/structure_blocks.hpp"

namespace vestromal {

// The notices of a missing stage on the listing file: the error ends the run with status 1,
// the note lets it go on (for stages whose results reach no file before the interface file).
[[noreturn]] void stage_not_available(const char* name);
void stage_noted(const char* name);

// The cell generated from the asymmetric unit.
void run();
// Bonds, molecules and atom types of the cell.
void looprp(BondLengths& dbond, double c, int nbond, BondSymbols& bonds, int& nmol, int& nunit,
            BondCounts& nnghb, BondNeighbours& mndx, BondSlotLengths& dndx, BondSlotLengths& rlengt,
            int standardise, int williams, int foreshorten, int custom, CustomTypes& custom_table);
// Equivalent-basis check: keeps one representative of every orbit among the candidates.
void baschk(FView<int, 2> elem_table, FView<Atom, 1> cell, FView<Atom, 1> candidates, int cell_capacity,
            FView<int, 2> species, int species_size, FView<int, 2> records, int records_capacity,
            FView<int, 2> links, int links_capacity, FView<Atom, 1> new_asymmetric_unit,
            int new_capacity, int nelements, int& ncandidates, int& ncell, int& nnew);
// Relabels the new asymmetric unit after a reduction; returns the new species count.
void basrlb(AtomPointer& scratch, int& nspecies);
// Molecular definition and paste files and the local axes.
void getax(const std::string& root, int root_length, int& axes_flag, BondCounts& nnghb,
           BondNeighbours& mndx, int nmol, int& ndefinitions, double c, int foreshorten, int custom,
           const std::string& filecust);

}  // namespace vestromal
