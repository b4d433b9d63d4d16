// minimiser/input/molecule_geometry.hpp — the geometry the MOLE section builds after the
// two-body list: local axes of the molecules, molecule lists with centres of mass and inertia,
// the molecule-pair translation table of the higher multipoles and the axes of anisotropic
// sites. Every failure prints its message and stops the run (status 1).
#pragma once

#include <array>

#include "crystal/crystal.hpp"
#include "crystal/molecule_axes.hpp"
#include "crystal/run_model.hpp"
#include "farray.hpp"

namespace kalmort {

struct RunModel;     // the run's model (crystal/run_model.hpp)
struct RunSettings;  // the run's settings (run_settings/stage_settings.hpp)

// Rotation matrix and quaternion of molecules 1..N (N the highest molecule number given in the
// basis) from the axis atoms that MODEL recorded while the two-body list was written.
// MOLX_GIVEN: the MOLE section had a MOLX block (the error for a molecule without axis atoms
// says which is missing).
void axes(RunModel& model, const RunSettings& settings, bool molx_given);

// The unit quaternion (w, x, y, z), w >= 0, of the rotation matrix R (R[i][j]: row i, column
// j), from its three pairs of diagonal sums; false when the three estimates of |w| differ by
// more than 1e-8 (R is not a rotation). Q[0..3][k] holds the k-th estimate of (|w|, |x|, |y|,
// |z|), printed by the caller when they disagree.
bool axis_quaternion(const double r[3][3], double quaternion[4], double estimates[4][3]);

// Molecule lists, whole-molecule cell offsets, masses, centres of mass (folded into the cell),
// site positions relative to the centres and in local axes, the cell mass and the principal
// axes and moments of inertia, from the two-body list LIST (7, N records). The tables print at
// the GEOM print level of SETTINGS.
void cntrs(RunModel& model, const RunSettings& settings, FView<int, 2> list, int n);

// The steps of cntrs after the molecule lists, shared with the molecule tables of a crystal
// without a MOLE section: positions made whole through the cell offsets, masses and centres,
// relative and local positions, centres folded into the cell, the cell mass and the inertia.
// REPORT prints the tables of the GEOM print level and the zero-mass warning (cntrs passes it
// true at GEOM level 1 or more).
void molecule_centres_and_inertia(RunModel& model, bool report);

// The order in which the principal moments E (ascending from the eigen-solver, up to ties)
// and their axes are stored: stored slot k takes eigenvalue ORDER[k] (0-based), the largest
// moment first and, for a linear molecule, the zero moment last.
std::array<int, 3> inertia_order(const double e[3]);

// The molecule-pair translation table of the higher-multipole sum (`rtable`) of MODEL, from its
// centres, its multipole cut-off (`rtable` word 1) and its lattice; refuses more than 249998
// translations (MAXTBL). SETTINGS: the run's, whose GEOM print level 2 announces the call.
void tblcnt(RunModel& model, const RunSettings& settings);
// The same table for CRYSTAL from its own cell and centres, into CRYSTAL.pairs (the cut-off is
// MODEL's, the molecule count the run's).
void tblcnt(const RunModel& model, const RunSettings& settings, Crystal& crystal);

// The axes of every anisotropic site from its ANIS definition and the candidates (bond counts)
// of the pair search: CANDIDATES (6, COUNT); DEFS the section's ANIS definitions.
void anisotropic_site_axes(const RunModel& model, const RunSettings& settings, FView<int, 2> candidates, int count, const MoleculeAxisDefinitions& defs,
                           AnisotropyAxes& coanis);

}  // namespace kalmort
