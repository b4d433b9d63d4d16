// minimiser/relaxation/induction.hpp — self-consistent induced dipoles on the polarisable sites
// (`iterate`), and the evaluation that the iteration and the numerical second derivatives make
// at every structure they visit.
#pragma once

#include <array>

#include "crystal/crystal.hpp"
#include "crystal/polarisability_blocks.hpp"
#include "farray.hpp"
#include "evaluation/energy_request.hpp"

namespace kalmort {

struct Stage;

// The polarisability the atoms of a linear molecule of species S carry, in multipole order
// (z, x, y; the line is the local z axis): the part of the species' polarisability that is
// axially symmetric about the line, P(1,1) along it and the mean of P(2,2) and P(3,3) across
// it. The axes across a line are made up, and only this part means the same whatever they are.
std::array<std::array<double, 3>, 3> line_polarisability(const Polarisabilities& polarisabilities, int s);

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

// The convergence that the numerical second derivatives (and phonons) ask of the induced dipoles
// at each displaced structure, as a fraction of their size: a displacement of the differences'
// step moves them by far more than this, so the differences of the gradients keep their digits.
constexpr double kDifferenceDipoleTolerance = 1e-13;

// Makes the induced dipoles of the polarisable atoms self-consistent with the field of the
// permanent and induced moments, evaluating the crystal as it stands once per cycle with the
// current induced dipoles in place. Every polarisable atom carries its own dipole, −α u of the
// field at its own site (u = ∂E/∂μ, minus the field), whatever species it shares with others;
// the dipoles are kept in the local axes of each atom's molecule (a free ion: the crystal axes),
// with α as POLZ gives it, on a linear molecule its part that is axially symmetric about the
// line (line_polarisability), so that the axes made up across a line play no part. The
// permanent sets are those of REQUEST (the run's, unless it names others); the evaluations get
// the dipoles beside them (SpeciesMomentSets::atom_dipoles), so that they add the energy of
// induction damping; the permanent sets are never written. Each evaluation has derivative
// order 1 and no print-out; REQUEST.print_ranges is the iteration's own print switch (the
// first-order and converged moments, each species by the dipole of its first atom). On return
// OUT.etot is the induction energy S = Σ u0·μ (internal energy units, u0 the permanent field),
// INDUCED_MOMENTS.eeind = S, INDUCED_MOMENTS.dipoles holds the last dipoles (the start of the
// next call), qind(2..4, species) the dipole of each species' first atom, and lindguess is set;
// the arrays of OUT hold the results of the last evaluation (the gradient with the induced
// dipoles in place). Atoms held fixed under FIX are polarised as every other atom: they stay part
// of the crystal, its fields and its induction energy. IKIND is the minimiser state,
// not read. The evaluations' section times go into the timing table of SETTINGS.
// The iteration ends when the dipoles have converged: no atom's dipole changed in the last cycle
// by more than DIPOLE_TOLERANCE (1e-10 when none is given) of the largest dipole (of 0.01 e·bohr
// when all are smaller), or the change has sunk to the rounding of the fields and stops
// shrinking; and the induction energy changed by no more than 1e-9. Differences of gradients
// over small displacements ask for a tighter tolerance.
// An iteration that diverges is a polarisation catastrophe and stops the run with an error
// (status 1): dipoles or an energy no longer finite, an induction energy above zero where the
// iteration stops (a first cycle started from another structure's dipoles may give one), changes
// of the dipoles that grow from cycle to cycle, or 350 cycles without convergence; none of these
// is reported as converged. Every evaluation, and the molecule axes that turn the fields into
// the molecules' frames, are those of CRYSTAL.
// With CHECK_CURVATURE the call first finds the lowest eigenvalue of the curvature of the
// energy in the dipoles (α⁻¹ + T in units of α⁻¹, by Lanczos steps of one evaluation each with
// trial dipoles in place; at most 80): a crystal past the polarisation catastrophe, where it is
// not positive, stops the run with an error (status 1), whether or not the iteration would
// converge: its permanent field may have no part along the pattern of dipoles that runs away
// (symmetry forbids it), and the dipoles it converges to are then a saddle of the energy. The
// stage asks for it at its first and final passes.
void iterate(InducedMoments& induced_moments, RunSettings& settings, const Crystal& crystal, FView<int, 2> list2,
             FView<int, 2> list3, FView<int, 2> list4, const EnergyRequest& request, EnergyOutputs& out, int ikind,
             double dipole_tolerance = 0.0, bool check_curvature = false);

}  // namespace kalmort
