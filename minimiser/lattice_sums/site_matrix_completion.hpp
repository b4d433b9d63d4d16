// minimiser/lattice_sums/site_matrix_completion.hpp — the three steps by which the energy driver
// completes the site-layout second-derivative matrix between the sums: entries equal by the
// symmetry of their indices, mirrored site-pair blocks, the self blocks from the translational
// sum rule, and the strain terms that follow from the first derivatives.
#pragma once

#include "farray.hpp"
#include "evaluation/energy_request.hpp"

namespace kalmort {

// After the real-space sum (order >= 2, MODE <= 2, both from the request): fills the lower
// entries of every site-pair block (s < t) from its upper entries, and with MODE 2 eight
// site–strain entries of every site from their partners with the same three Cartesian indices
// (not with one matrix for the site and molecular layouts, request.one_matrix).
void wtwof(FView<double, 2> fcs, const EnergyRequest& request, int nsite);

// After the pair sum (order >= 2): each off-diagonal pair of entries of every self block is
// replaced by its sum.
void symtwo(FView<double, 2> fcs, int nsite);

// After the bonded terms (order >= 1): with MODE >= 2 folds the strain entries of DEXTRA into
// DSITE; at order 2 or more adds the site–strain and strain–strain terms that follow from the
// first derivatives (DSITE + DEXTRA at the sites, DREC at sites and strains, ERECIP), then, with
// MODE <= 2, makes every pair of mirrored site blocks equal to their sum and forms each self
// block from the sum rule (minus the sum of the site's other blocks). Order and MODE come from
// the request; with one matrix for the site and molecular layouts (request.one_matrix) the
// site–strain terms are left out.
void frcsym(FView<double, 2> fcs, FView<double, 1> drec, FView<double, 1> dsite,
            FView<double, 1> dextra, double erecip, const EnergyRequest& request, int nsite);

// The three steps as one value: the ones every evaluation takes unless its request hands others.
inline constexpr CompletionSteps kSiteMatrixCompletion{wtwof, symtwo, frcsym};

}  // namespace kalmort
