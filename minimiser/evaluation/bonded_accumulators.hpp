// minimiser/evaluation/bonded_accumulators.hpp — the forms of the procedures through which the
// bond-angle and torsion energies hand their distance derivatives to the caller, who turns them
// into site and strain derivatives: part of what a caller gives every evaluation, and what the
// bonded energies call.
#pragma once

#include "crystal/crystal.hpp"
#include "farray.hpp"

namespace kalmort {

struct EvaluationRecord;

// The strain parts take the crystal evaluated and the record of its evaluation: the offsets of
// the sites from their molecule centres carry the strain–rotation blocks, and the record's
// layout says where the strains and the molecule-list places of the sites are.
// Strain part of one bond-angle term:
// (CRYSTAL, RECORD, A, D, N, R1(3,3), R2(6,3), ED1(3), ED2(6), IORDER).
using ThreeBodyStrainAccumulator = void (*)(const Crystal& crystal, const EvaluationRecord& record,
                                            FView<double, 2> a, FView<double, 1> d, int n, FView<double, 2> r1,
                                            FView<double, 2> r2, FView<double, 1> ed1, FView<double, 1> ed2,
                                            int iorder);
// Site part of one bond-angle term: (A, D, N, R1(3,3), ED1(3), ED2(6), LABC(3), IORDER).
using ThreeBodySiteAccumulator = void (*)(FView<double, 2> a, FView<double, 1> d, int n,
                                          FView<double, 2> r1, FView<double, 1> ed1,
                                          FView<double, 1> ed2, FView<int, 1> labc, int iorder);
// Site or strain part of a block of torsion terms:
// (CRYSTAL, RECORD, A, D, N, R1(64,18), ED1(64,6), ED2(64,21), IORDER, number of terms).
using FourBodyAccumulator = void (*)(const Crystal& crystal, const EvaluationRecord& record, FView<double, 2> a,
                                     FView<double, 1> d, int n, FView<double, 2> r1, FView<double, 2> ed1,
                                     FView<double, 2> ed2, int iorder, int nterms);

}  // namespace kalmort
