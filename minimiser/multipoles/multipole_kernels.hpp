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
struct RunModel;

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

// Anisotropic repulsion of potential number K (type 19) of MODEL on a batch: sets V0 (zeroed
// first) and fills GRAD and SEC with the anisotropy frames VANEDM in place of the molecular axes,
// SEC(1,1) already in the chain rule's form. S is the pair-orientation flag of the species pair;
// RHOSUM, V0I and V0A are work arrays of the batch.
void anisr(const RunModel& model, FView<double, 1> v0, FView<double, 1> rr, FView<double, 2> x1r, FView<double, 2> x2r,
           FView<double, 2> grad, FView<double, 2> sec, int n, FView<double, 2> er,
           FView<double, 4> vanedm, int order, FView<double, 1> rhosum, FView<double, 1> v0i,
           FView<double, 1> v0a, int k, int s);

// A batch as the chain rules read it: the pairs and how the derivatives of their species pair
// are taken (the projections of A when LA ≥ 1, of B when LB ≥ 1, the cosines, formed from the
// frames, when the cross-terms flag is set and both levels are at least 1; the anisotropic pass
// takes levels 1, 1 and the flag off).
struct ChainRuleBatch {
  FView<double, 1> rr;      // (n) distances R
  FView<double, 2> er;      // (3, n) unit vectors e, A → B
  FView<double, 2> raaa;    // (3, n) site A relative to its molecule's centre
  FView<double, 2> rbbb;    // (3, n) site B relative to its molecule's centre
  FView<double, 4> frames;  // (3, 3, 2, n) VEDM, or VANEDM for the anisotropic repulsion
  FView<int, 2> inc;        // (2, n) atom numbers of sites A and B
  int n = 0;                // pairs
  int la = 0, lb = 0;       // the levels of A and B
  int cross_terms = 0;      // logical word: the cosine terms are used
  const RunModel* model = nullptr;  // the run's model: each site's molecule, the molecule counts and frames
};

// Where the first-derivative chain rule adds, in the site layout: the site gradients GCEN (through
// R²/2) and GORI (through the projections), the site fields FSITE, and GVEC, which takes the
// frame turns of the molecules with axes.
struct SiteGradients {
  FView<double, 1> gcen, gori, fsite, gvec;
};

// First-derivative chain rule: the pair derivatives GRAD and field terms FIELD of BATCH into
// OUT: the site gradients, the site fields (the gradient at each site of the other site's
// potential), the frame turns and (MODE ≥ 2) the strain derivatives at the strain positions of
// the site layout (the strain positions of RECORD, the record of the evaluation). INC holds atom
// numbers: a site's slot is that of RECORD's site map (0, an atom held fixed, receives nothing).
// PASS 2 is the self-image pass: fields and strains at half weight, the frame turn of A alone at
// full weight.
void essg(const ChainRuleBatch& batch, FView<double, 2> grad, FView<double, 3> field,
          const SiteGradients& out, int pass, int mode, const EvaluationRecord& record);

// Second-derivative chain rule (SEC(1,1) in the converted form): the site–site block into AMAT
// (−H at (A, B) with both ends free; with one end free +H on its own block, upper triangle),
// and into WMAT (molecular layout) what the assembly does not form from the site blocks and
// site gradients: the rotation–rotation blocks less the products of site moves, the frame part
// of the translation–rotation blocks and, with MODE ≥ 2, the whole translation–strain,
// rotation–strain and strain–strain (upper triangle) blocks. KIND 2 is a site with its own
// images (half weight, no site block); FREE_A, FREE_B tell which ends take part. BATCH and
// RECORD as for essg.
void essw(const ChainRuleBatch& batch, FView<double, 2> grad, FView<double, 2> sec,
          FView<double, 2> amat, FView<double, 2> wmat, int kind, int free_a, int free_b, int mode,
          const EvaluationRecord& record);

}  // namespace kalmort
