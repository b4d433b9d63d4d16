// minimiser/lattice_sums/real_space_sum.cpp — the real-space sum loop.
#include "lattice_sums/real_space_sum.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <vector>

#include <omp.h>

#include "crystal/basis_blocks.hpp"
#include "crystal/bond_tables.hpp"
#include "crystal/lattice_block.hpp"
#include "evaluation/energy_terms.hpp"
#include "evaluation/contacts.hpp"
#include "evaluation/evaluation_record.hpp"
#include "lattice_sums/main_pair_batch.hpp"
#include "lattice_sums/evaluation_workspace.hpp"
#include "lattice_sums/pair_search.hpp"
#include "lattice_sums/real_space_workspace.hpp"
#include "lattice_sums/screened_kernel.hpp"
#include "evaluation/sum_constants.hpp"
#include "logical.hpp"
#include "potentials/pair_batch_workspace.hpp"
#include "potentials/pair_forms.hpp"
#include "crystal/polarisability_blocks.hpp"
#include "potentials/potential_blocks.hpp"
#include "run_settings/cutoffs.hpp"
#include "run_settings/run_control.hpp"
#include "run_settings/timing.hpp"
#include "thread_work.hpp"
#include "run_settings/stage_settings.hpp"

namespace kalmort {
namespace {

using shared::ltrue;

constexpr int kAllocSite = 13;  // allocation report site of the real-space passes

// A fractional difference in supercell units brought to the minimum image and expressed in
// cells of the unit cell (a difference of exactly half the supercell maps to the other half).
// |d| < 1, so the truncation of 2d fits an integer.
inline double fold(double d, int nsup) { return (d - static_cast<double>(static_cast<int>(2.0 * d))) * nsup; }

// One species pair of one pass: what the pair-batch procedure receives with every batch.
struct SpeciesPair {
  int sa = 0, sb = 0, pass = 0;
  bool flag_a = false, flag_b = false;
  int short_range = 0, group = 0, nranges = 1;
  double qq = 0.0;
  bool bonded = false;  // pass 3: the slot has bonded records, sent after the pairs
  int bond_first = 0, bond_last = 0;
};

// The squared distances at which the pairs of a species pair are sorted downstream (the
// selection and Ewald cut-offs, the repulsion–dispersion cut-off and range ends, the smallest
// allowed separation): a pair whose r² from the Cartesian positions lies within rounding of one
// of them takes its separation from the minimum image instead, so that it falls on the same
// side as there.
struct Borders {
  double lo0 = 0.0, hi0 = -1.0;  // the window of the selection cut-off
  double low = -1.0;             // every r² up to the window of the smallest separation
  double lo[kMaxRanges + 4], hi[kMaxRanges + 4];  // the windows of the other border distances
  int count = 0;
};
constexpr double kBorderWindow = 1e-10;  // relative: far above the rounding of either form

// The walk over every site pair of one real-space pass.
class RealSpaceWalk {
 public:
  RealSpaceWalk(FView<int, 2> list2, FView<double, 1> auxr, FView<double, 1> daux, FView<double, 1> dsite,
                FView<double, 1> dextra, FView<double, 1> dsix, FView<double, 2> fcs, FView<double, 2> fcm,
                int l, int n, const EnergyRequest& request, int bonded, int force_all,
                PairBatchProcedure procedure)
      : list2_(list2), auxr_(auxr), daux_(daux), dsite_(dsite), dextra_(dextra), dsix_(dsix), fcs_(fcs),
        fcm_(fcm), l_(l), n_(n), request_(request), model_(model_of(request)), force_all_(ltrue(force_all)),
        procedure_(procedure),
        ranges_(record_of(request).ranges), ns_{ranges_.nsup1, ranges_.nsup2, ranges_.nsup3},
        nbas_(model_of(request).basis_atoms), nspe_(model_of(request).basis_species_count),
        use_bonds_(ltrue(model_of(request).mole_read) && ltrue(bonded)), rs_(workspace_of(request).real_space), batch_(rs_.batch),
        record_(record_of(request)),
        partyp(terms_of(request.terms)),
        lattice_(crystal_of(request).lattice), fractional_(crystal_of(request).fractional_sites),
        main_{&rs_.batch, auxr, daux, dsite, dextra, dsix} {}

  void run();

 private:
  // The time since the evaluation's last stamp joins the real-space Ewald time, and the stamp
  // moves to now.
  void lap_real_space() {
    record_.timing.lap(record_.timing.real_space, cputim());
  }
  void prepare();
  bool species_pair(int sa, int pass, int sb, SpeciesPair& p) const;
  void self_terms(SpeciesPair& p, int first_a, int last_a);
  int species_end(int i, int k0, int k1, int sb) const;
  // One stream of batches: the buffers it fills, the site vectors its batches add to, the rows
  // in its batch and its counters. The walk's own stream (main_) writes the evaluation's
  // vectors; the other threads of a species pair shared out over threads have one each.
  struct Stream {
    PairBatchWorkspace* batch;
    FView<double, 1> auxr, daux, dsite, dextra, dsix;
    int count = 0;         // pairs in the batch
    long candidates = 0;   // partners tested against the cut-off
    long kept = 0;         // of them sent
  };
  void partners(Stream& s, SpeciesPair& p, int i, int k0, int k1, bool own_images, int& stop);
  void site_partners(Stream& s, SpeciesPair& p, int i);
  bool shared_batches(const SpeciesPair& p, int first_a, int last_a);
  void shared_sites(SpeciesPair& p, int first_a, int last_a);
  bool charge_route(const SpeciesPair& p);
  // A stretch of partners k0 .. k1 − 1 of site I that holds a pair closer than the smallest
  // allowed separation: left to the batch procedure, which reports it.
  struct CloseStretch {
    int site, k0, k1;
  };
  int charge_partners(const SpeciesPair& p, int i, int k0, int k1, int lane, std::vector<CloseStretch>& close,
                      long& tested, long& kept) const;
  void charge_sites(SpeciesPair& p, int first_a, int last_a);
  void bonded_batches(SpeciesPair& p);
  void flush(Stream& s, SpeciesPair& p, int pass, bool distinct, bool take_all);

