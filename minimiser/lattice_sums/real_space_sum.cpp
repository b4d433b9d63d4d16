// minimiser/lattice_sums/real_space_sum.cpp — the real-space sum loop.
#include "lattice_sums/real_space_sum.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "crystal/basis_blocks.hpp"
#include "crystal/bond_tables.hpp"
#include "crystal/lattice_block.hpp"
#include "input/bonded_lists.hpp"
#include "lattice_sums/energy_terms.hpp"
#include "logical.hpp"
#include "potentials/pair_batch.hpp"
#include "potentials/potential_blocks.hpp"
#include "run_settings/cutoffs.hpp"

namespace kalmort {
namespace {

using shared::ltrue;

// A fractional difference in supercell units brought to the minimum image and expressed in
// cells of the unit cell (a difference of exactly half the supercell maps to the other half).
inline double fold(double d, int nsup) { return (d - std::trunc(2.0 * d)) * nsup; }

// Image (ix, iy, iz) as one number, in the order the loop visits the images.
inline int image_code(int ix, int iy, int iz) {
  return (ix * system_parameters::nsup2 + iy) * system_parameters::nsup3 + iz;
}

// Species-pair slot of (a, b), a <= b, numbered row by row over n species.
inline int pair_slot(int a, int b, int n) { return (a - 1) * n - (a - 1) * (a - 2) / 2 + (b - a + 1); }

// The bonded two-body records as the loop meets them: the image of each record in the supercell
// (and of the opposite translation, for a site bonded to its own image), and within each run
// of records of one first site the order of the loop (image, then second site).
struct BondedImages {
  std::vector<int> code;    // image code of record r
  std::vector<int> mirror;  // image code of the opposite translation

  // Fills the image table IMAGES (words 1-3 the reduced image, word 4 the record expected at
  // each position of the loop order).
  void build(FView<int, 2> list2, FView<int, 2> images, const int ns[3]) {
    const int ntw = system_parameters::ntwar;
    code.assign(static_cast<std::size_t>(ntw) + 1, 0);
    mirror.assign(static_cast<std::size_t>(ntw) + 1, 0);
    for (int r = 1; r <= ntw; ++r) {
      const int s1 = list2(1, r);
      const int s2 = list2(5, r);
      int im[3];
      int op[3];
      for (int a = 0; a < 3; ++a) {
        int v = list2(2 + a, r) - bascry.icell(s1, a + 1) + bascry.icell(s2, a + 1);
        if (v < 0) v += ns[a];
        if (v >= ns[a]) v -= ns[a];
        im[a] = v;
        images(a + 1, r) = v;
        op[a] = (ns[a] - v) % ns[a];
      }
      images(4, r) = 0;
      code[static_cast<std::size_t>(r)] = image_code(im[0], im[1], im[2]);
      mirror[static_cast<std::size_t>(r)] = image_code(op[0], op[1], op[2]);
    }
    std::vector<char> chosen(static_cast<std::size_t>(ntw) + 1, 0);
    auto before = [&](int p, int q) {  // record p comes before record q in loop order
      const int cp = code[static_cast<std::size_t>(p)], cq = code[static_cast<std::size_t>(q)];
      return cp != cq ? cp < cq : list2(5, p) < list2(5, q);
    };
    for (int r = 1; r <= ntw;) {
      const int last = std::min(ntw, r + std::max(1, list2(6, r)) - 1);
      for (int pos = r; pos <= last; ++pos) {
        int best = 0;
        for (int c = r; c <= last; ++c) {
          if (chosen[static_cast<std::size_t>(c)]) continue;
          if (best == 0 || before(c, best)) best = c;
        }
        chosen[static_cast<std::size_t>(best)] = 1;
        images(4, pos) = best;
      }
      r = last + 1;
    }
  }
};

// One species pair of one pass: what the pair-batch procedure receives with every batch.
struct SpeciesPair {
  int sa = 0, sb = 0, pass = 0;
  bool flag_a = false, flag_b = false;
  int short_range = 0, group = 0, nranges = 1;
  double qq = 0.0;
  int first_b = 0, last_b = 0;
  bool matching = false;        // pass 3: bonded records of the pair are left out
  int bond_first = 0, bond_last = 0;
};

// The walk over every site pair of one real-space pass.
class RealSpaceWalk {
 public:
  RealSpaceWalk(FView<int, 2> list2, FView<double, 1> auxr, FView<double, 1> daux, FView<double, 1> dsite,
                FView<double, 1> dextra, FView<double, 1> dsix, FView<double, 2> fcs, FView<double, 2> fcm,
                int l, int n, const EnergyRequest& request, int bonded, FView<double, 2> fx,
                FView<double, 2> fy, FView<double, 2> fz, FView<double, 2> dx, FView<double, 2> dy,
                FView<double, 2> dz, FView<int, 1> jlist, FView<int, 2> images, int force_all,
                PairBatchProcedure procedure)
      : list2_(list2), auxr_(auxr), daux_(daux), dsite_(dsite), dextra_(dextra), dsix_(dsix), fcs_(fcs),
        fcm_(fcm), l_(l), n_(n), request_(request), frac_{fx, fy, fz}, diff_{dx, dy, dz}, jlist_(jlist),
        images_(images), force_all_(ltrue(force_all)), procedure_(procedure),
        ns_{system_parameters::nsup1, system_parameters::nsup2, system_parameters::nsup3},
        nbas_(system_parameters::nbas), fix_(request.fixed_sites), use_bonds_(ltrue(twrun) && ltrue(bonded)) {}

