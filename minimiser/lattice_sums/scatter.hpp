// minimiser/lattice_sums/scatter.hpp — the vector operations of the pair batches (compress,
// gather, inverse square roots) and the scatters that move per-pair results into per-site
// energies, site and strain derivatives and the second-derivative matrices of one evaluation.
//
// Every scatter works on the batch it is handed (BATCH). Rows of the gwork columns are list
// positions of the current kernel or evaluator call; the accumulators 4..12 are indexed by kept
// row. Site columns of the batch hold atom numbers; the scatters place a derivative through
// the site map of the batch's evaluation (the layout slot, 0 for an atom that receives nothing),
// find a site's offset from its molecule centre there, and the strains at its strain positions.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "crystal/crystal.hpp"
#include "evaluation/energy_terms.hpp"
#include "evaluation/energy_request.hpp"
#include "farray.hpp"
#include "potentials/pair_batch_workspace.hpp"

namespace kalmort {

// The part LAYOUT points at of the derivative layout of an evaluation (its site map or strain
// positions). Work sent without it stops the run, naming WHAT was sent, rather than place
// derivatives by a layout nobody gave.
template <class Layout>
const Layout& given_layout(const Layout* layout, const char* what) {
  if (layout == nullptr) {
    std::fprintf(stderr, " ERROR - %s was sent without the derivative layout of its evaluation\n", what);
    std::abort();
  }
  return *layout;
}

// The site map and strain positions of the evaluation BATCH is sent for.
inline const SiteMap& batch_site_map(const PairBatchWorkspace& batch) {
  return given_layout(batch.site_map, "a pair batch");
}
inline const StrainPositions& batch_strain_positions(const PairBatchWorkspace& batch) {
  return given_layout(batch.strain_positions, "a pair batch");
}

// Keeps the entries X(k) <= LIM of X(1), X(1+incX), ... (k = 1..n) in order: Y(m) = X(k) and
// IDX(m) = k, both strided. M = the number kept (0 when n < 1).
void vcmile(FView<double, 1> x, int incx, FView<double, 1> y, int incy, FView<int, 1> idx, int incidx,
            int n, double lim, int& m);

// D(k, c) = S(IDX(k), c), c = 1..3, k = 1..m: the separation vectors of the kept pairs.
void getdts(FView<double, 2> s, FView<double, 2> d, FView<int, 1> idx, int m);

// Y(k) = 1/sqrt(X(k)), strided, k = 1..n.
void vrsqrt(FView<double, 1> x, int incx, FView<double, 1> y, int incy, int n);
// The same, but 0 for X(k) <= 1e-50: a self pair at r = 0 contributes no 1/r terms.
void vzsqrt(FView<double, 1> x, int incx, FView<double, 1> y, int incy, int n);

// Adds (sign 1) or subtracts the radial coefficients of the current call (gwork columns 2, 3
// and, for off = 0, the dipole columns 19, 20) into the kept-row accumulators 5 + off, 6 + off
// (11, 12) at the rows LIST(1..n). Nothing at derivative order 0, the second-derivative
// coefficients from order 2.
void vsct(PairBatchWorkspace& batch, FView<int, 1> list, int n, int sign, int off, int order);

// Per-site energies of the current call: gwork column 1 at list position k is credited to the
// first atom of its pair, and for distinct sites to the second as well (E has ncol blocks of
// per-atom energies; ncol > 1 adds the kernel's charge–dipole and dipole–dipole words to blocks
// 2 and 3), and to the batch's real-space total of the current type. With CONTACTS on (a call
// of short-range pairs), NOCONTACT off and the contact pass run in the evaluation of REQUEST,
// the dispersion and repulsion parts of a pair that is in the evaluation's contact list (its
// record's) are added to that entry. RX holds r² and 1/r of the kept rows.
void esct(PairBatchWorkspace& batch, FView<double, 2> rx, FView<int, 1> list, int n, FView<double, 2> e, int ncol, int sign,
          FView<int, 2> sites, FView<int, 1> map, int nocontact, int flag_a, int flag_b,
          int distinct, int ld, int contacts, const EnergyRequest& request);

// vsct (offset 0) and esct (block 1) of a list of the screened kernel without dipole terms, in
// one sweep: what the two routines do with such a list, with the energies of its first sites in
// registers.
void charge_scatter(PairBatchWorkspace& batch, FView<int, 1> list, int n, int sign, int order, FView<double, 2> e, FView<int, 2> sites,
                    FView<int, 1> map, int distinct);

// Derivatives of one batch (kept rows 1..m, separation vectors D) into the site first
// derivatives GS (short-range, and every strain derivative) and GE (electrostatic), and the
// site second-derivative matrix M. Without SITE_STRAIN the site–strain entries of M are left
// alone (M is then also the molecular matrix, whose translation–strain entries molsct writes).
void persct(PairBatchWorkspace& batch, FView<double, 1> gs, FView<double, 1> ge, FView<double, 2> mat,
            FView<int, 2> sites, FView<int, 1> map, int m, int flag_a, int flag_b, int distinct, int order,
            int mode, FView<double, 2> d, FView<const int, 1> fmap, bool site_strain);

// Molecular mixed second derivatives of one batch straight into FCM (order NVAR): the blocks
// of molecule translations and rotations with the strains, for rigid molecules whose centres
// follow the strained cell (centre = E·C + t, site = centre + ρ, the offsets ρ of CRYSTAL). Uses
// the totals that persct left in gwork columns 2 and 3. Runs at derivative order 2 or more with
// strains (MODE >= 2). Without STRAIN_ROWS only the strain columns are written (each term adds
// the same value to an entry and its mirror, so the caller copies the columns into the rows
// once, instead of a scattered write a matrix column apart for every pair).
void molsct(PairBatchWorkspace& batch, const Crystal& crystal, FView<double, 2> fcm, int nvar, FView<int, 2> sites, FView<int, 1> map, int m,
            int flag_a, int flag_b, int distinct, int order, int mode, FView<double, 2> d, bool strain_rows);

}  // namespace kalmort
