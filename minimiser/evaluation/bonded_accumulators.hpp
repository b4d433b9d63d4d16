// minimiser/evaluation/bonded_accumulators.hpp — the forms of the procedures through which the
// bond-angle and torsion energies hand their distance derivatives to the caller, who turns them
// into site and strain derivatives: part of what a caller gives every evaluation, and what the
// bonded energies call.
#pragma once

#include "crystal/crystal.hpp"
#include "evaluation/evaluation_record.hpp"
#include "farray.hpp"

namespace kalmort {

struct RunModel;

// Terms per block of the kernels and accumulators.
inline constexpr int kBondedBlock = 64;

// Atoms of the terms being accumulated (`naind`): row n = term n of the block, column k = the
// k-th atom of the term (bond angle: I, J, K; torsion: I, J, K, L).
struct BondedTermAtoms {
  // The atom's slot in the energy driver's site layout (its free-atom number under FIX,
  // relaxation modes 3 and 4; its atom number otherwise); 0 for an atom held fixed, which is
  // not a variable.
  FTable<int, kBondedBlock, 4> site;
  // The basis-atom number, by which two atoms of a term are recognised as images of one site.
  FTable<int, kBondedBlock, 4> atom;
};

// The molecular second-derivative matrix of the evaluation in progress, lent by the energy
// driver while it runs the bonded drivers, with the site layout of that evaluation. The
// assembly forms the molecular blocks of site translations and rotations with the strains from
// nothing the site layout holds, so the strain members add the bonded part of those blocks here
// themselves. Not lent (the default): the strain members leave the molecular blocks alone.
struct BondedMolecularMatrix {
  FView<double, 2> fcm;
  bool lent = false;
};

// What a bonded driver hands its accumulators with each term or block of terms: the terms'
// atoms, and the record (its derivative layout) and matrix of the evaluation that runs it. Each
// driver call owns its block, so evaluations on different threads never see each other's terms.
struct BondedBlock {
  BondedTermAtoms atoms;
  const RunModel& model;  // the model the evaluation reads (the molecule of every atom)
  const EvaluationRecord& record;
  const BondedMolecularMatrix& matrix;
  BondedBlock(const RunModel& evaluated, const EvaluationRecord& evaluation, const BondedMolecularMatrix& lent)
      : model(evaluated), record(evaluation), matrix(lent) {}
};

// Every part takes the driver's block of the term's atoms first; the strain parts take the
// crystal evaluated as well: the offsets of the sites from their molecule centres carry the
// strain–rotation blocks.
// Strain part of one bond-angle term: (BLOCK, CRYSTAL, A, D, N, R1(3,3), R2(6,3), ED1(3), ED2(6),
// IORDER).
using ThreeBodyStrainAccumulator = void (*)(const BondedBlock& block, const Crystal& crystal,
                                            FView<double, 2> a, FView<double, 1> d, int n,
                                            FView<double, 2> r1, FView<double, 2> r2,
                                            FView<double, 1> ed1, FView<double, 1> ed2, int iorder);
// Site part of one bond-angle term: (BLOCK, A, D, N, R1(3,3), ED1(3), ED2(6), LABC(3), IORDER).
using ThreeBodySiteAccumulator = void (*)(const BondedBlock& block, FView<double, 2> a,
                                          FView<double, 1> d, int n, FView<double, 2> r1,
                                          FView<double, 1> ed1, FView<double, 1> ed2,
                                          FView<int, 1> labc, int iorder);
// Site or strain part of a block of torsion terms:
// (BLOCK, CRYSTAL, A, D, N, R1(64,18), ED1(64,6), ED2(64,21), IORDER, number of terms).
using FourBodyAccumulator = void (*)(const BondedBlock& block, const Crystal& crystal,
                                     FView<double, 2> a, FView<double, 1> d, int n,
                                     FView<double, 2> r1, FView<double, 2> ed1,
                                     FView<double, 2> ed2, int iorder, int nterms);

}  // namespace kalmort
