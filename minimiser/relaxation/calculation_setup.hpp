// minimiser/relaxation/calculation_setup.hpp — what a calculation prepares before its first
// energy evaluation: the squared range ends and cut-off of the real-space pass, the last range
// of every potential stretched past the cut-off, cleared energy terms, and molecule tables for
// a basis without a MOLE section.
#pragma once

namespace kalmort {

struct RunModel;
struct RunSettings;
struct Stage;

// Prepares the lattice sums for a calculation (the stage calls it once at its start):
//   the run's squared range ends (`fpscut`) words 1..10000 = RANGE(b, p)² as the potentials
//   were read, word 10001 = the squared repulsion–dispersion cut-off; then the last range of every potential whose first range is
//   not a B-spline (type 15) ends at the cut-off + 1, so that it covers every pair inside the
//   cut-off; engs words 1..5 and 7 of the stage's evaluation record = 0; without a MOLE
//   section, basis_molecules(); the molecule-pair table (tblcnt) when higher multipoles, a
//   cluster or induction need it.
// STAGE keeps the range ends written, so that a later stage knows them for its own.
void prepare_calculation(Stage& stage);

// Molecule tables from the molecule numbers of the basis, for a crystal without a MOLE section,
// with the meaning the MOLE section gives them: every molecule holds its atoms as they stand in
// the basis, centred at their centre of mass (at its first atom when the masses add to less
// than 0.0001 amu) folded into the cell with the atoms' cell offsets, with the crystal axes as
// its local axes (quaternion (1, 0, 0, 0)), its mass, principal axes and moments, and the mass
// of the cell. A free ion is its own molecule, centred on itself. Stops with a message when
// there are more molecules than the centre table holds.
void basis_molecules(RunModel& model);

// The molecules a calculation can take, checked when STAR starts one. Molecule numbers given in
// the basis must run from 1 without a gap. Without a MOLE section a molecule number shared by
// several sites is refused (nothing would leave the molecule's own pairs out of the sums or
// orient its multipoles), and so is a molecule number given to one site that carries only a
// charge (its rotations would have no stiffness). Each refusal names the molecule and sets the
// input-error flag of SETTINGS. A species with multipoles above the charge whose atoms belong to no molecule
// (no molecule number given) is warned about once: the sums use only its charge. A polarisable
// free ion is noted once instead: its charge and its induced dipole (crystal axes) are used.
void check_molecules(const RunModel& model, RunSettings& settings);

}  // namespace kalmort
