// minimiser/input/linear_molecules.hpp — molecules that MOLX marks linear (the line LINE): their
// atoms must lie on their one axis, and their multipoles along it.
#pragma once

namespace kalmort {

struct RunModel;

// After the molecules are whole and have their frames (cntrs): refuses a molecule marked
// linear with an atom off the line through its axis atoms (beyond shared::kMaxOffLinearAxis),
// naming the molecule, its axis line and the atom furthest off; a planar or bent molecule needs
// a second axis, since its spin about the one axis is no rotation a linear molecule can make.
// Then leaves out the multipole components of the species of linear molecules that lie off the
// axis (all but the charge and Q10, Q20, Q30, Q40): in the frame of a linear molecule, whose x
// and y axes are made up around the line, such a component would turn with an arbitrary
// choice. A note names every species and the components left out.
void linear_molecules(RunModel& model);

}  // namespace kalmort
