// minimiser/multipoles/multipole_kernels.hpp — the multipole interaction kernels of one batch of
// site pairs, the anisotropic repulsion kernel and the chain rules that carry their pair
// derivatives to the energy driver's arrays.
//
// Every interaction kernel takes the batch PAIRS, the two ends' multipoles SITES, the arrays OUT
// and the derivative ORDER (0 energy, 1 also GRAD and FIELD, 2 also SEC) — kernel_contract.hpp
// has the three structs and the conventions. It adds to OUT's CONTRB, V0, FIELD, GRAD and SEC
// (never zeroes them), overwrites X1R and X2R, works in scratch columns of its own (so that
// several threads may call the kernels at once), and returns the tapered energy of the batch
// over its classes. The kernels without cosine terms do not read PAIRS.xxx.
#pragma once

#include "farray.hpp"
#include "multipoles/kernel_contract.hpp"

namespace kalmort {

struct EvaluationRecord;

// Charges and dipoles: classes 1 CHAR-CHAR, 2 CHAR-DIPL, 3 DIPL-CHAR, 4 DIPL-DIPL.
double chdi(const KernelPairs& pairs, const KernelSites& sites, const KernelOutputs& out,
            int order);

// Charge with quadrupole, classes 5 and 6 (no cosine terms: PAIRS.xxx is not read).
double chquad(const KernelPairs& pairs, const KernelSites& sites, const KernelOutputs& out,
              int order);

// Dipole with quadrupole, classes 7 and 8.
double diquad(const KernelPairs& pairs, const KernelSites& sites, const KernelOutputs& out,
              int order);

// Charge with octupole, classes 9 and 10 (no cosine terms: PAIRS.xxx is not read).
double octch(const KernelPairs& pairs, const KernelSites& sites, const KernelOutputs& out,
             int order);

// Quadrupole with quadrupole, class 11.
double qudqud(const KernelPairs& pairs, const KernelSites& sites, const KernelOutputs& out,
              int order);

// Octupole with dipole, classes 12 and 13.
double octdi(const KernelPairs& pairs, const KernelSites& sites, const KernelOutputs& out,
             int order);

// Hexadecapole with charge, classes 14 and 15 (no cosine terms: PAIRS.xxx is not read).
double chhex(const KernelPairs& pairs, const KernelSites& sites, const KernelOutputs& out,
             int order);

// Induction damping of the fields of the charges and dipoles (damped_fields.cpp): fills OUT's
// X1R and X2R (projections when LA, LB >= 1); under induction damping adds to FIELD (order >= 1)
// the correction (f − 1) × the bare field of the charges (Tang–Toennies order 2) and of the
// dipoles (order 3) of SITES' QA and QB, the species sets as they stand. With INDUCED (the
// induction iteration holds induced dipoles in the sets, PA and PB the permanent sets) it returns
// the energy ΔE whose derivative by the induced dipoles is that correction, adds it per pair to
// V0 and, order >= 1, its first derivatives in the pair variables to GRAD (PAIRS.xxx the
// cosines); otherwise it returns 0. The pair energies of the other kernels, CONTRB, SEC and the
// linear flags are not touched.
double direcdamp(const KernelPairs& pairs, const KernelSites& sites, FView<double, 1> pa,
                 FView<double, 1> pb, const KernelOutputs& out, int order, bool induced);

// The energy of the induced dipoles of a batch in the fields of the other sites' quadrupoles
// (QUADRUPOLES) and octupoles (OCTUPOLES), while the induction iteration holds induced dipoles
// in the sets: PA, PB the permanent sets, SITES' QA, QB the sets in use (permanent plus
// induced). The sites are polarised by those fields with every component of their dipoles,
// whatever the linear flags (which keep only the axial part of a linear molecule's own moments),
// and under induction damping by the fields damped with the Tang–Toennies factors of order 4
// (quadrupoles) and 5 (octupoles); the energy is the dipole–quadrupole and dipole–octupole
// energy of the induced dipoles with every component and the same factors, so that its
// derivative by the induced dipoles is the field they are formed from. Adds it per pair to OUT's
// V0 and, order >= 1, its first derivatives in the pair variables to GRAD; returns the batch
// total. The kernels of those moments are to be run with the permanent sets. OUT's FIELD
// receives the kernels' field terms (a scratch block no site is polarised by), its SEC is not
// written and its CONTRB not touched; V0S and GRADS are scratch of the batch's shape.
double induced_in_higher_fields(const KernelPairs& pairs, const KernelSites& sites,
                                FView<double, 1> pa, FView<double, 1> pb,
                                const KernelOutputs& out, FView<double, 1> v0s,
                                FView<double, 2> grads, int order, bool quadrupoles,
                                bool octupoles);

// Anisotropic repulsion of potential number K (type 19) on a batch: sets V0 (zeroed first) and
// fills GRAD and SEC with the anisotropy frames VANEDM in place of the molecular axes, SEC(1,1)
// already in the chain rule's form. S is the pair-orientation flag of the species pair; RHOSUM,
// V0I and V0A are work arrays of the batch.
void anisr(FView<double, 1> v0, FView<double, 1> rr, FView<double, 2> x1r, FView<double, 2> x2r,
           FView<double, 2> grad, FView<double, 2> sec, int n, FView<double, 2> er,
           FView<double, 4> vanedm, int order, FView<double, 1> rhosum, FView<double, 1> v0i,
           FView<double, 1> v0a, int k, int s);

// First-derivative chain rule: pair derivatives and field terms of a batch into the site
// gradients GCEN (through R²/2) and GORI (through the projections), the site fields FSITE (the
// gradient at each site of the other site's potential), the frame turns of the molecules with
// axes in GVEC and (MODE ≥ 2) the strain derivatives at the strain positions of the site layout
// (the strain positions of RECORD, the record of the evaluation). INC holds atom numbers: a
// site's slot is that of RECORD's site map (0, an atom held fixed, receives nothing). FRAMES are VEDM or, for the anisotropic repulsion, VANEDM; the cosine
// terms (cross products formed from FRAMES, CROSS is not read) are used when the cross-terms
// flag is set and both levels are at least 1, the projections of A when LA ≥ 1, of B when
// LB ≥ 1: the anisotropic pass is called with levels 1, 1 and the flag off. PASS 2 is the
// self-image pass: fields and strains at half weight, the frame turn of A alone at full weight.
// LD and N are not used.
void essg(FView<double, 1> gcen, FView<double, 1> gori, FView<double, 1> fsite,
          FView<double, 3> field, FView<double, 2> grad, FView<double, 1> rr, FView<double, 2> er,
          FView<double, 2> raaa, FView<double, 2> rbbb, FView<double, 4> frames,
          FView<double, 4> cross, FView<double, 1> gvec, FView<int, 2> inc, int n, int pass,
          int mode, int ld, int nmat, int cross_terms, int la, int lb, const EvaluationRecord& record);

// Second-derivative chain rule (SEC(1,1) in the converted form): the site–site block into AMAT
// (−H at (A, B) with both ends free; with one end free +H on its own block, upper triangle),
// and into WMAT (leading dimension LDW, molecular layout) what the assembly does not form from
// the site blocks and site gradients: the rotation–rotation blocks less the products of site
// moves, the frame part of the translation–rotation blocks and, with MODE ≥ 2, the whole
// translation–strain, rotation–strain and strain–strain (upper triangle) blocks. KIND 2 is a
// site with its own images (half weight, no site block); FREE_A, FREE_B tell which ends take
// part. Levels, flag, frames and RECORD as for essg; LDW and N are not used.
void essw(FView<double, 2> grad, FView<double, 2> sec, FView<double, 2> amat, FView<double, 2> wmat,
          int ldw, int nmat, FView<double, 1> rr, FView<double, 2> er, FView<double, 4> frames,
          FView<double, 2> raaa, FView<double, 2> rbbb, FView<double, 4> cross, FView<int, 2> inc,
          int n, int kind, int free_a, int free_b, int mode, int cross_terms, int la, int lb,
          const EvaluationRecord& record);

}  // namespace kalmort
