// minimiser/lattice_sums/screened_kernel.hpp — the real-space part of the Ewald sum of charges
// and point dipoles on one list of kept pairs of a batch: the set-up routine that builds the
// radial functions of the separation and hands them to the common kernel.
//
// The set-up routine takes from the main pair-batch procedure `setpp` the list (ScreenedList:
// the kept pairs' separations and distances, the list and its maps, the charge product, the
// pass) and the arrays it adds to (ScreenedOutputs), then two flags that choose the list (long
// or short) and the form (screened or complement). DEXTRA is the vector that collects the
// electrostatic site derivatives (the one persct fills with the electrostatic forces), whose
// strain entries the strain completion folds into the site derivatives; the field vectors are
// not written by this kernel.
//
// The pair energy of sites i (species A) and j (species B) at d = r(i) − r(j), with a = μA·d,
// b = μB·d, c = μA·μB and the radial functions B_n = (r⁻¹ d/dr)ⁿ f of f = erfc(ηr)/r (screened)
// or erf(ηr)/r (complement), is
//   E = qA qB B0 + B1 (qB a − qA b) − B1 c − B2 a b.
// The radial coefficients G1 = r⁻¹ ∂E/∂r and H1 = r⁻¹ ∂G1/∂r at fixed a, b, c (gwork columns 2
// and 3) reach the site, strain and molecular mixed blocks through the scatters of the pair
// batch (persct, molsct); the kernel adds itself only what depends on the directions of the
// dipoles. Complement forms are subtracted by the caller, so the kernel writes their direct
// contributions with the opposite sign.
#pragma once

#include "farray.hpp"
#include "evaluation/energy_request.hpp"
#include "evaluation/energy_terms.hpp"
#include "evaluation/evaluation_record.hpp"
#include "lattice_sums/charge_partner_sums.hpp"
#include "potentials/pair_batch_workspace.hpp"

