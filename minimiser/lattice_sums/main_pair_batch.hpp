// minimiser/lattice_sums/main_pair_batch.hpp — the main pair-batch procedure of the real-space
// sum: one batch of site pairs of one species pair and one pass, through the screened
// electrostatic kernels and the short-range potentials, into energies and derivatives.
#pragma once

#include "farray.hpp"
#include "evaluation/energy_request.hpp"
#include "lattice_sums/pair_batch_arguments.hpp"
#include "potentials/pair_batch_workspace.hpp"

namespace kalmort {

// One batch as the real-space loop sends it (pair_batch_arguments.hpp): TARGETS the site vectors
// and matrices it adds to, SPECIES the species pair (the flags A and B say the species' sites
// carry derivatives; the number of ranges may be set to 1), ROWS the batch count, the pass (1
// self term, 2 self images, 3 distinct sites), distinct sites and take-all (bonded pairs), and
// REQUEST the request of the evaluation (derivative order, MODE, contact suppression, rigid
// molecules).
// Sets cerrfl in the record of REQUEST and abandons the batch when two sites are closer than
// the smallest allowed separation (printing the pair when output is on).
void setpp(PairBatchWorkspace& batch, const PairBatchTargets& targets, PairBatchSpecies& species,
           const PairBatchRows& rows, const EnergyRequest& request);

}  // namespace kalmort