  FView<int, 2> list2_;
  FView<double, 1> auxr_, daux_, dsite_, dextra_, dsix_;
  FView<double, 2> fcs_, fcm_;
  int l_, n_;
  const EnergyRequest& request_;
  const RunModel& model_;
  bool force_all_;
  PairBatchProcedure procedure_;
  const SummationRanges& ranges_;  // the evaluation's supercell (and reciprocal ranges)
  int ns_[3];
  int nbas_, nspe_;
  bool use_bonds_;
  RealSpaceWorkspace& rs_;   // the candidate list, the supercell coordinates and the batches
  PairBatchWorkspace& batch_;  // the batches of the calling thread
  EvaluationRecord& record_;  // the evaluation's record: its layout, energies, timing and contact switch
  const TermSwitches partyp;             // the terms the request switches on
  const CrystalLattice& lattice_;          // the cell and the cell coordinates of the crystal walked
  const FractionalSites& fractional_;
  bool charges_ = false;  // the species pair goes by the charge route
  PartnerShortRange short_;  // the short-range term it carries there (type 0: none)
  bool sums_open_ = false;  // the charge route's per-atom sums are open
  int lanes_ = 1;           // threads of the charge route, each with sums of its own
  int shared_threads_ = 1;  // threads of the species pair's shared batches (shared_batches)
  Borders borders_;       // of the species pair
  void set_borders(const SpeciesPair& p);
  Stream main_;          // the batches of the calling thread
  double cut2_ = 0.0;    // squared selection cut-off of the species pair
};

// Sends the batch to the procedure (which may change the number of ranges of the species pair)
// and starts a new one.
void RealSpaceWalk::flush(Stream& s, SpeciesPair& p, int pass, bool distinct, bool take_all) {
  const PairBatchTargets targets{s.auxr, s.daux, s.dsite, s.dextra, s.dsix, fcs_, fcm_, l_, n_};
  PairBatchSpecies species{shared::lword(p.flag_a), shared::lword(p.flag_b), p.short_range, p.group, p.nranges, p.qq};
  const PairBatchRows rows{s.count, pass, shared::lword(distinct), shared::lword(take_all)};
  procedure_(*s.batch, targets, species, rows, request_);
  p.nranges = species.nranges;
  s.count = 0;
}

// The data of species pair (sa, sb) in one pass; false when the pair is not evaluated (two
// species held fixed, or no term of the evaluation involves it).
bool RealSpaceWalk::species_pair(int sa, int pass, int sb, SpeciesPair& p) const {
  p = SpeciesPair{};
  p.sa = sa;
  p.sb = sb;
  p.pass = pass;
  if (pass == 3 && use_bonds_) {
    const int slot = species_pair_slot(sa, sb, nspe_);
    if (model_.pair_record_ranges.first(slot) > 0) {
      p.bonded = true;
      p.bond_first = model_.pair_record_ranges.first(slot);
      p.bond_last = model_.pair_record_ranges.last(slot);
    }
  }
  // Every site carries derivatives, held fixed (FIX) or not: the assembly clears the held
  // molecules' rows.
  p.flag_a = true;
  p.flag_b = true;
  const int pa = model_.species_charges.ispcas(sa);
  const int pb = model_.species_charges.ispcas(sb);

  // Potential group of the species pair (thousands digits removed) and the end of its chain:
  // a negative end is a harmonic core–shell link.
  int v = 0;
  if (std::abs(pa) >= 1 && std::abs(pb) >= 1) v = model_.species_pair_potentials.ident(std::abs(pa), std::abs(pb));
  p.group = (v / 100000) * 100000 + v % 1000;
  int end = p.group;
  if (p.group > 0 && p.group < 100000) {
    for (int hop = 0; end > 0 && hop <= kMaxPotentials; ++hop) end = model_.pair_potentials.next(end);
  }
  p.short_range = shared::lword(pass == 1 ? end < 0 : p.group > 0);
  if (!force_all_ && !ltrue(partyp.ewald) && !(ltrue(p.short_range) && ltrue(partyp.short_range))) {
    return false;
  }
  p.nranges = (p.group >= 1 && p.group <= kMaxPotentials) ? model_.pair_potentials.nrange(p.group) : 1;
  p.qq = model_.species_charges.qspec(sa) * model_.species_charges.qspec(sb);
  return true;
}

// Pass 1: the self term of every site of the species at r = 0.
void RealSpaceWalk::self_terms(SpeciesPair& p, int first_a, int last_a) {
  for (int i = first_a; i <= last_a; ++i) {
    if (main_.count + 1 > kBatch) flush(main_, p, 1, false, false);
    ++main_.count;
    for (int c = 1; c <= 4; ++c) batch_.cdist.column(main_.count, c) = 0.0;
    batch_.cdist.site(main_.count, 1) = i;
    batch_.cdist.site(main_.count, 2) = i;
  }
}

// The end of the partners k0 .. k1 − 1 of site i that belong to species SB or an earlier one:
// the species of the partners never decrease along the list (each species' partners follow
// those of the species before it), so the end is found by bisection where the list does not
// keep it (the test build checks the two against each other).
int RealSpaceWalk::species_end(int i, int k0, int k1, int sb) const {
  const int kept_end = rs_.list.species_end(i, sb);
#ifndef FARRAY_BOUNDS_CHECK
  if (kept_end >= 0) return std::clamp(kept_end, k0, k1);
#endif
  const PairCandidate* list = rs_.list.partners(i);
  const int* species = rs_.coords.species_of.data();
  const int end = static_cast<int>(
      std::partition_point(list + k0, list + k1, [&](const PairCandidate& e) { return species[e.site() - 1] <= sb; }) -
      list);
#ifdef FARRAY_BOUNDS_CHECK
  if (kept_end >= 0 && std::clamp(kept_end, k0, k1) != end) {
    std::fprintf(stderr, "species_end: site %d species %d kept %d, bisection %d\n", i, sb, kept_end, end);
    std::abort();
  }
#endif
  return end;
}

// The separation of site I from partner J at supercell image K (cells along a, b, c) by the
// minimum image in the supercell of cell LATTIS, as the loop forms it without a shifted list.
inline void minimum_image(const SupercellCoordinates& coords, const CrystalLattice& lattice, int i, int j,
                          const int k[3], const int ns[3], double& x, double& y, double& z) {
  const std::size_t nb = coords.species_of.size();
  double f[3];
  for (int a = 0; a < 3; ++a) {
    const double* col = coords.axis[a].data();
    const double u = col[i - 1] - col[static_cast<std::size_t>(k[a]) * nb + static_cast<std::size_t>(j - 1)];
    f[a] = (u - ((u >= 0.5 ? 1.0 : 0.0) - (u <= -0.5 ? 1.0 : 0.0))) * ns[a];
  }
  x = lattice.vectors(1, 1) * f[0] + lattice.vectors(1, 2) * f[1] + lattice.vectors(1, 3) * f[2];
  y = lattice.vectors(2, 1) * f[0] + lattice.vectors(2, 2) * f[1] + lattice.vectors(2, 3) * f[2];
  z = lattice.vectors(3, 1) * f[0] + lattice.vectors(3, 2) * f[1] + lattice.vectors(3, 3) * f[2];
}

// Whether r² lies in the window of a border.
inline bool near_border(double r2, const Borders& borders) {
  bool near = (r2 >= borders.lo0 && r2 <= borders.hi0) || r2 <= borders.low;
  for (int b = 0; b < borders.count; ++b) near = near || (r2 >= borders.lo[b] && r2 <= borders.hi[b]);
  return near;
}

// Partner E of site I of a shifted list by the minimum image in the cell LATTIS when its r² lies
// at a border.
inline void at_border(const RealSpaceWorkspace& rs, const CrystalLattice& lattice, int i, const PairCandidate& e,
                      const int ns[3], const Borders& borders, double& x, double& y, double& z, double& r2) {
  if (!near_border(r2, borders)) return;
  const int* n = rs.list.shift(e.code);
  int k[3];
  for (int a = 0; a < 3; ++a) k[a] = ((n[a] % ns[a]) + ns[a]) % ns[a];
  minimum_image(rs.coords, lattice, i, e.site(), k, ns, x, y, z);
  r2 = x * x + y * y + z * z;
}

// The separations r(i) − r(j) of site I from the partners K .. END − 1 of LIST, each at the
// minimum image of its supercell image in the supercell, handed to VISIT(j, x, y, z, r², bonded)
// in the order of the list. Two partners at a time in vector registers, each lane computing
// what one partner alone would: the minimum image in the supercell (|u| < 1, so the truncation
// of 2u is 1 from u = ½ up, −1 from u = −½ down, else 0), in cells, then the Cartesian
// separation.
// A shifted list gives r(i) − r(j) − A n from the Cartesian positions instead, save at borders.
template <typename Visit>
inline void separations(const RealSpaceWorkspace& rs, const CrystalLattice& lattice, const PairCandidate* list, int k,
                        int end, int i, const int ns[3], const Borders& borders, Visit&& visit) {
  const SupercellCoordinates& coords = rs.coords;
  using v2 = double __attribute__((vector_size(16)));
  using v2i = long long __attribute__((vector_size(16)));
  if (coords.shifted) {
    // r(i) − r(j) − A n from the Cartesian positions and the translation the partner names.
    const double* __restrict sx = coords.site_xyz.data() - 4;  // site s at 4 s
    const double* __restrict tx = coords.shift_xyz.data();
    const v2 xi = {sx[4 * i], sx[4 * i]}, yi = {sx[4 * i + 1], sx[4 * i + 1]}, zi = {sx[4 * i + 2], sx[4 * i + 2]};
    for (; k + 1 < end; k += 2) {
      const PairCandidate& e0 = list[k];
      const PairCandidate& e1 = list[k + 1];
      const int j0 = e0.site(), j1 = e1.site();
      const double* p0 = sx + 4 * j0;
      const double* p1 = sx + 4 * j1;
      const double* t0 = tx + 4 * e0.code;
      const double* t1 = tx + 4 * e1.code;
      const v2 x = (xi - v2{p0[0], p1[0]}) - v2{t0[0], t1[0]};
      const v2 y = (yi - v2{p0[1], p1[1]}) - v2{t0[1], t1[1]};
      const v2 z = (zi - v2{p0[2], p1[2]}) - v2{t0[2], t1[2]};
      const v2 r2 = x * x + y * y + z * z;
      v2i near = ((r2 >= borders.lo0) & (r2 <= borders.hi0)) | (r2 <= borders.low);
      for (int b = 0; b < borders.count; ++b) near |= (r2 >= borders.lo[b]) & (r2 <= borders.hi[b]);
      if (near[0] | near[1]) [[unlikely]] {
        double x0 = x[0], y0 = y[0], z0 = z[0], r0 = r2[0];
        double x1 = x[1], y1 = y[1], z1 = z[1], r1 = r2[1];
        at_border(rs, lattice, i, e0, ns, borders, x0, y0, z0, r0);
        at_border(rs, lattice, i, e1, ns, borders, x1, y1, z1, r1);
        visit(j0, x0, y0, z0, r0, e0.bonded());
        visit(j1, x1, y1, z1, r1, e1.bonded());
        continue;
      }
      visit(j0, x[0], y[0], z[0], r2[0], e0.bonded());
      visit(j1, x[1], y[1], z[1], r2[1], e1.bonded());
    }
    if (k < end) {
      const PairCandidate& e = list[k];
      const int j = e.site();
      const double* p = sx + 4 * j;
      const double* t = tx + 4 * e.code;
      double x = (xi[0] - p[0]) - t[0];
      double y = (yi[0] - p[1]) - t[1];
      double z = (zi[0] - p[2]) - t[2];
      double r2 = x * x + y * y + z * z;
      at_border(rs, lattice, i, e, ns, borders, x, y, z, r2);
      visit(j, x, y, z, r2, e.bonded());
    }
    return;
  }
  const double* const* __restrict bases = coords.image_base.data();
  const double ax = lattice.vectors(1, 1), ay = lattice.vectors(2, 1), az = lattice.vectors(3, 1);
  const double bx = lattice.vectors(1, 2), by = lattice.vectors(2, 2), bz = lattice.vectors(3, 2);
  const double cx = lattice.vectors(1, 3), cy = lattice.vectors(2, 3), cz = lattice.vectors(3, 3);
  const double xi = coords.axis[0][static_cast<std::size_t>(i - 1)];
  const double yi = coords.axis[1][static_cast<std::size_t>(i - 1)];
  const double zi = coords.axis[2][static_cast<std::size_t>(i - 1)];
  const double d1 = ns[0], d2 = ns[1], d3 = ns[2];
  const v2 one = {1.0, 1.0}, half = {0.5, 0.5}, mhalf = {-0.5, -0.5};
  auto fold2 = [&](v2 u, double d) {
    const v2 up = (v2)((v2i)one & (v2i)(u >= half));
    const v2 down = (v2)((v2i)one & (v2i)(u <= mhalf));
    const v2 dd = {d, d};
    return (u - (up - down)) * dd;
  };
  for (; k + 1 < end; k += 2) {
    const PairCandidate& e0 = list[k];
    const PairCandidate& e1 = list[k + 1];
    const int j0 = e0.site(), j1 = e1.site();
    const double* const* b0 = bases + 3 * e0.code;
    const double* const* b1 = bases + 3 * e1.code;
    const v2 ua = {xi - b0[0][j0 - 1], xi - b1[0][j1 - 1]};
    const v2 ub = {yi - b0[1][j0 - 1], yi - b1[1][j1 - 1]};
    const v2 uc = {zi - b0[2][j0 - 1], zi - b1[2][j1 - 1]};
    const v2 fa = fold2(ua, d1), fb = fold2(ub, d2), fc = fold2(uc, d3);
    const v2 x = ax * fa + bx * fb + cx * fc;
    const v2 y = ay * fa + by * fb + cy * fc;
    const v2 z = az * fa + bz * fb + cz * fc;
    const v2 r2 = x * x + y * y + z * z;
    visit(j0, x[0], y[0], z[0], r2[0], e0.bonded());
    visit(j1, x[1], y[1], z[1], r2[1], e1.bonded());
  }
  if (k < end) {
    const PairCandidate& e = list[k];
    double x, y, z;
    minimum_image(coords, lattice, i, e.site(), rs.list.image(e.code), ns, x, y, z);
    visit(e.site(), x, y, z, x * x + y * y + z * z, e.bonded());
  }
}

// Partners k0 .. k1 − 1 (0-based, in the list of site i) that belong to species B (in pass 3 the
// list continues with later species: the walk stops at the first partner of another species and
// leaves its index in STOP). Each pair within the selection cut-off joins the batch with its
// separation r(i) − r(j) at the minimum image of its supercell image and r², in the order of
// the list. Every partner is written at the next free row, which moves on only when the pair is
// kept.
void RealSpaceWalk::partners(Stream& s, SpeciesPair& p, int i, int k0, int k1, bool own_images, int& stop) {
  const PairCandidate* list = rs_.list.partners(i);
  const double cut2 = cut2_;
  const int pass = p.pass;
  double* __restrict cx1 = &s.batch->cdist.column(1, 1);
  double* __restrict cy1 = &s.batch->cdist.column(1, 2);
  double* __restrict cz1 = &s.batch->cdist.column(1, 3);
  double* __restrict cr2 = &s.batch->cdist.column(1, 4);
  int* __restrict si = &s.batch->cdist.site(1, 1);
  int* __restrict sj = &s.batch->cdist.site(1, 2);
  int count = s.count;
  long kept = 0;
  // The partners of species B: pass 3 stops at the first partner of a later species.
  const int kend = own_images ? k1 : species_end(i, k0, k1, p.sb);
  // Appends one pair (its row is written whatever the distance; the count moves on only when
  // the pair is within the cut-off and not a bonded record).
  auto append = [&](int j, double x, double y, double z, double r2, bool bonded) {
    cx1[count] = x;
    cy1[count] = y;
    cz1[count] = z;
    cr2[count] = r2;
    si[count] = i;
    sj[count] = j;
    const int in = (r2 <= cut2 && !bonded) ? 1 : 0;
    count += in;
    kept += in;
  };
  // In stretches that fit the rows left in the batch (every partner takes at most one row), the
  // batch sent whenever it is full.
  int k = k0;
  while (k < kend) {
    if (count == kBatch) {
      s.count = count;
      flush(s, p, pass, pass == 3, false);
      count = 0;
    }
    const int stretch_end = std::min(kend, k + (kBatch - count));
    separations(rs_, lattice_, list, k, stretch_end, i, ns_, borders_, append);
    k = stretch_end;
  }
  s.count = count;
  s.candidates += kend - k0;
  s.kept += kept;
  stop = kend;
}

// The partners of site I in the pass of P into stream S: its own images (pass 2), or the rest
// of its list from where the walk left it (pass 3).
void RealSpaceWalk::site_partners(Stream& s, SpeciesPair& p, int i) {
  int stop = 0;
  if (p.pass == 2) {
    partners(s, p, i, 0, rs_.list.self_count(i), true, stop);
  } else {
    int& cursor = rs_.coords.cursor[static_cast<std::size_t>(i - 1)];
    partners(s, p, i, cursor, rs_.list.count(i), false, stop);
    cursor = stop;
  }
}

// The border distances of species pair P (see Borders).
void RealSpaceWalk::set_borders(const SpeciesPair& p) {
  Borders& b = borders_;
  b.count = 0;
  b.lo0 = cut2_ * (1.0 - kBorderWindow);
  b.hi0 = cut2_ * (1.0 + kBorderWindow);
  const CutoffRadii& cutoffs = settings_of(request_).cutoffs;
  b.low = cutoffs.min_separation * cutoffs.min_separation * (1.0 + kBorderWindow);
  auto add = [&](double r2) {
    if (!(r2 > 0.0) || b.count >= kMaxRanges + 4) return;
    const double lo = r2 * (1.0 - kBorderWindow), hi = r2 * (1.0 + kBorderWindow);
    if (lo == b.lo0 && hi == b.hi0) return;  // the selection cut-off
    for (int k = 0; k < b.count; ++k) {
      if (b.lo[k] == lo && b.hi[k] == hi) return;  // the same border twice
    }
    b.lo[b.count] = lo;
    b.hi[b.count] = hi;
    ++b.count;
  };
  if (ltrue(partyp.ewald)) add(cutoffs.ewald_cutoff * cutoffs.ewald_cutoff);
  if (ltrue(p.short_range) && ltrue(partyp.short_range)) {
    const SquaredRangeEnds& ends = settings_of(request_).squared_range_ends;
    add(ends.rd_cutoff2);
    if (p.group >= 1 && p.group <= kMaxPotentials) {
      for (int r = 1; r <= kMaxRanges; ++r) add(ends.range_end2(r, p.group));
    }
  }
}

// Whether the pass-3 batches of species pair P would all be ordinary pairs of charges that the
// batch procedure sends through its charge sweep, or pairs of charges that carry one
// Buckingham or Lennard-Jones term over a single range besides (kept in short_): then the
// walk takes them to the sums itself, both terms of a pair in one step. Contacts, which need
// the parts of each pair's potential, go by the batches.
bool RealSpaceWalk::charge_route(const SpeciesPair& p) {
  short_ = PartnerShortRange{};
  if (procedure_ != &setpp || p.pass != 3 || request_.order > 1) return false;
  if (!ltrue(partyp.ewald) || ltrue(settings_of(request_).cluster) || ltrue(model_of(request_).polarisabilities.ldamp)) return false;
  if (ltrue(p.short_range) && ltrue(partyp.short_range)) {
    if (ltrue(record_.contacts_active) && !request_.no_contacts) return false;
    const int g = p.group;
    if (g < 1 || g > kMaxPotentials || p.nranges != 1 || model_.pair_potentials.next(g) > 0) return false;
    const int type = model_.pair_potentials.itype(1, g);
    if (type != pairform::kBuck && type != pairform::kLenn) return false;
    short_ = PartnerShortRange{type, model_.pair_potentials.p1(1, g), model_.pair_potentials.p2(1, g), model_.pair_potentials.p3(1, g), model_.pair_potentials.p4(1, g),
                               settings_of(request_).squared_range_ends.rd_cutoff2};
  } else if (const double rc = settings_of(request_).cutoffs.ewald_cutoff; cut2_ != rc * rc) {
    return false;
  }
  const bool ready = screened_charge_ready(model_, settings_of(request_), batch_.kernel_species, request_.order);
  if (!ready) short_ = PartnerShortRange{};
  return ready;
}

// Partners k0 .. k1 − 1 of site i of species B by the charge route, in chunks: the separations
// of the partners, those within the Ewald cut-off gathered until a chunk is full, then their
// energies and derivatives into the sums of LANE. A chunk is a number of pairs kept, not of
// partners tested, so that the sums are the same whatever partners the list holds beyond the
// cut-off (a list built with a wider skin, or earlier in a relaxation). A chunk with a pair
// closer than the smallest allowed separation is left in CLOSE for the batch procedure. Returns
// the end of the partners of species B; TESTED and KEPT count the partners tested and kept.
int RealSpaceWalk::charge_partners(const SpeciesPair& p, int i, int k0, int k1, int lane,
                                   std::vector<CloseStretch>& close_stretches, long& tested, long& kept) const {
  const PairCandidate* list = rs_.list.partners(i);
  const int kend = species_end(i, k0, k1, p.sb);
  const double cut2 = cut2_;
  const CutoffRadii& cutoffs = settings_of(request_).cutoffs;
  const double limit = cutoffs.min_separation * cutoffs.min_separation;
  alignas(16) double px[kChargeChunk], py[kChargeChunk], pz[kChargeChunk], pr2[kChargeChunk];
  int pj[kChargeChunk];
  ChargePartners c;
  c.site = i;
  c.x = px;
  c.y = py;
  c.z = pz;
  c.r2 = pr2;
  c.partner = pj;
  c.qq = p.qq;
  c.free_a = p.flag_a;
  c.free_b = p.flag_b;
  c.order = request_.order;
  c.strains = request_.mode >= 2;
  c.gs = dsite_;
  c.ge = dextra_;
  c.site_energies = record_.engy.energy.data();
  c.lane = lane;
  c.short_range = short_;
  c.site_map = &record_.site_map;
  c.strain_positions = &record_.strain_positions;
  // With a short-range term every pair within the selection cut-off (that of the batches),
  // else those strictly inside the Ewald cut-off (a pair at it adds nothing).
  const bool with_short = short_.type != 0;
  int n = 0;            // pairs gathered in the chunk
  int chunk_start = k0;  // its first partner
  for (int k = k0; k < kend;) {
    // No more partners than the chunk has room for, so that none is gathered past it.
    const int end = std::min(kend, k + (kChargeChunk - n));
    separations(rs_, lattice_, list, k, end, i, ns_, borders_, [&](int j, double x, double y, double z, double r2, bool bonded) {
      px[n] = x;
      py[n] = y;
      pz[n] = z;
      pr2[n] = r2;
      pj[n] = j;
      n += ((with_short ? r2 <= cut2 : r2 < cut2) && !bonded) ? 1 : 0;
    });
    k = end;
    if (n < kChargeChunk && k < kend) continue;
    // Every pair closer than the smallest separation lies within the cut-off, so among those kept.
    bool close = false;
    {
      using v2 = double __attribute__((vector_size(16)));
      using v2i = long long __attribute__((vector_size(16)));
      const v2 lim = {limit, limit};
      v2i below = {0, 0};
      int q = 0;
      for (; q + 1 < n; q += 2) below |= v2{pr2[q], pr2[q + 1]} < lim;
      close = (below[0] | below[1]) != 0 || (q < n && pr2[q] < limit);
    }
    kept += n;  // (a pair exactly at the cut-off, which adds nothing, is not counted)
    if (close) {
      close_stretches.push_back(CloseStretch{i, chunk_start, k});
    } else {
      c.count = n;
      screened_charge_partners(settings_of(request_), rs_.charge_partners, c);
    }
    n = 0;
    chunk_start = k;
  }
  tested += kend - k0;
  return kend;
}

// Pass 3 of a species pair by the charge route: the sites of species A are shared out over the
// threads in fixed stretches, each thread summing into its own lane (a site's own energy and
// force belong to it alone); the lanes are added in their order after the species pair, so the
// sums do not depend on how the threads are scheduled. The stretches with a pair that is too
// close then go to the batch procedure in the order of the sites.
void RealSpaceWalk::charge_sites(SpeciesPair& p, int first_a, int last_a) {
  const PairList& list = rs_.list;
  batch_.record.current_type = kEwaldType;
  std::vector<std::vector<CloseStretch>> close(static_cast<std::size_t>(lanes_));
  long tested = 0, kept = 0;
  // Each partner tested costs a few dozen steps (the distance, and erfc and an exponential for
  // those kept); a species pair takes as many threads as its work pays for, a small one stays on
  // the calling thread, in lane 0.
  double partner_work = 0.0;
  for (int i = first_a; i <= last_a; ++i) {
    partner_work += list.count(i) - rs_.coords.cursor[static_cast<std::size_t>(i - 1)];
  }
  partner_work *= 16.0;
  const int threads = shared::threads_for(partner_work, lanes_);
#pragma omp parallel for schedule(static) num_threads(threads) reduction(+ : tested, kept) if (threads > 1)
  for (int i = first_a; i <= last_a; ++i) {
    const int lane = omp_get_thread_num();
    int& cursor = rs_.coords.cursor[static_cast<std::size_t>(i - 1)];
    cursor = charge_partners(p, i, cursor, list.count(i), lane, close[static_cast<std::size_t>(lane)], tested, kept);
  }
  screened_charge_reduce(rs_.charge_partners, batch_.record, dsite_, request_.order >= 1 && request_.mode >= 2,
                         record_.strain_positions);
  main_.candidates += tested;
  main_.kept += kept;
  std::vector<CloseStretch> all;
  for (const auto& lane : close) all.insert(all.end(), lane.begin(), lane.end());
  std::sort(all.begin(), all.end(), [](const CloseStretch& a, const CloseStretch& b) {
    return a.site != b.site ? a.site < b.site : a.k0 < b.k0;
  });
  for (const CloseStretch& stretch : all) {
    const long tested_before = main_.candidates, kept_before = main_.kept;  // counted above
    int unused = 0;
    partners(main_, p, stretch.site, stretch.k0, stretch.k1, true, unused);
    main_.candidates = tested_before;
    main_.kept = kept_before;
  }
}

// Whether the batches of species pair P may be sent from several threads at once: those of the
// main batch procedure at derivative order 0 or 1, which write nothing but site vectors, per-atom
// energies and the real-space totals (each thread has its own), with no dipoles, cluster,
// induction damping or contact pass, and partners enough to be worth sharing.
bool RealSpaceWalk::shared_batches(const SpeciesPair& p, int first_a, int last_a) {
  if (procedure_ != &setpp || request_.order > 1 || omp_get_max_threads() < 2) return false;
  if (ltrue(settings_of(request_).cluster) || ltrue(model_of(request_).polarisabilities.ldamp) || !screened_batches_shareable(model_of(request_), batch_.kernel_species)) return false;
  if (ltrue(record_.contacts_active) && !request_.no_contacts) return false;
  const PairList& list = rs_.list;
  double partner_work = 0.0;
  for (int i = first_a; i <= last_a; ++i) {
    partner_work += p.pass == 2 ? list.self_count(i) : list.count(i) - rs_.coords.cursor[static_cast<std::size_t>(i - 1)];
  }
  // A partner costs the distance and, once kept, a pass of the batch (some dozens of steps).
  shared_threads_ = shared::threads_for(32.0 * partner_work, omp_get_max_threads());
  return shared_threads_ > 1;
}

// Passes 2 and 3 of species pair P with its batches sent from every thread: the sites of species
// A shared out in fixed stretches, each thread filling batches of its own whose results go to
// site vectors, per-atom energies and real-space totals of its own (the calling thread's to the
// evaluation's). Those of the other threads are then added in the order of the threads, so the
// sums do not depend on how the threads were scheduled.
void RealSpaceWalk::shared_sites(SpeciesPair& p, int first_a, int last_a) {
  const int threads = shared_threads_;  // as many as the species pair's partners pay for
  rs_.prepare_lanes(threads);
  const long nvec[5] = {auxr_.extent(1), daux_.extent(1), dsite_.extent(1), dextra_.extent(1), dsix_.extent(1)};
  const std::size_t energy_words = static_cast<std::size_t>(kMaxBasis) * 10;
  std::vector<Stream> streams(static_cast<std::size_t>(threads), main_);
  for (int t = 1; t < threads; ++t) {
    // Kept in the workspace; only what is summed into is cleared: the first nbas rows of the ten
    // energy columns (their stride stays kMaxBasis, the layout of the per-atom energies) and the
    // site vectors.
    std::vector<double>& v = rs_.lane_sums[static_cast<std::size_t>(t - 1)];
    v.resize(energy_words + static_cast<std::size_t>(nvec[0] + nvec[1] + nvec[2] + nvec[3] + nvec[4]));
    for (std::size_t b = 0; b < 10; ++b) {
      std::fill_n(v.begin() + static_cast<std::ptrdiff_t>(b * kMaxBasis), nbas_, 0.0);
    }
    std::fill(v.begin() + static_cast<std::ptrdiff_t>(energy_words), v.end(), 0.0);
    PairBatchWorkspace& batch = rs_.lane(t);
    for (int k = 1; k <= kBatch; ++k) batch.cdist.column(k, 6) = 1.0;  // every pair counts once
    batch.record = RealSpaceEnergies{};
    batch.kernel_species = batch_.kernel_species;
    batch.site_energies = v.data();
    double* at = v.data() + energy_words;
    FView<double, 1>* views[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
    Stream& s = streams[static_cast<std::size_t>(t)];
    s = Stream{&batch, main_.auxr, main_.daux, main_.dsite, main_.dextra, main_.dsix};
    views[0] = &s.auxr, views[1] = &s.daux, views[2] = &s.dsite, views[3] = &s.dextra, views[4] = &s.dsix;
    for (int c = 0; c < 5; ++c) {
      *views[c] = FView<double, 1>(at, {nvec[c]});
      at += nvec[c];
    }
  }
  std::vector<std::exception_ptr> failed(static_cast<std::size_t>(threads));
  const int pass = p.pass;
#pragma omp parallel num_threads(threads)
  {
    const int t = omp_get_thread_num();
    Stream& s = t == 0 ? main_ : streams[static_cast<std::size_t>(t)];
    SpeciesPair own = p;  // the batch procedure may write the number of ranges
    std::exception_ptr& failure = failed[static_cast<std::size_t>(t)];
    // The batch procedure may stop the run (a pair in a range of bonded potentials alone): the
    // thread stops sending and the stop is raised again once the threads have joined.
#pragma omp for schedule(static)
    for (int i = first_a; i <= last_a; ++i) {
      if (failure) continue;
      try {
        site_partners(s, own, i);
      } catch (...) {
        failure = std::current_exception();
      }
    }
    if (!failure && s.count > 0) {
      try {
        flush(s, own, pass, pass == 3, false);
      } catch (...) {
        failure = std::current_exception();
      }
    }
  }
  for (const std::exception_ptr& failure : failed) {
    if (failure) std::rethrow_exception(failure);
  }
  // The other threads' sums, in their order.
  const int nbas = nbas_;
  SiteEnergies& engy = record_.engy;
  for (int t = 1; t < threads; ++t) {
    Stream& s = streams[static_cast<std::size_t>(t)];
    const double* e = rs_.lane_sums[static_cast<std::size_t>(t - 1)].data();
    for (int b = 1; b <= 10; ++b) {
      for (int a = 1; a <= nbas; ++a) engy.energy(a, b) += e[static_cast<std::size_t>(b - 1) * kMaxBasis + (a - 1)];
    }
    FView<double, 1> from[5] = {s.auxr, s.daux, s.dsite, s.dextra, s.dsix};
    FView<double, 1> into[5] = {main_.auxr, main_.daux, main_.dsite, main_.dextra, main_.dsix};
    for (int c = 0; c < 5; ++c) {
      for (long k = 1; k <= nvec[c]; ++k) into[c](k) += from[c](k);
    }
    RealSpaceEnergies& record = s.batch->record;
    for (std::size_t type = 0; type < record.esum.size(); ++type) batch_.record.esum[type] += record.esum[type];
    if (record.current_type != 0) batch_.record.current_type = record.current_type;
    s.batch->site_energies = nullptr;
    main_.candidates += s.candidates;
    main_.kept += s.kept;
  }
  // The time of the shared batches, as the batch procedure times its own.
  lap_real_space();
}

// Bonded pass of a species pair: every bonded record of the pair, whatever its distance, in
// batches of their own with take-all set, each at the image at which the loop meets it.
void RealSpaceWalk::bonded_batches(SpeciesPair& p) {
  const double* axis[3] = {rs_.coords.axis[0].data(), rs_.coords.axis[1].data(), rs_.coords.axis[2].data()};
  const long nb = nbas_;
  for (int r = p.bond_first; r <= p.bond_last; ++r) {
    const int s1 = list2_(1, r);
    const int s2 = list2_(5, r);
    int im[3];
    bonded_record_image(crystal_of(request_), list2_, r, ns_, im);
    double f[3];
    for (int a = 0; a < 3; ++a) f[a] = fold(axis[a][s1 - 1] - axis[a][im[a] * nb + s2 - 1], ns_[a]);
    if (main_.count + 1 > kBatch) flush(main_, p, 3, true, true);
    ++main_.count;
    for (int c = 1; c <= 3; ++c) {
      batch_.cdist.column(main_.count, c) = lattice_.vectors(c, 1) * f[0] + lattice_.vectors(c, 2) * f[1] + lattice_.vectors(c, 3) * f[2];
    }
    batch_.cdist.column(main_.count, 4) = batch_.cdist.column(main_.count, 1) * batch_.cdist.column(main_.count, 1) +
                              batch_.cdist.column(main_.count, 2) * batch_.cdist.column(main_.count, 2) +
                              batch_.cdist.column(main_.count, 3) * batch_.cdist.column(main_.count, 3);
    batch_.cdist.site(main_.count, 1) = s1;
    batch_.cdist.site(main_.count, 2) = s2;
  }
  if (main_.count > 0) flush(main_, p, 3, true, true);
}

// Supercell coordinates, the species of every site, the selection cut-off of every species
// pair, and the candidate list brought up to date.
void RealSpaceWalk::prepare() {
  for (int a = 0; a < 3; ++a) {
    std::vector<double>& col = rs_.coords.axis[a];
    col.resize(static_cast<std::size_t>(nbas_) * ns_[a]);
    const double inv = 1.0 / ns_[a];
    for (int s = 1; s <= nbas_; ++s) {
      const double base = fractional_.frac(s, a + 1) * inv;
      for (int k = 0; k < ns_[a]; ++k) col[static_cast<std::size_t>(k) * nbas_ + s - 1] = base + k * inv;
    }
  }
  rs_.coords.species_of.assign(static_cast<std::size_t>(nbas_), 0);
  for (int s = 1; s <= nspe_; ++s) {
    for (int i = model_.species_atoms(1, s); i <= model_.species_atoms(2, s); ++i) {
      if (i >= 1 && i <= nbas_) rs_.coords.species_of[static_cast<std::size_t>(i - 1)] = s;
    }
  }
  rs_.coords.cursor.assign(static_cast<std::size_t>(nbas_), 0);
  rs_.coords.cut.assign(static_cast<std::size_t>(nspe_) * (nspe_ + 1) / 2, -1.0);
  for (int sa = 1; sa <= nspe_; ++sa) {
    for (int sb = sa; sb <= nspe_; ++sb) {
      SpeciesPair p;
      if (species_pair(sa, 3, sb, p)) {
        rs_.coords.cut[static_cast<std::size_t>(species_pair_slot(sa, sb, nspe_) - 1)] = selection_cutoff(settings_of(request_), ltrue(p.short_range), partyp);
      }
    }
  }
  rs_.list.expect_moves(request_.structure_moves);
  rs_.list.refresh(model_, crystal_of(request_), ranges_, rs_.coords.cut, list2_, use_bonds_, rs_.counts);
  rs_.coords.shifted = rs_.list.shifted();
  if (rs_.coords.shifted) {
    const PairList& list = rs_.list;
    rs_.coords.site_xyz.resize(4 * static_cast<std::size_t>(nbas_));
    for (int s = 1; s <= nbas_; ++s) {
      double* out = rs_.coords.site_xyz.data() + 4 * static_cast<std::size_t>(s - 1);
      for (int c = 1; c <= 3; ++c) {
        out[c - 1] = lattice_.vectors(c, 1) * fractional_.frac(s, 1) + lattice_.vectors(c, 2) * fractional_.frac(s, 2) +
                     lattice_.vectors(c, 3) * fractional_.frac(s, 3);
      }
      out[3] = 0.0;
    }
    rs_.coords.shift_xyz.resize(4 * static_cast<std::size_t>(list.shift_count()));
    for (int t = 0; t < list.shift_count(); ++t) {
      const int* n = list.shift(t);
      double* out = rs_.coords.shift_xyz.data() + 4 * static_cast<std::size_t>(t);
      for (int c = 1; c <= 3; ++c) {
        out[c - 1] = lattice_.vectors(c, 1) * n[0] + lattice_.vectors(c, 2) * n[1] + lattice_.vectors(c, 3) * n[2];
      }
      out[3] = 0.0;
    }
    return;
  }
  const int ncodes = ns_[0] * ns_[1] * ns_[2];
  rs_.coords.image_base.resize(3 * static_cast<std::size_t>(ncodes));
  for (int code = 0; code < ncodes; ++code) {
    const int* m = rs_.list.image(code);
    for (int a = 0; a < 3; ++a) {
      rs_.coords.image_base[3 * static_cast<std::size_t>(code) + a] =
          rs_.coords.axis[a].data() + static_cast<std::size_t>(m[a]) * static_cast<std::size_t>(nbas_);
    }
  }
}

void RealSpaceWalk::run() {
  for (int k = 1; k <= kBatch; ++k) batch_.cdist.column(k, 6) = 1.0;  // every pair counts once
  try {
    prepare();
  } catch (const std::bad_alloc&) {
    rs_.list.forget();
    AllocationStatus ialloc;
    ialloc(1) = 1;
    check_alloc(ialloc, kAllocSite, 1);  // reports the failure and ends the run
  }
  const PairList& list = rs_.list;

  batch_.kernel_species.moments = request_.moments;
  for (int sa = 1; sa <= nspe_; ++sa) {
    batch_.kernel_species.species_a = std::abs(model_.species_charges.ispcas(sa));
    const int first_a = model_.species_atoms(1, sa);
    const int last_a = model_.species_atoms(2, sa);
    for (int i = first_a; i <= last_a; ++i) rs_.coords.cursor[static_cast<std::size_t>(i - 1)] = list.self_count(i);
    for (int pass = 1; pass <= 3; ++pass) {
      const int b_last = pass == 3 ? nspe_ : sa;
      for (int sb = sa; sb <= b_last; ++sb) {
        SpeciesPair p;
        if (!species_pair(sa, pass, sb, p)) continue;
        batch_.kernel_species.species_b = std::abs(model_.species_charges.ispcas(sb));
        if (pass == 1) {
          self_terms(p, first_a, last_a);
          if (main_.count > 0) flush(main_, p, pass, false, false);
          continue;
        }
        const double c = selection_cutoff(settings_of(request_), ltrue(p.short_range), partyp);
        cut2_ = c * c;
        charges_ = charge_route(p);
        if (charges_ && !sums_open_) {
          lanes_ = std::max(omp_get_max_threads(), 1);
          screened_charge_open(settings_of(request_), rs_.charge_partners, nbas_, lanes_, request_.order);
          sums_open_ = true;
        }
        set_borders(p);
        if (charges_) {
          if (short_.type != 0) screened_short_open(rs_.charge_partners, short_.type);
          charge_sites(p, first_a, last_a);
        } else if (shared_batches(p, first_a, last_a)) {
          shared_sites(p, first_a, last_a);
        } else {
          for (int i = first_a; i <= last_a; ++i) site_partners(main_, p, i);
        }
        if (main_.count > 0) flush(main_, p, pass, pass == 3, false);
        if (charges_) {
          // The time of the charge route, as the batch procedure times its batches.
          lap_real_space();
        }
        if (p.bonded) bonded_batches(p);
      }
    }
  }
  if (sums_open_) {
    screened_short_close(rs_.charge_partners, dsite_, record_.engy, record_.site_map);
    screened_charge_close(rs_.charge_partners, dextra_, record_.engy, record_.site_map);
  }
  sums_open_ = false;
  rs_.counts.candidates = main_.candidates;
  rs_.counts.kept = main_.kept;
}

}  // namespace

void direct(FView<int, 2> list2, FView<double, 1> auxr, FView<double, 1> daux, FView<double, 1> dsite,
            FView<double, 1> dextra, FView<double, 1> dsix, FView<double, 2> fcs,
            FView<double, 2> fcm, int l, int n, int /*m*/, const EnergyRequest& request, int bonded,
            int force_all, PairBatchProcedure procedure, PlainProcedure /*dummy*/) {
  RealSpaceWalk walk(list2, auxr, daux, dsite, dextra, dsix, fcs, fcm, l, n, request, bonded, force_all,
                     procedure);
  walk.run();
}

}  // namespace kalmort
