// minimiser/lattice_sums/reciprocal_sum.hpp — the reciprocal-space half of the Ewald sum of
// charges and dipoles: the sum driver and the accumulator that turns its vector tables into
// energies and derivatives.
#pragma once

#include "farray.hpp"

namespace kalmort {

// The accumulator the energy driver hands to `recip` (the stage passes `rcbk`): called once per
// evaluation with (FCM, DREC, DSIX, FCS, ERECIP, GCMP, IHKLC, FG, GGP, PHG, RWRK, FIXFLAG, NG,
// LEVEL, NCOLS, NOFF, MODE, NVAR, LSITE).
using RecipAccumulator = void (*)(FView<double, 2> fcm, FView<double, 1> drec, FView<double, 1> dsix,
                                  FView<double, 2> fcs, double& erecip, FView<double, 2> gcmp,
                                  FView<int, 2> ihklc, FView<double, 2> fg, FView<double, 2> ggp,
                                  FView<double, 2> phg, FView<double, 2> rwrk, int fixflag, int ng,
                                  int level, int ncols, int noff, int mode, int nvar, int lsite);

// Reciprocal-space Ewald sum of one evaluation: builds the vectors inside the cut-off, their
// weights and the site phases, and calls ACCUMULATOR once. ERECIP is set to 0 on entry.
void recip(FView<double, 1> drec, FView<double, 1> dsix, FView<double, 2> fcm, FView<double, 2> fcs,
           double& erecip, int lsite, int mode, int nvar, int fixflag, RecipAccumulator accumulator);

// The stage's accumulator: per-site Ewald energies, ERECIP, site, orientation and strain first
// derivatives and the site, rotation and strain second derivatives of the reciprocal sum.
void rcbk(FView<double, 2> fcm, FView<double, 1> drec, FView<double, 1> dsix, FView<double, 2> fcs,
          double& erecip, FView<double, 2> gcmp, FView<int, 2> ihklc, FView<double, 2> fg,
          FView<double, 2> ggp, FView<double, 2> phg, FView<double, 2> rwrk, int fixflag, int ng,
          int level, int ncols, int noff, int mode, int nvar, int lsite);

}  // namespace kalmort
