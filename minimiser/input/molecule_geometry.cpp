// minimiser/input/molecule_geometry.cpp — the molecule geometry of the MOLE section (not in the
// program yet).
#include "input/molecule_geometry.hpp"

#include "input/pending_actions.hpp"

namespace kalmort {

void axes() { not_available("the local axis set-up of the molecules (MOLE section)"); }

void cntrs(FView<int, 2>, int) { not_available("the molecule lists and centres of mass (MOLE section)"); }

void tblcnt() { not_available("the molecule-pair translation table of the higher multipoles"); }

void anisotropic_site_axes(FView<int, 2>, int) { not_available("the axis set-up of anisotropic sites (ANIS)"); }

}  // namespace kalmort