namespace kalmort {

// One list of kept pairs of a batch as the set-up routine and the common kernel take it.
struct ScreenedList {
  FView<double, 2> sep;  // separation vectors r(i) − r(j) of the kept pairs, (512, 3)
  FView<double, 2> rx;   // r² (column 1) and 1/r (column 2) of the kept pairs, (512, 2)
  FView<int, 1> list;    // kept-row numbers of the list
  int nlist = 0;         // its length
  FView<int, 1> cmap;    // compressed list: kept row → batch row
  FView<int, 2> sites;   // the batch's atom columns
  double qq = 0.0;       // charge product of the species pair
  int pass = 0;          // the real-space pass (3: pairs of distinct sites)
  int take_all = 0;      // logical word: every pair of the batch at full weight
};

// The arrays the kernel adds to (in setpp's order: its arguments 5, 4, 6, 7).
struct ScreenedOutputs {
  FView<double, 1> dsix;    // per-site vector: forces, then torques
  FView<double, 1> dextra;  // electrostatic site and strain derivatives
  FView<double, 2> fcs;     // site second-derivative matrix
  FView<double, 2> fcm;     // molecular second-derivative matrix
};

// The common kernel: energies and derivative coefficients of the list PAIRS from the radial
// functions B_n of its pairs, which the set-up routine leaves in contiguous scratch columns of
// the vtmpc of BATCH, the buffers of the batch in hand (a column per order keeps the pair loops
// on contiguous memory); the species pair is BATCH's, and so are the dipole words it writes.
// The pairs with dipoles add their direct derivative terms to OUT. REQUEST the request of the
// evaluation (strain derivatives with MODE 2 or more; with derivatives its record's layout
// places them); SCREENED true for the erfc form (ordinary pairs), false for the erf complement
// (self terms, bonded pairs).
void erfall(PairBatchWorkspace& batch, const ScreenedList& pairs, const ScreenedOutputs& out,
            const EnergyRequest& request, bool screened);

// The set-up of one list: the radial functions of its pairs, then the common kernel. LONG_LIST
// for a list whose η²r² lie at or above the end of the Boys-function table (the functions from
// erfc/erf directly), else from the table; SCREENED for the erfc form of ordinary pairs, else
// the erf complement of the self term and bonded pairs, which the caller subtracts.
void screened_pairs(PairBatchWorkspace& batch, const ScreenedList& pairs, const ScreenedOutputs& out,
                    const EnergyRequest& request, bool long_list, bool screened);

// The per-atom energies the batches of BATCH add to: its own table, or that of the record of
// the evaluation REQUEST belongs to.
inline double* batch_site_energies(PairBatchWorkspace& batch, const EnergyRequest& request) {
  return batch.site_energies != nullptr ? batch.site_energies : record_of(request).engy.energy.data();
}

// Whether the batches of species pair SPECIES may be sent from several threads at once, each
// with buffers of its own: no dipoles (batches with dipoles are sent from the calling thread
// alone, in the order of the sites). Builds the tables the kernels read first, so that the
// threads only read them.
bool screened_batches_shareable(const RunModel& model, const KernelSpeciesPair& species);

// One batch of ordinary pairs of charges in one sweep, from the batch rows (cdist columns 1..4
// and the site columns) to the per-atom energies, the electrostatic forces and the strain
// derivatives: what the selection, the screened kernel and the scatters of the batch procedure
// do with such a batch (pairs beyond the Ewald cut-off left out), without writing the pairs'
// values to columns in between.
struct ChargeSweep {
  int count = 0;            // batch rows
  double qq = 0.0;          // charge product of the species pair
  bool distinct = true;     // pairs of distinct sites; else a site with its own images (half weight)
  bool free_a = true, free_b = true;  // the ends of the species pair carry derivatives
  int order = 0;            // derivative order, 0 or 1
  bool strains = false;     // strain derivatives (MODE 2 or more)
  FView<double, 1> gs, ge;  // strain derivatives; electrostatic site derivatives
  double* site_energies = nullptr;  // the per-atom energies the pairs add to (batch_site_energies)
};
// False, having written nothing, when the batch needs the general route: the species carry
// dipoles, the screened functions are tapered, second derivatives are asked for, or two sites
// are closer than the smallest allowed separation (which the general route reports). SETTINGS
// are the run's (η and the cut-offs), as the evaluation's request hands them.
bool screened_charge_sweep(const RunSettings& settings, PairBatchWorkspace& batch, const ChargeSweep& sweep);

// The partners of one site within the Ewald cut-off, of one species pair of ordinary charges
// (what the charge sweep takes, none closer than the smallest allowed separation), straight
// from the real-space walk to the per-atom energies, the electrostatic forces and the strain
// derivatives: the screened kernel of every pair from one table of the Boys functions that
// reaches the cut-off, then its scatter. Each pair's energy and radial coefficient are those
// of the sweep to rounding; site I's own sums are held in registers over the partners.
inline constexpr int kChargeChunk = 256;  // the most partners of one call
// The short-range potential a species pair of charges may carry as well, summed in the same
// pass: one Buckingham entry A e^{-r/ρ} − C/r⁶ (TYPE 1: P1 = A, P2 = 1/ρ, P3 = C) or one
// Lennard-Jones entry A/r^N − B/r^M (TYPE 3: P1 = A, P2 = B, P3 = N, P4 = M) over a single
// range, to the repulsion–dispersion cut-off CUT2 (squared). Its energies go to the per-atom
// short-range energies and its forces to the short-range site derivatives, as the batch
// procedure sends them.
struct PartnerShortRange {
  int type = 0;  // 0 none
  double p1 = 0.0, p2 = 0.0, p3 = 0.0, p4 = 0.0;
  double cut2 = 0.0;
};
struct ChargePartners {
  int site = 0;                 // atom I
  int count = 0;                // partners
  const double* x = nullptr;    // r(I) − r(J) and r² of each partner, contiguous
  const double* y = nullptr;
  const double* z = nullptr;
  const double* r2 = nullptr;
  const int* partner = nullptr;  // atom J of each partner
  double qq = 0.0;
  bool free_a = true, free_b = true;
  int order = 0;                // 0 or 1
  bool strains = false;
  FView<double, 1> gs, ge;      // strain and electrostatic site derivatives
  double* site_energies = nullptr;  // the evaluation's per-atom energies (its record's engy)
  int lane = 0;                 // the calling thread's own sums (0 .. lanes − 1)
  PartnerShortRange short_range;  // with a short-range term: partners up to either cut-off
  // The derivative layout of the evaluation (its record's): the slots and offsets of the sites
  // and the strain positions.
  const SiteMap* site_map = nullptr;
  const StrainPositions* strain_positions = nullptr;
};
// Whether species pair SPECIES can take this route at derivative order ORDER: charges alone, no
// taper, and a table that reaches the cut-off; else the batch route. SETTINGS, here and in the
// calls below, are the run's (η and the cut-offs), as the evaluation's request hands them.
bool screened_charge_ready(const RunModel& model, const RunSettings& settings, const KernelSpeciesPair& species, int order);
// The partners' own sums (energy and force of the second site of every pair) are held per atom
// over a pass of the walk in ROUTE, the evaluation's (its workspace's real-space part): opened
// for NBAS atoms and LANES threads (each call names its lane; two threads never share one) at
// derivative order ORDER before the first call, which builds the Boys table of that order in
// ROUTE as well, and added, the lanes in their order, to the per-atom energies ENGY and to GE
// (the electrostatic site derivatives, at the slots of the site map SITMAP) when closed. The
// energy sum of the current term type and the strain derivatives (into GS when STRAINS, at the
// strain positions NSIND) of the pairs are held per lane as well until reduced,
// which the walk does after every species pair (the energy sums into RECORD, the real-space
// energies by type); a site's own energy and force go straight to
// its per-atom energy and to GE (a site belongs to one lane).
void screened_charge_open(const RunSettings& settings, ChargePartnerWorkspace& route, int atoms, int lanes, int order);
// Partners that carry a short-range term of type TYPE as well (PartnerShortRange): its
// per-atom sums are opened with the first such species pair (after screened_charge_open,
// before the calls of the species pair), its energy sums reduced into the real-space total of
// TYPE with the charges' sums, and its per-atom sums added to the short-range energies of ENGY
// and to GS (the short-range site derivatives) when closed (before screened_charge_close).
void screened_short_open(ChargePartnerWorkspace& route, int type);
void screened_short_close(ChargePartnerWorkspace& route, FView<double, 1> gs, SiteEnergies& engy,
                          const SiteMap& sitmap);
void screened_charge_partners(const RunSettings& settings, ChargePartnerWorkspace& route, const ChargePartners& pairs);
void screened_charge_reduce(ChargePartnerWorkspace& route, RealSpaceEnergies& record, FView<double, 1> gs,
                            bool strains, const StrainPositions& nsind);
void screened_charge_close(ChargePartnerWorkspace& route, FView<double, 1> ge, SiteEnergies& engy,
                           const SiteMap& sitmap);

}  // namespace kalmort
