// minimiser/relaxation/divergence.hpp — a relaxation that diverges is told from one that relaxes,
// so that the stage stops it when it diverges instead of running out its cycles.
#pragma once

#include "farray.hpp"

namespace kalmort {

// The deepest lattice energy a crystal can have, eV per site of the cell. The most strongly
// bound ionic crystals (corundum, thoria: some 16 000 and 10 000 kJ/mol per formula unit) hold
// about 35 eV per ion, a molecular crystal well under 1 eV per atom; 1000 eV (about
// 96 500 kJ/mol) per site is beyond every crystal by a factor of some thirty. A relaxation whose
// energy falls below it has found no minimum: the sites fall into the short-range attraction
// of a potential (the -C/r⁶ of a Buckingham potential wins over its repulsion at close range),
// induced moments run away, or a charge or multipole far beyond an atom's pulls the crystal
// together.
inline constexpr double kDeepestEnergyPerSite = -1000.0;

// The energies of one stage's passes, watched for a fall without bound. A pass is beyond a
// crystal when its energy per site is below kDeepestEnergyPerSite and the relaxation itself has
// lowered it by more than that depth from the stage's first pass (an input whose own energy is
// already that deep, with an absurd charge, is not taken for a relaxation that diverges unless
// the relaxation drives it deeper still). The relaxation diverges when two passes in a row are
// beyond a crystal and the second is lower still: a line search that tried one point in the
// attraction and came back out is left to go on.
struct DivergenceWatch {
  bool started = false;
  double start = 0.0;         // eV per site of the stage's first pass
  bool last_beyond = false;   // the previous pass was beyond a crystal
  double last = 0.0;          // its energy, eV per site

  // Takes the energy of the next pass, eV per site; true when the relaxation diverges.
  bool falls_without_bound(double per_site);
};

// True when the step SCALE × DEL, every component of DEL, is a finite number.
bool step_finite(FView<double, 1> del, double scale);

}  // namespace kalmort
