// minimiser/lattice_sums/assembly.hpp — the assembly of one evaluation's site derivatives into
// molecular forces, torques and strain derivatives, with the molecular second-derivative matrix
// and the pressure–volume tables.
#pragma once

#include "crystal/relaxation_variables.hpp"
#include "farray.hpp"
#include "evaluation/energy_request.hpp"
#include "evaluation/energy_terms.hpp"

namespace kalmort {

struct RunSettings;

// Fills SITMAP for the derivative layout of CRYSTAL: the slot of an atom is its atom number, held
// fixed or not (the offsets from the molecule centres are CRYSTAL's). A layout that cannot be
// built is refused with a message and the run stops: an atom missing from the molecule lists,
// or with HELD_ATOMS (FIX) a molecule with both fixed and free atoms (its translation and
// rotation would move the fixed atoms).
void map_sites(const RunModel& model, const Crystal& crystal, SiteMap& sitmap, bool held_atoms = false);

// The relaxation variables an evaluation of REQUEST is for: the stage's (request.variables), or,
// for an evaluation made outside a stage, those its request implies (FIX when it holds atoms;
// symmetry adapted under SYMM), built into OWN.
const RelaxationVariables& variables_of(const EnergyRequest& request, RelaxationVariables& own);

// Whether one matrix can serve as the site-layout matrix FCS and the molecular matrix FCM of the
// run's crystal (not when ATOMS_HELD: FIX): every molecule is a single atom, a free ion
// that only translates, and molecule a is atom a, so that both layouts put site a's three
// translations at 3a − 2 .. 3a and the strains after them; and no term writes molecular blocks
// that the site blocks would then overlay (the multipole pair sum, induction, the cluster sums,
// bond angles, torsions). Under FIX the layouts differ: the held molecules' rows of FCM are empty.
bool one_matrix_layout(const RunModel& model, const RunSettings& settings, bool atoms_held);

// Turns the site-layout derivatives into the molecular gradient GRAD and adds the site-layout
// second derivatives FCS into the molecular matrix FCM (translations, rotations, their mixed
// block, strains), with the second-order rotation terms, the symmetrised rotation block and the
// pinning of the first molecule (not when atoms are held fixed). Under FIX
// (request.held_atoms) the held molecules' entries are cleared at the end. DREC's site entries are replaced by the total site
// derivatives. The crystal (site offsets, molecule axes), the derivative order, MODE (strain
// parts when 2 or more) and the site layout come from REQUEST. Fills the pressure–volume tables
// of the record REQUEST carries.
// The blocks that mix strains with translations or rotations come from the lattice sums.
// With one matrix for both (request.one_matrix) the translation block is the site block already
// and only the strain–strain block is completed.
void corpse(FView<double, 2> fcs, int lsite, FView<double, 2> fcm, int nvar, FView<double, 1> dsite,
            FView<double, 1> dpair, FView<double, 1> dextra, FView<double, 1> dsix,
            FView<double, 1> drec, FView<double, 1> grad, double erecip, const EnergyRequest& request);

// Motions that change no energy leave the molecular matrix singular; every place that inverts
// it holds them by springs of stiffness T, on the scale of the matrix and never shifting the
// curvature of another mode much. T is the sum of |FCM(k, k)| over the translations and
// rotations (k = 1..NM); when that sum is 0 (a lone site per cell, whose translation is the
// whole crystal's), T is the mean |FCM(k, k)| over all NVAR coordinates, or 1 when that is 0
// too.
double translation_pin(FView<double, 2> fcm, int nm, int nvar);

// Adds the springs of stiffness T to the translation and rotation block of MATRIX (molecular
// layout, NM translations and rotations first), the molecules' axes those of MODEL:
//   - T on the three translations of molecule 1 (the crystal's uniform translation);
//   - T·u·uᵀ on the rotation block of every linear molecule, u its line axis in the crystal
//     frame (the spin about the line moves no site);
//   - T·v·vᵀ for every eigenvector v of a rotating molecule's 3 × 3 rotation block whose
//     eigenvalue is below 1e-10 of the largest |diagonal entry| of the block 1..NM in
//     magnitude (a turn that moves nothing, such as a lone site turning about its own dipole).
// The gradient has no component along any of these motions, so a Newton step takes none.
// Without TRANSLATION the spring on molecule 1's translations is left out: the pins of the
// rotations alone, for a matrix whose crystal is kept in place by atoms held fixed (FIX).
void add_pins(const RunModel& model, FView<double, 2> matrix, int nm, double t, bool translation = true);

// add_pins(FCM, NM, translation_pin(FCM, NM, NVAR), TRANSLATION).
void pin_translation(const RunModel& model, FView<double, 2> fcm, int nm, int nvar, bool translation = true);

// The springs of add_pins on MATRIX (NVAR × NVAR, molecular layout of VARIABLES), of stiffness
// translation_pin over its translations and rotations; the one on the crystal's uniform
// translation only where VARIABLES pin it (pinned_molecule).
void add_springs(const RunModel& model, const RelaxationVariables& variables, FView<double, 2> matrix, int nvar);

}  // namespace kalmort
