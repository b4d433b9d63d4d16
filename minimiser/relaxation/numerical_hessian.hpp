// minimiser/relaxation/numerical_hessian.hpp — the second-derivative matrix over the relaxation
// variables by finite differences of analytic gradients (`frcdif`), and the derivative file
// fort.30 that keeps such a matrix for a later run (R2ND).
#pragma once

#include "farray.hpp"
#include "crystal/molecule_axes.hpp"
#include "lattice_sums/energy_driver.hpp"
#include "relaxation/difference_arrays.hpp"

namespace kalmort {

// Unit of the derivative file (fort.30).
inline constexpr int kDerivativeUnit = 30;

// Takes out of HMOL's strain block the terms that differencing the strain gradient adds under a
// stress: the gradient G (the structure's own, at no displacement) times the product of the two
// strains, so that the block is the second derivative of the energy over e1 .. e6, as the energy
// driver's own matrix has it.
void remove_stress_terms(FView<double, 2> hmol, FView<double, 1> g, const MoleculeCounts& counts);

// HMOL (M × M) := the second derivatives of the lattice energy over the M relaxation variables
// (translations, rotation vectors, strains), single-counted like the energy driver's own
// matrix. Each variable is displaced by ±h and ±2h (h = 0.001) from the structure as it stands,
// each displaced structure a trial crystal that `placed_crystal` builds from the run's (whose
// structure is neither written nor moved), and the gradients of the five evaluations (the
// fifth at the structure as it stands) give one row by the five-point central difference; the
// matrix is then symmetrised, which also removes the part of a rotation row that comes from the
// torque (the gradient of a rotated molecule is taken about its turned axes), and, when the
// strains move the cell, the stress terms are taken out of its strain block
// (remove_stress_terms). Like the energy driver's matrix it holds the crystal's free uniform
// translation by stiffening the first molecule's translations (not under FIX nor with symmetry
// tables). Under FIX the rows and columns of the molecules held fixed stay empty, as in the
// energy driver's matrix. With induced moments (POLZ) every displaced gradient is that of the
// induction iteration (`iterate`), its dipoles made self-consistent to
// kDifferenceDipoleTolerance: the gradient of the lattice energy plus the induction energy. The
// result is written to fort.30. Under R2ND the matrix is read back from fort.30 instead and
// R2ND is cleared (in SETTINGS). Nothing is computed, read or written unless the request's
// derivative order asks for second derivatives. ARRAYS as the stage fills them
// (difference_arrays.hpp): the bonded lists, HMOL, GSITE, the five work vectors, GDIFF (M × 9:
// the gradients of the displaced evaluations, column 9 that of the structure as it stands),
// SYMMS (its first M entries the displacement vector) and N, M, L; IKIND (the minimiser state,
// handed to the induction iteration), and the request of the stage's evaluation, whose MODE,
// terms, layout and procedures the displaced evaluations keep (they are gradient evaluations
// without print-out and without contact pass). The evaluations go through evaluate_structure
// (relaxation/induction.hpp). The run's COANIS gives the anisotropy axes of the structure and
// which of them turn with their molecules; with induction the iterations at the displaced
// structures start from and leave their dipoles in INDUCED_MOMENTS.
void frcdif(InducedMoments& induced_moments, RunSettings& settings, const DifferenceArrays& arrays, int ikind,
            const EnergyRequest& request, const AnisotropyAxes& coanis);

// Appends the leading M × M block of H to fort.30: a header record that names M, then the
// M² values column by column, five E16.8 to a record.
void write_derivative_file(FView<double, 2> h, int m);

// Reads the first matrix of fort.30 into the leading M × M block of H: the unit is rewound
// first, the header must name this M, and the unit is rewound again afterwards. A missing or
// short file, a file without the header or a matrix of another order stops the run with a
// message.
void read_derivative_file(FView<double, 2> h, int m);

}  // namespace kalmort
