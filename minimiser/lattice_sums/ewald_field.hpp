// minimiser/lattice_sums/ewald_field.hpp — the field of the charges and dipoles of the whole
// crystal at every site, taken from the Ewald sum of the energy itself: what the induction
// iteration polarises the sites with.
#pragma once

#include "farray.hpp"
#include "evaluation/energy_request.hpp"

namespace kalmort {

// Adds to FSITE, at every site slot of the site layout (the free sites under the free-site
// layout), u_i = ∂E/∂μ_i: the derivative of the Ewald energy E of the charges and dipoles (e² per
// lattice unit, every pair once) by the crystal-frame dipole μ_i of site i, which is minus the
// electric field there. E is the energy the driver sums: the same η, real-space cut-off and
// reciprocal vectors, the same screened and complement radial functions with the SPLI taper of
// the screened terms, no surface term (tin-foil), every pair of the bonded two-body list LIST2
// left out (its erf part taken back from the reciprocal sum) and the self term of every site
// taken away. So u_i is the field of every other site of the crystal, a molecule's own bonded
// pairs apart, and of the images of the site itself. Charges and dipoles are those the sums
// read from the species' multipole sets, turned by the molecules' axes (site_dipoles.hpp).
// LSITE and NVAR are the lengths of the evaluation's layouts; REQUEST gives the crystal and the layout;
// WORKSPACE takes the reciprocal sum's tables.
void ewald_field(FView<int, 2> list2, FView<double, 1> fsite, int lsite, int nvar, const EnergyRequest& request,
                 ReciprocalWorkspace& workspace);

}  // namespace kalmort
