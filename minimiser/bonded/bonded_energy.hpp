// minimiser/bonded/bonded_energy.hpp — the three- and four-body bonded energies of one
// evaluation and the accumulators that turn their distance derivatives into site and strain
// derivatives.
#pragma once

#include "crystal/run_model.hpp"
#include "evaluation/bonded_accumulators.hpp"
#include "farray.hpp"

namespace kalmort {

// Bond-angle energy of CRYSTAL summed once over LIST3 into ESUM, with the constants of MODEL;
// derivatives through the accumulators, which place them by the layout of RECORD, the record of
// the evaluation, and add the strain couplings of the molecular blocks to the matrix MATRIX
// lends (when lent).
void thbvec(const RunModel& model, const Crystal& crystal, const EvaluationRecord& record,
            const BondedMolecularMatrix& matrix, FView<double, 2> a, FView<double, 1> d, int n, double& esum,
            FView<int, 2> list3, int iorder, int mode, ThreeBodyStrainAccumulator strain,
            ThreeBodySiteAccumulator site);
// Torsion energy of CRYSTAL summed once over LIST4 into ESUM, with the constants of MODEL;
// derivatives through the accumulators as for the bond angles.
void torvec(const RunModel& model, const Crystal& crystal, const EvaluationRecord& record,
            const BondedMolecularMatrix& matrix, double& esum, FView<double, 1> d, FView<double, 2> a, int n,
            FView<int, 2> list4, int iorder, int mode, FourBodyAccumulator site, FourBodyAccumulator strain);

void thbvbk(const BondedBlock& block, const Crystal& crystal, FView<double, 2> a, FView<double, 1> d,
            int n, FView<double, 2> r1, FView<double, 2> r2, FView<double, 1> ed1,
            FView<double, 1> ed2, int iorder);
void thbvbs(const BondedBlock& block, FView<double, 2> a, FView<double, 1> d, int n,
            FView<double, 2> r1, FView<double, 1> ed1, FView<double, 1> ed2, FView<int, 1> labc,
            int iorder);
void torvbs(const BondedBlock& block, const Crystal& crystal, FView<double, 2> a, FView<double, 1> d,
            int n, FView<double, 2> r1, FView<double, 2> ed1, FView<double, 2> ed2, int iorder,
            int nterms);
void torvbk(const BondedBlock& block, const Crystal& crystal, FView<double, 2> a, FView<double, 1> d,
            int n, FView<double, 2> r1, FView<double, 2> ed1, FView<double, 2> ed2, int iorder,
            int nterms);

}  // namespace kalmort
