// minimiser/relaxation/phonons.hpp — zone-centre phonons of a crystal of rigid molecules and
// ions (`phondif`): the second derivatives of the lattice energy (with induction, of the lattice
// energy plus the induction energy) by differences of analytic gradients over the molecule translations, the rotations about each molecule's principal axes
// of inertia and the strains; the molecular block weighted by masses and moments of inertia and
// diagonalised; the frequencies and eigenvectors on the report. `rtaxes` turns the rotation part
// of a coordinate vector between the crystal frame and the principal axes.
#pragma once

#include "crystal/molecule_axes.hpp"
#include "farray.hpp"
#include "evaluation/energy_request.hpp"
#include "physical_constants.hpp"
#include "relaxation/difference_arrays.hpp"

namespace kalmort {

// Unit conversions of the phonon frequencies.
using shared::kCmPerTerahertz;  // cm-1 per THz
inline constexpr double kZeroFrequency = 9.999999747378752e-6;  // THz: smaller magnitudes print as 0

// Rotation part of a coordinate vector between the crystal frame and the principal axes of
// inertia: OUT(1 .. OFF) = V(1 .. OFF) (the translations); for each rotating molecule m of
// MODEL, with v = V(OFF + 3(m − 1) + 1 .. OFF + 3m) and Q = R·P (R the molecule's axis matrix
// from AXES, P its principal axes in its local frame from the model's molecule frames), KIND 1
// gives Qᵀ·v (crystal frame to principal axes) and any other KIND Q·v (principal axes to crystal
// frame). NPH is not read; the positions after the rotations (the strains) are not written. AXES
// is the axis matrix of each molecule (3 × 3 × molecules) at the structure the coordinates refer
// to.
void rtaxes(const RunModel& model, FView<double, 1> v, FView<double, 1> out, int nph, int off, int kind,
            FView<double, 3> axes);

// Zone-centre phonons at the structure as it stands (ARRAYS and MODES as the property stage
// fills them, difference_arrays.hpp; REQUEST is that of the stage's final evaluation, whose strain mode, term mask and site
// layout the displaced evaluations keep, as gradient evaluations without print-out or contact
// pass). Nothing happens below derivative order 1. Under R2ND the M × M matrix is read back
// from fort.30 into HMOL instead, R2ND is cleared and nothing is printed. Otherwise every
// coordinate is displaced by ±h and ±2h (h = 1e-6) from the structure, each displaced structure
// a trial crystal built by `placed_crystal` from the run's (the cell follows the strains also at
// constant volume); with polarisable sites its gradient is that with its own induced dipoles in
// place, iterated until they change by less than 1e-13 of their size (the energy limit of the
// iteration would stop it before the dipoles follow so small a displacement), and the dipoles
// of the undisplaced structure are those left behind; the five-point
// differences of the gradients give the matrix in phonon coordinates, which is symmetrised, has
// the stress terms taken out of its strain block (remove_stress_terms) and, unless atoms held
// fixed (FIX) keep the crystal in place, is freed of the crystal's uniform translation (it costs
// no energy, so only difference noise is removed and three acoustic modes are exactly zero).
// DYN (NPH × NPH) is
// its molecular block weighted by 1/√mass and 1/√(principal moment); its eigenvectors go to
// EVEC and the signed frequencies (THz, ascending) to FREQ, and both are printed. Under FIX the
// coordinates of the molecules held fixed are left out of DYN (they do not vibrate): the modes
// are the first N of EVEC and FREQ (N the free_body_rows of the variables), printed with a note,
// the held coordinates' components of each of them 0; the columns and frequencies after them
// are 0. HMOL receives
// the matrix turned back into the crystal frame of the relaxation variables, with the hold on
// the free uniform translation that the stage's matrices carry (not under FIX nor with
// symmetry tables), and is written to fort.30. SYMMS needs two columns of M (the displacement
// in phonon coordinates and its crystal-frame image), GDIFF is M × 9 scratch. The run's structure
// is never moved. Returns true when frequencies were computed. With induction the iterations at
// the displaced structures start from and leave their dipoles in INDUCED_MOMENTS.
// A molecule without mass stops the run with a message; a principal moment below 1e-8 of the
// molecule's largest (the axis of a linear molecule) leaves that rotation out (weight 0, the
// mode 0) with a note.
bool phondif(InducedMoments& induced_moments, RunSettings& settings, const DifferenceArrays& arrays,
             const PhononModes& modes, const EnergyRequest& request, const AnisotropyAxes& coanis);

}  // namespace kalmort
