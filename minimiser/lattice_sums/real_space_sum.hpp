// minimiser/lattice_sums/real_space_sum.hpp — the real-space lattice sum: every site pair within
// the cut-off, by minimum images in a supercell, in batches of at most 512 pairs of one species
// pair and one pass, handed to a pair-batch procedure.
#pragma once

#include "farray.hpp"
#include "evaluation/energy_request.hpp"
#include "lattice_sums/pair_batch_arguments.hpp"
#include "potentials/pair_batch_workspace.hpp"

namespace kalmort {

// A pair-batch procedure (`setpp`, `setpbl`): one batch of site pairs (the rows of BATCH's
// cdist) of one species pair and one pass, with the vectors and matrices it adds to, the species
// pair (whose number of ranges it may change) and how the rows were sent
// (pair_batch_arguments.hpp), and the request of the evaluation.
using PairBatchProcedure = void (*)(PairBatchWorkspace& batch, const PairBatchTargets& targets,
                                    PairBatchSpecies& species, const PairBatchRows& rows,
                                    const EnergyRequest& request);

// A procedure without arguments (the driver's `dummy`).
using PlainProcedure = void (*)();

// Walks every species pair (A, B ≥ A) in three passes: 1 the self term of each site (r = 0),
// 2 every other image of a site with itself, 3 every pair of distinct sites at every image,
// and sends the pairs within the selection cut-off of the species pair (pass 1 whole) in batches
// of at most 512. The pairs come from the candidate list (pair_search.hpp), which the walk brings
// up to date first, in the order of a walk over every supercell image of every site pair. Pairs
// of the bonded two-body list (LIST2, when a MOLE section was read and BONDED is set) are left
// out of passes 2 and 3 and sent afterwards in their own batches with take-all set. Batch rows
// hold the two atom numbers. FORCE_ALL evaluates every species pair whatever the terms. REQUEST
// gives the crystal walked and the free-site layout, and travels to the procedure with every
// batch. DUMMY is passed
// through and not called here.
void direct(FView<int, 2> list2, FView<double, 1> auxr, FView<double, 1> daux, FView<double, 1> dsite,
            FView<double, 1> dextra, FView<double, 1> dsix, FView<double, 2> fcs,
            FView<double, 2> fcm, int l, int n, int m, const EnergyRequest& request, int bonded,
            int force_all, PairBatchProcedure procedure, PlainProcedure dummy);

}  // namespace kalmort
