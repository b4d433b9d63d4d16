// minimiser/relaxation/induction.hpp — self-consistent induced dipoles on the polarisable sites
// (`iterate`), and the evaluation that the iteration and the numerical second derivatives make
// at every structure they visit.
#pragma once

#include "crystal/crystal.hpp"
#include "crystal/polarisability_blocks.hpp"
#include "farray.hpp"
#include "evaluation/energy_request.hpp"

namespace kalmort {

struct Stage;

// The evaluation of the relaxation stage, the induction iteration and the numerical second
// derivatives: the energy driver, unless REQUEST names a model of it to evaluate in its place.
// The crystal evaluated is CRYSTAL (run_crystal() for the run's structure as it stands). The
// energy driver's section times go into the timing table of SETTINGS.
void evaluate_structure(RunSettings& settings, const Crystal& crystal, FView<int, 2> list2, FView<int, 2> list3,
                        FView<int, 2> list4, const EnergyRequest& request, EnergyOutputs& out);

// Puts EVALUATION in the energy driver's place for the evaluations STAGE's requests make (tests
// model the fields and energies of a crystal with it); an empty function brings the energy
// driver back. A new stage evaluates with the energy driver.
void replace_energy_evaluation(Stage& stage, EnergyEvaluation evaluation);

// Makes the induced dipoles of the polarisable species self-consistent with the field of the
// permanent and induced moments, evaluating the crystal as it stands once per cycle with the
// current induced dipoles added to the permanent sets. The permanent sets are those of REQUEST
// (the run's, unless it names others); the iteration adds the dipoles in a copy of its own, which
// it hands to its evaluations in the request together with the permanent sets, so that they add
// the energy of induction damping. The permanent sets are never written. Each evaluation has
// derivative order 1 and no print-out; REQUEST.print_ranges is the iteration's own print switch
// (the first-order and converged moments). On return OUT.etot is the induction energy S
// (internal energy units), INDUCED_MOMENTS.eeind = S, INDUCED_MOMENTS.qind holds the last
// dipoles (the start of the next call, which they are also the start of) and lindguess is set; the arrays of OUT hold the results
// of the last evaluation (the gradient with the induced dipoles in place). The dipole of a
// species applies to all its atoms (in their molecules' axes) and is formed from the mean of
// their fields, which makes the energy stationary in it. Species held fixed under FIX are not
// polarised. IKIND is the minimiser state, not read. The evaluations' section times go into the
// timing table of SETTINGS.
// An iteration that diverges is a polarisation catastrophe and stops the run with an error
// (status 1): dipoles or an energy no longer finite, an induction energy above zero where the
// iteration stops (a first cycle started from another structure's dipoles may give one), changes
// of the dipoles that grow from cycle to cycle, or 350 cycles without convergence; none of these
// is reported as converged. Every evaluation, and the molecule axes that turn the fields into
// the molecules' frames, are those of CRYSTAL; without one, of the run's structure as it stands.
// The iteration ends when two cycles' induction energies agree to 1e-9 (1e-5 after 200 cycles of
// a first call); with DIPOLE_TOLERANCE above zero it ends instead when a cycle changes the
// dipoles by no more than that fraction of their size (in the norm their polarisabilities give),
// or when the change has sunk to the rounding of the fields and stops shrinking. Differences of
// gradients over small displacements need that stop: the energy limit is met by the first cycle
// after a displacement of 1e-6, long before the dipoles follow it.
void iterate(InducedMoments& induced_moments, RunSettings& settings, const Crystal& crystal, FView<int, 2> list2,
             FView<int, 2> list3, FView<int, 2> list4, const EnergyRequest& request, EnergyOutputs& out, int ikind,
             double dipole_tolerance = 0.0);

}  // namespace kalmort
