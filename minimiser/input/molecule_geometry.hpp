// minimiser/input/molecule_geometry.hpp — the geometry the MOLE section builds after the
// two-body list: local axes of the molecules, molecule lists with centres of mass and inertia,
// the molecule-pair translation table of the higher multipoles and the axes of anisotropic
// sites. Not in the program yet: each stops the run with "not available yet" (status 1).
#pragma once

#include "farray.hpp"

namespace kalmort {

// Rotation matrix and quaternion of every molecule from the MOLX axis atoms.
void axes();

// Molecule lists, centres of mass and inertia from the two-body list (N records).
void cntrs(FView<int, 2> list, int n);

// The molecule-pair translation table of the higher-multipole sum.
void tblcnt();

// The axes of every anisotropic site from its ANIS definition and the candidates (bond counts)
// of the pair search.
void anisotropic_site_axes(FView<int, 2> candidates, int count);

}  // namespace kalmort
