// minimiser/relaxation/later_stages.hpp — routines the stage calls that belong to parts of the
// program not written yet. Each stops the run with "not available yet" (status 1) when a
// calculation really needs it, so a run never looks successful without having done its work.
// The numerical second derivatives, the lattice properties and the end-of-run report have
// headers of their own; the stage reaches them through this one.
#pragma once

#include "farray.hpp"
#include "lattice_sums/energy_driver.hpp"
#include "relaxation/numerical_hessian.hpp"
#include "relaxation/properties.hpp"
#include "relaxation/report.hpp"
#include "relaxation/stage.hpp"

namespace kalmort {

// Symmetry-adapted runs (SYMM): the number of totally symmetric coordinates, with or without
// the symmetric strains, and the index of the totally symmetric representation.
int symmetric_coordinate_count(bool with_strains);
int totally_symmetric_representation();

// The molecule-pair translation table of the higher-multipole sum, rebuilt after a step.
void tblcnt();

// The intramolecular electrostatics, once per calculation. Structures without a pair of sites
// inside a molecule have nothing to sum: their totals are zero and the report is printed here;
// every other structure needs the multipole kernels.
void intramolecular_electrostatics();

// Induction iteration (polarisabilities): the thirty arguments of the energy driver, ETOT
// returning the induction energy, and the minimiser state (not read).
void iterate(FView<int, 2> list2, FView<int, 2> list3, FView<int, 2> list4, FView<double, 2> fcs,
             FView<double, 2> fcm, FView<double, 1> drec, FView<double, 1> grad, FView<double, 1> dsite,
             FView<double, 1> dpair, FView<double, 1> dextra, FView<double, 1> dsix, FView<double, 1> daux,
             double& etot, int lsite, int nvar, int lsix, int nocont, int mode, int iterm, int prtrng,
             int prtcyc, RecipAccumulator rcbk, PairScatter persct, SiteBlockCompletion wtwof,
             SelfBlockCompletion symtwo, ThreeBodyStrainAccumulator thbvbk, ThreeBodySiteAccumulator thbvbs,
             FourBodyAccumulator torvbs, FourBodyAccumulator torvbk, StrainCompletion frcsym, int ikind);

// VOID scan.
void zzvoid();

}  // namespace kalmort
