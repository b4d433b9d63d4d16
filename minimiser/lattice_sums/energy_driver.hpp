// minimiser/lattice_sums/energy_driver.hpp — one evaluation of the lattice energy with, on
// request, its gradient and second-derivative matrix over molecule translations, rotations and
// the six strains, including the pressure–volume term. The only entry into the lattice sums.
#pragma once

#include "bonded/bonded_energy.hpp"
#include "farray.hpp"
#include "lattice_sums/reciprocal_sum.hpp"
#include "lattice_sums/scatter.hpp"
#include "logical.hpp"

namespace kalmort {

// Completion of the site-pair and site–strain blocks after the real-space passes (`wtwof`):
// (FCS, LSITE, MODE, NSITE).
using SiteBlockCompletion = void (*)(FView<double, 2> fcs, int lsite, int mode, int nsite);
// Symmetrisation of the self blocks (`symtwo`): (FCS, LSITE, NSITE).
using SelfBlockCompletion = void (*)(FView<double, 2> fcs, int lsite, int nsite);
// Completion of the strain derivatives and of the site and strain blocks (`frcsym`):
// (FCS, LSITE, DREC, DSITE, DEXTRA, ERECIP, MODE, NSITE).
using StrainCompletion = void (*)(FView<double, 2> fcs, int lsite, FView<double, 1> drec,
                                  FView<double, 1> dsite, FView<double, 1> dextra, double erecip,
                                  int mode, int nsite);

// State the driver keeps between evaluations of a run.
struct EnergyDriverState {
  int first_evaluation = shared::kTrue;  // FIRSTITER: the reference cell is still to be stored
};
inline EnergyDriverState energy_driver_state;

// One evaluation. The derivative order is itcntl word 11 (0 energy, 1 gradient, 2 or more
// second derivatives). Layouts (NSITE sites, the free sites under FIX):
//   site layout, length LSITE = 3·NSITE + 6: FCS (LSITE × LSITE), DREC, DSITE, DPAIR, DEXTRA,
//     DAUX (fields); strains at nsind(1..6);
//   six-per-site layout, LSIX = 6·NSITE + 6: DSIX (translations, orientations, strains);
//   molecular layout, NVAR = 6·idma(2) − 3·idma(1) + 6: FCM (NVAR × NVAR), GRAD.
// At order 0 no derivative array is touched and FCS, FCM may be one-word dummies; at order 1
// FCS and FCM are not touched. MODE: 1 molecular variables, 2 with strains, 3 strains only.
// ITERM: bit k−1 switches term k (1 Ewald, 2 short-range, 3 three-body, 4 torsion,
// 5 ellipsoid); term 6 (pair sum and induction) is on when ITERM / 32 = 1. ETOT is the total
// energy in 7.1998792/L eV; GRAD and FCM are single-counted (½ the derivatives of ETOT).
void frcnst(FView<int, 2> list2, FView<int, 2> list3, FView<int, 2> list4, FView<double, 2> fcs,
            FView<double, 2> fcm, FView<double, 1> drec, FView<double, 1> grad,
            FView<double, 1> dsite, FView<double, 1> dpair, FView<double, 1> dextra,
            FView<double, 1> dsix, FView<double, 1> daux, double& etot, int lsite, int nvar,
            int lsix, int nocont, int mode, int iterm, int prtrng, int prtcyc,
            RecipAccumulator recip_accumulator, PairScatter scatter, SiteBlockCompletion site_blocks,
            SelfBlockCompletion self_blocks, ThreeBodyStrainAccumulator three_body_strain,
            ThreeBodySiteAccumulator three_body_site, FourBodyAccumulator four_body_site,
            FourBodyAccumulator four_body_strain, StrainCompletion strain_completion);

// The empty procedure the driver hands to the real-space sum as its last argument.
void dummy();

}  // namespace kalmort