  void run();

 private:
  void supercell_coordinates();
  bool species_pair(int sa, int pass, int sb, int& kslot, SpeciesPair& p);
  void self_terms(SpeciesPair& p, int first_a, int last_a);
  void site_images(SpeciesPair& p, int i, int jlo, int jhi, int run_pos, int run_end);
  void bonded_batches(SpeciesPair& p);
  void flush(SpeciesPair& p, int pass, bool distinct, bool take_all);
  int run_of(int& pos, int last, int i) const;

  FView<int, 2> list2_;
  FView<double, 1> auxr_, daux_, dsite_, dextra_, dsix_;
  FView<double, 2> fcs_, fcm_;
  int l_, n_;
  const EnergyRequest& request_;
  FView<double, 2> frac_[3];
  FView<double, 2> diff_[3];
  FView<int, 1> jlist_;
  FView<int, 2> images_;
  bool force_all_;
  PairBatchProcedure procedure_;
  int ns_[3];
  int nbas_;
  bool fix_;
  bool use_bonds_;
  int count_ = 0;                  // pairs in the batch
  BondedImages bonds_;
  std::vector<char> excluded_;     // second sites left out at the current image
  std::vector<int> marked_;        // the sites marked in excluded_
  std::vector<int> self_codes_;    // images left out of pass 2 for the current site
};

// Sends the batch to the procedure (which may change the number of ranges of the species pair)
// and starts a new one.
void RealSpaceWalk::flush(SpeciesPair& p, int pass, bool distinct, bool take_all) {
  procedure_(auxr_, daux_, dsite_, dextra_, dsix_, fcs_, fcm_, l_, n_, shared::lword(p.flag_a),
             shared::lword(p.flag_b), shared::lword(distinct), p.short_range, count_, pass, request_, p.group,
             p.nranges, p.qq, shared::lword(take_all));
  count_ = 0;
}

// Supercell fractional coordinates: site s displaced by k cells, in units of the supercell.
void RealSpaceWalk::supercell_coordinates() {
  for (int a = 0; a < 3; ++a) {
    const double inv = 1.0 / ns_[a];
    for (int s = 1; s <= nbas_; ++s) {
      const double base = bascry.frac(s, a + 1) * inv;
      for (int k = 0; k < ns_[a]; ++k) frac_[a](s, k + 1) = base + k * inv;
    }
  }
}

// Positions of a slot's bonded records in loop order: the run of site i starts at `pos`
// (which moves past the runs of earlier sites) and ends before the returned position.
int RealSpaceWalk::run_of(int& pos, int last, int i) const {
  while (pos <= last && list2_(1, images_(4, pos)) < i) ++pos;
  int end = pos;
  while (end <= last && list2_(1, images_(4, end)) == i) ++end;
  return end;
}

// The data of species pair (sa, sb) in one pass; false when the pair is not evaluated (two
// species held fixed, or no term of the evaluation involves it). KSLOT counts the slots of
// pass 3.
bool RealSpaceWalk::species_pair(int sa, int pass, int sb, int& kslot, SpeciesPair& p) {
  p = SpeciesPair{};
  p.sa = sa;
  p.sb = sb;
  p.pass = pass;
  if (pass == 3 && use_bonds_) {
    ++kslot;
    if (twbod.first(kslot) > 0) {
      p.matching = true;
      p.bond_first = twbod.first(kslot);
      p.bond_last = twbod.last(kslot);
    }
  }
  const int pa = beqlst.ispcas(sa);
  const int pb = beqlst.ispcas(sb);
  p.flag_a = pa > 0 || !fix_;
  p.flag_b = pb > 0 || !fix_;
  if (!p.flag_a && !p.flag_b) return false;  // two species held fixed: nothing moves
  erfpol.species_b = std::abs(pb);

  // Potential group of the species pair (thousands digits removed) and the end of its chain:
  // a negative end is a harmonic core–shell link.
  int v = 0;
  if (std::abs(pa) >= 1 && std::abs(pb) >= 1) v = ident.ident(std::abs(pa), std::abs(pb));
  p.group = (v / 100000) * 100000 + v % 1000;
  int end = p.group;
  if (p.group > 0 && p.group < 100000) {
    for (int hop = 0; end > 0 && hop <= kMaxPotentials; ++hop) end = ptial.next(end);
  }
  p.short_range = shared::lword(pass == 1 ? end < 0 : p.group > 0);
  if (!force_all_ && !ltrue(partyp.ewald) && !(ltrue(p.short_range) && ltrue(partyp.short_range))) {
    return false;
  }
  p.nranges = (p.group >= 1 && p.group <= kMaxPotentials) ? ptial.nrange(p.group) : 1;
  p.qq = beqlst.qspec(sa) * beqlst.qspec(sb);
  p.first_b = atom_indices::new_equiv_atom_pointer(1, sb);
  p.last_b = atom_indices::new_equiv_atom_pointer(2, sb);
  return true;
}

// Pass 1: the self term of every site of the species at r = 0.
void RealSpaceWalk::self_terms(SpeciesPair& p, int first_a, int last_a) {
  for (int i = first_a; i <= last_a; ++i) {
    if (count_ + 1 > kBatch) flush(p, 1, false, false);
    ++count_;
    for (int c = 1; c <= 4; ++c) cdist.column(count_, c) = 0.0;
    cdist.site(count_, 1) = i;
    cdist.site(count_, 2) = i;
  }
}

// Site i against the second sites jlo..jhi at every image of the supercell (pass 2: its own
// images; pass 3: the distinct sites of species B), leaving out the bonded records of the run
// RUN_POS..RUN_END and, in pass 2, the images in self_codes_.
void RealSpaceWalk::site_images(SpeciesPair& p, int i, int jlo, int jhi, int run_pos, int run_end) {
  // Minimum-image differences of site i with every second site, per image column.
  for (int a = 0; a < 3; ++a) {
    const double xi = frac_[a](i, 1);
    for (int k = 1; k <= ns_[a]; ++k) {
      for (int j = jlo; j <= jhi; ++j) diff_[a](j, k) = fold(xi - frac_[a](j, k), ns_[a]);
    }
  }
  const double ax = lattis.vectors(1, 1), ay = lattis.vectors(2, 1), az = lattis.vectors(3, 1);
  const double bx = lattis.vectors(1, 2), by = lattis.vectors(2, 2), bz = lattis.vectors(3, 2);
  const double cx = lattis.vectors(1, 3), cy = lattis.vectors(2, 3), cz = lattis.vectors(3, 3);
  FView<double, 2> dx = diff_[0], dy = diff_[1], dz = diff_[2];
  FView<int, 1> jlist = jlist_;
  const int pass = p.pass;
  const int n1 = ns_[0], n2 = ns_[1], n3 = ns_[2];
  for (int ix = 0; ix < n1; ++ix) {
    for (int iy = 0; iy < n2; ++iy) {
      for (int iz = 0; iz < n3; ++iz) {
        const bool zero = ix == 0 && iy == 0 && iz == 0;
        const int here = image_code(ix, iy, iz);
        if (pass == 2) {
          if (zero) continue;
          if (std::find(self_codes_.begin(), self_codes_.end(), here) != self_codes_.end()) continue;
        }
        if (run_pos > 0) {
          // Second sites bonded to i at this image.
          while (run_pos < run_end && bonds_.code[static_cast<std::size_t>(images_(4, run_pos))] < here) ++run_pos;
          while (run_pos < run_end && bonds_.code[static_cast<std::size_t>(images_(4, run_pos))] == here) {
            const int j = list2_(5, images_(4, run_pos));
            if (j >= 1 && j <= nbas_) {
              excluded_[static_cast<std::size_t>(j)] = 1;
              marked_.push_back(j);
            }
            ++run_pos;
          }
        }
        for (int j0 = jlo; j0 <= jhi; j0 += kBatch) {
          const int j1 = std::min(jhi, j0 + kBatch - 1);
          int nnew = 0;
          for (int j = j0; j <= j1; ++j) {
            if (!marked_.empty() && excluded_[static_cast<std::size_t>(j)]) continue;
            jlist(++nnew) = j;
          }
          if (nnew + count_ > kBatch) flush(p, pass, pass == 3, false);
          // Cartesian separation r(i) − r(j) of the kept pairs at this image, and r².
          const int base = count_;
          for (int t = 1; t <= nnew; ++t) {
            const int j = jlist(t);
            const double fa = dx(j, ix + 1), fb = dy(j, iy + 1), fc = dz(j, iz + 1);
            const double x = ax * fa + bx * fb + cx * fc;
            const double y = ay * fa + by * fb + cy * fc;
            const double z = az * fa + bz * fb + cz * fc;
            const int row = base + t;
            cdist.column(row, 1) = x;
            cdist.column(row, 2) = y;
            cdist.column(row, 3) = z;
            cdist.column(row, 4) = x * x + y * y + z * z;
            cdist.site(row, 1) = i;
            cdist.site(row, 2) = j;
          }
          count_ += nnew;
        }
        for (int j : marked_) excluded_[static_cast<std::size_t>(j)] = 0;
        marked_.clear();
      }
    }
  }
}

// Bonded pass of a species pair: every bonded record of the pair, whatever its distance, in
// batches of their own with take-all set.
void RealSpaceWalk::bonded_batches(SpeciesPair& p) {
  for (int r = p.bond_first; r <= p.bond_last; ++r) {
    const int s1 = list2_(1, r);
    const int s2 = list2_(5, r);
    double f[3];
    for (int a = 0; a < 3; ++a) f[a] = fold(frac_[a](s1, 1) - frac_[a](s2, images_(a + 1, r) + 1), ns_[a]);
    if (count_ + 1 > kBatch) flush(p, 3, true, true);
    ++count_;
    for (int c = 1; c <= 3; ++c) {
      cdist.column(count_, c) = lattis.vectors(c, 1) * f[0] + lattis.vectors(c, 2) * f[1] + lattis.vectors(c, 3) * f[2];
    }
    cdist.column(count_, 4) = cdist.column(count_, 1) * cdist.column(count_, 1) +
                              cdist.column(count_, 2) * cdist.column(count_, 2) +
                              cdist.column(count_, 3) * cdist.column(count_, 3);
    cdist.site(count_, 1) = s1;
    cdist.site(count_, 2) = s2;
  }
  if (count_ > 0) flush(p, 3, true, true);
}

void RealSpaceWalk::run() {
  const int nspe = basis.species_count;
  // The pair weights of the evaluators: every pair counts once.
  for (int k = 1; k <= kBatch; ++k) cdist.column(k, 6) = 1.0;
  supercell_coordinates();
  if (use_bonds_) {
    bonds_.build(list2_, images_, ns_);
    excluded_.assign(static_cast<std::size_t>(nbas_) + 1, 0);
  }

  int kslot = 0;
  for (int sa = 1; sa <= nspe; ++sa) {
    erfpol.species_a = std::abs(beqlst.ispcas(sa));
    const int first_a = atom_indices::new_equiv_atom_pointer(1, sa);
    const int last_a = atom_indices::new_equiv_atom_pointer(2, sa);
    for (int pass = 1; pass <= 3; ++pass) {
      const int b_last = pass == 3 ? nspe : sa;
      for (int sb = sa; sb <= b_last; ++sb) {
        SpeciesPair p;
        if (!species_pair(sa, pass, sb, kslot, p)) continue;
        if (pass == 1) {
          self_terms(p, first_a, last_a);
          if (count_ > 0) flush(p, pass, false, false);
          continue;
        }
        // Bonded exclusions: pass 3 walks the slot of (A, B), pass 2 the self records of the
        // slot (A, A) (a site bonded to its own image, at either sign of the translation).
        int pos3 = p.bond_first;
        int pos2 = 0, last2 = -1;
        if (pass == 2 && use_bonds_) {
          const int kaa = pair_slot(sa, sa, nspe);
          if (twbod.first(kaa) > 0) {
            pos2 = twbod.first(kaa);
            last2 = twbod.last(kaa);
          }
        }
        for (int i = first_a; i <= last_a; ++i) {
          const int jlo = pass == 2 ? i : std::max(p.first_b, i + 1);
          const int jhi = pass == 2 ? i : p.last_b;
          if (jlo > jhi) continue;
          int run_pos = 0, run_end = 0;
          self_codes_.clear();
          if (pass == 3 && p.matching) {
            run_end = run_of(pos3, p.bond_last, i);
            run_pos = pos3;
            pos3 = run_end;
          } else if (pass == 2 && pos2 > 0) {
            const int e2 = run_of(pos2, last2, i);
            for (int q = pos2; q < e2; ++q) {
              const int r = images_(4, q);
              if (list2_(5, r) != i) continue;
              self_codes_.push_back(bonds_.code[static_cast<std::size_t>(r)]);
              self_codes_.push_back(bonds_.mirror[static_cast<std::size_t>(r)]);
            }
            pos2 = e2;
          }
          site_images(p, i, jlo, jhi, run_pos, run_end);
        }
        if (count_ > 0) flush(p, pass, pass == 3, false);
        if (pass == 3 && p.matching) bonded_batches(p);
      }
    }
  }
}

}  // namespace

void direct(FView<int, 2> list2, FView<double, 1> auxr, FView<double, 1> daux, FView<double, 1> dsite,
            FView<double, 1> dextra, FView<double, 1> dsix, FView<double, 2> fcs,
            FView<double, 2> fcm, int l, int n, int /*m*/, const EnergyRequest& request, int bonded,
            FView<double, 2> fx, FView<double, 2> fy, FView<double, 2> fz, FView<double, 2> dx,
            FView<double, 2> dy, FView<double, 2> dz, FView<int, 1> jlist, FView<int, 2> images,
            int force_all, PairBatchProcedure procedure, PlainProcedure /*dummy*/) {
  RealSpaceWalk walk(list2, auxr, daux, dsite, dextra, dsix, fcs, fcm, l, n, request, bonded, fx, fy, fz, dx, dy,
                     dz, jlist, images, force_all, procedure);
  walk.run();
}

}  // namespace kalmort
