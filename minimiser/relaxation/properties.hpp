// minimiser/relaxation/properties.hpp — lattice properties of one evaluation of the stage
// (`ltprop`): forces, torques and strain derivatives, the energy table, the close contacts with
// the contact file fort.17, and the relaxed-ion elastic stiffness with the compliance and the
// moduli of a polycrystalline aggregate.
#pragma once

#include "farray.hpp"
#include "logical.hpp"
#include "relaxation/stage_blocks.hpp"

namespace kalmort {

// Elastic properties of a stiffness tensor C (GPa). A value without definition (a zero
// denominator, the geometric mean of values of opposite sign, the compliance of a singular C)
// is NaN and prints as "n/a".
struct ElasticModuli {
  bool compliance_valid = false;
  FTable<double, 6, 6> compliance;       // S = C⁻¹, 1/GPa
  double bulk_voigt = 0.0, bulk_reuss = 0.0;
  double shear_voigt = 0.0, shear_reuss = 0.0;
  double young_voigt = 0.0, young_reuss = 0.0;
  double poisson_voigt = 0.0, poisson_reuss = 0.0;
  double young_single[3] = {0.0, 0.0, 0.0};  // 1/S11, 1/S22, 1/S33
  FTable<double, 6> eigenvalues;             // of C, ascending (the Born test)
  double shear_lowest = 0.0;                 // lowest eigenvalue of C(4..6, 4..6)
  double shear_vector[3] = {0.0, 0.0, 0.0};  // its unit eigenvector
};
ElasticModuli elastic_moduli(const FTable<double, 6, 6>& c);

// Arithmetic and geometric means of a Voigt and a Reuss value (NaN when undefined).
double arithmetic_mean(double a, double b);
double geometric_mean(double a, double b);

// Relaxed-ion elastic stiffness (GPa) from the molecule-layout second derivatives HMOL (M × M,
// K = M − 6 translation and rotation variables followed by the six strains): the strain block
// less the part the molecules relax away, C = FC·(H_ee − H_eK H_KK⁻¹ H_Ke). HMOL is not
// changed. `pin` holds the crystal's uniform translation, which costs no energy, by a spring
// on the first molecule; the relaxed strain energy does not depend on it. The correction goes
// to `stran`. When the stage has already replaced HMOL by its Cholesky factor for the
// minimiser (FACTOR, the stage's `inverse_hessian`, records a Cholesky factor of this HMOL of order M), both are
// read off the factor instead, and `pin` is not needed (the factor holds the stage's own pin).
void relaxed_stiffness(const RunModel& model, FView<double, 2> hmol, int m, bool pin, FTable<double, 6, 6>& c, RelaxationCorrection& stran,
                       const shared::FactoredInverse& factor = shared::FactoredInverse());

// The warning, on the screen and in the report, that the elastic stiffness C (GPa) of the
// structure a stage ends at fails the Born stability criteria. ROUTE_GIVEN: a warning before it
// named the route to the structure of lower energy.
void warn_if_unstable(const RunSettings& settings, const FTable<double, 6, 6>& c, bool route_given);

// Lattice properties of one evaluation (arguments as the stage passes them): HSITE and N are
// not read; GSITE the site gradient, GMOL the molecular gradient, HMOL the molecular second
// derivatives (M × M, returned unchanged), WK6N scratch, ETOT the lattice energy, the update
// flag (not read) and IKIND (1 = converged). The Born verdict on the stiffness is the stage's, at
// its end (warn_if_unstable).
void ltprop(Stage& stage, FView<double, 2> hsite, FView<double, 1> gsite, FView<double, 1> gmol, FView<double, 2> hmol,
            FView<double, 1> wk6n, double etot, int n, int m, int update_flag, int ikind);

}  // namespace kalmort
