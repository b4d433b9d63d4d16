// minimiser/lattice_sums/assembly.hpp — the assembly of one evaluation's site derivatives into
// molecular forces, torques and strain derivatives, with the molecular second-derivative matrix
// and the pressure–volume tables.
#pragma once

#include "farray.hpp"
#include "lattice_sums/energy_request.hpp"

namespace kalmort {

// Fills sitmap for the derivative layout: under FIX (fixflag true) the slot of an atom is its
// free-site number and an atom held fixed has none; otherwise the slot is the atom number. A
// layout that cannot be built is refused with a message and the run stops: an atom missing
// from the molecule lists, or under FIX a molecule with both fixed and free atoms (its
// translation and rotation would move the fixed atoms).
void map_sites(int fixflag);

// Turns the site-layout derivatives into the molecular gradient GRAD and adds the site-layout
// second derivatives FCS into the molecular matrix FCM (translations, rotations, their mixed
// block, strains), with the second-order rotation terms, the symmetrised rotation block and the
// pinning of the first molecule. DREC's site entries are replaced by the total site
// derivatives. The derivative order, MODE (strain parts when 2 or more) and the site layout come
// from REQUEST. Fills the pressure–volume tables of `enthalpy`.
// The blocks that mix strains with translations or rotations come from the lattice sums.
void corpse(FView<double, 2> fcs, int lsite, FView<double, 2> fcm, int nvar, FView<double, 1> dsite,
            FView<double, 1> dpair, FView<double, 1> dextra, FView<double, 1> dsix,
            FView<double, 1> drec, FView<double, 1> grad, double erecip, const EnergyRequest& request);

// The crystal may translate as a whole without any change of energy, which leaves the
// molecular matrix singular; every place that inverts it holds that translation by a spring on
// the first molecule. The spring's stiffness T is the sum of |FCM(k, k)| over the translations
// and rotations (k = 1..NM), on the scale of the matrix and never shifting the curvature of
// another mode much. When that sum is 0 (a lone site per cell, whose translation is the whole
// crystal's), T is the mean |FCM(k, k)| over all NVAR coordinates, or 1 when that is 0 too.
double translation_pin(FView<double, 2> fcm, int nm, int nvar);

// Adds translation_pin(FCM, NM, NVAR) to FCM(1, 1), FCM(2, 2) and FCM(3, 3).
void pin_translation(FView<double, 2> fcm, int nm, int nvar);

}  // namespace kalmort
