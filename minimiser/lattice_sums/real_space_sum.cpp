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

}  // namespace

void direct(FView<int, 2> list2, FView<double, 1> auxr, FView<double, 1> daux, FView<double, 1> dsite,
            FView<double, 1> dextra, FView<double, 1> dsix, FView<double, 2> fcs,
            FView<double, 2> fcm, int l, int n, int /*m*/, const EnergyRequest& request, int bonded,
            FView<double, 2> fx, FView<double, 2> fy, FView<double, 2> fz, FView<double, 2> dx,
            FView<double, 2> dy, FView<double, 2> dz, FView<int, 1> jlist, FView<int, 2> images,
            int force_all, PairBatchProcedure procedure, PlainProcedure /*dummy*/) {
  const int nbas = system_parameters::nbas;
  const int ns[3] = {system_parameters::nsup1, system_parameters::nsup2, system_parameters::nsup3};
  const bool fix = request.fixed_sites;
  const bool use_bonds = ltrue(twrun) && ltrue(bonded);
  const int nspe = basis.species_count;
  const int ntw = system_parameters::ntwar;

  // The pair weights of the evaluators: every pair counts once.
  for (int k = 1; k <= kBatch; ++k) cdist.column(k, 6) = 1.0;

  // Supercell fractional coordinates: site s displaced by k cells, in units of the supercell.
  FView<double, 2> frac[3] = {fx, fy, fz};
  FView<double, 2> diff[3] = {dx, dy, dz};
  for (int a = 0; a < 3; ++a) {
    const double inv = 1.0 / ns[a];
    for (int s = 1; s <= nbas; ++s) {
      const double base = bascry.frac(s, a + 1) * inv;
      for (int k = 0; k < ns[a]; ++k) frac[a](s, k + 1) = base + k * inv;
    }
  }

  // Bonded pairs: the image of each record in the supercell, and, within each run of records
  // of one first site, the order in which the loop meets them (image, then second site).
  std::vector<int> code;          // image code of record r
  std::vector<int> mirror;        // image code of the opposite translation (self records)
  std::vector<char> excluded;     // second sites left out at the current image
  std::vector<int> marked;        // the sites marked in `excluded`
  std::vector<int> self_codes;    // images left out of pass 2 for the current site
  if (use_bonds) {
    code.assign(static_cast<std::size_t>(ntw) + 1, 0);
    mirror.assign(static_cast<std::size_t>(ntw) + 1, 0);
    excluded.assign(static_cast<std::size_t>(nbas) + 1, 0);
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
  // Positions first..last of a slot, in loop order: the run of site i starts at `pos` (which
  // moves past the runs of earlier sites) and ends before the returned position.
  auto run_of = [&](int& pos, int last, int i) {
    while (pos <= last && list2(1, images(4, pos)) < i) ++pos;
    int end = pos;
    while (end <= last && list2(1, images(4, end)) == i) ++end;
    return end;
  };

  const double ax = lattis.vectors(1, 1), ay = lattis.vectors(2, 1), az = lattis.vectors(3, 1);
  const double bx = lattis.vectors(1, 2), by = lattis.vectors(2, 2), bz = lattis.vectors(3, 2);
  const double cx = lattis.vectors(1, 3), cy = lattis.vectors(2, 3), cz = lattis.vectors(3, 3);

  int count = 0;
  int kslot = 0;
  for (int sa = 1; sa <= nspe; ++sa) {
    const int pa = beqlst.ispcas(sa);
    erfpol.species_a = std::abs(pa);
    const bool flag_a = pa > 0 || !fix;
    const int first_a = atom_indices::new_equiv_atom_pointer(1, sa);
    const int last_a = atom_indices::new_equiv_atom_pointer(2, sa);
    for (int pass = 1; pass <= 3; ++pass) {
      const int b_last = pass == 3 ? nspe : sa;
      for (int sb = sa; sb <= b_last; ++sb) {
        bool matching = false;
        int bond_first = 0, bond_last = 0;
        if (pass == 3 && use_bonds) {
          ++kslot;
          if (twbod.first(kslot) > 0) {
            matching = true;
            bond_first = twbod.first(kslot);
            bond_last = twbod.last(kslot);
          }
        }
        const int pb = beqlst.ispcas(sb);
        const bool flag_b = pb > 0 || !fix;
        if (!flag_a && !flag_b) continue;  // two species held fixed: nothing moves
        erfpol.species_b = std::abs(pb);

        // Potential group of the species pair (thousands digits removed) and the end of its
        // chain: a negative end is a harmonic core–shell link.
        int v = 0;
        if (std::abs(pa) >= 1 && std::abs(pb) >= 1) v = ident.ident(std::abs(pa), std::abs(pb));
        const int group = (v / 100000) * 100000 + v % 1000;
        int end = group;
        if (group > 0 && group < 100000) {
          for (int hop = 0; end > 0 && hop <= kMaxPotentials; ++hop) end = ptial.next(end);
        }
        const int short_range = shared::lword(pass == 1 ? end < 0 : group > 0);
        if (!ltrue(force_all) && !ltrue(partyp.ewald) &&
            !(ltrue(short_range) && ltrue(partyp.short_range))) {
          continue;
        }
        int nranges = (group >= 1 && group <= kMaxPotentials) ? ptial.nrange(group) : 1;
        const double qq = beqlst.qspec(sa) * beqlst.qspec(sb);
        const int first_b = atom_indices::new_equiv_atom_pointer(1, sb);
        const int last_b = atom_indices::new_equiv_atom_pointer(2, sb);

        auto flush = [&](int p, bool distinct, bool take_all) {
          procedure(auxr, daux, dsite, dextra, dsix, fcs, fcm, l, n, shared::lword(flag_a),
                    shared::lword(flag_b), shared::lword(distinct), short_range, count, p, request,
                    group, nranges, qq, shared::lword(take_all));
          count = 0;
        };

        // Bonded exclusions: pass 3 walks the slot of (A, B), pass 2 the self records of the
        // slot (A, A) (a site bonded to its own image, at either sign of the translation).
        int pos3 = bond_first;
        int pos2 = 0, last2 = -1;
        if (pass == 2 && use_bonds) {
          const int kaa = pair_slot(sa, sa, nspe);
          if (twbod.first(kaa) > 0) {
            pos2 = twbod.first(kaa);
            last2 = twbod.last(kaa);
          }
        }

        for (int i = first_a; i <= last_a; ++i) {
          if (pass == 1) {
            // The self term of the site at r = 0.
            if (count + 1 > kBatch) flush(pass, false, false);
            ++count;
            for (int c = 1; c <= 4; ++c) cdist.column(count, c) = 0.0;
            cdist.site(count, 1) = i;
            cdist.site(count, 2) = i;
            continue;
          }
          const int jlo = pass == 2 ? i : std::max(first_b, i + 1);
          const int jhi = pass == 2 ? i : last_b;
          if (jlo > jhi) continue;

          int run_pos = 0, run_end = 0;
          self_codes.clear();
          if (pass == 3 && matching) {
            run_end = run_of(pos3, bond_last, i);
            run_pos = pos3;
            pos3 = run_end;
          } else if (pass == 2 && pos2 > 0) {
            const int e2 = run_of(pos2, last2, i);
            for (int p = pos2; p < e2; ++p) {
              const int r = images(4, p);
              if (list2(5, r) != i) continue;
              self_codes.push_back(code[static_cast<std::size_t>(r)]);
              self_codes.push_back(mirror[static_cast<std::size_t>(r)]);
            }
            pos2 = e2;
          }

          // Minimum-image differences of site i with every second site, per image column.
          for (int a = 0; a < 3; ++a) {
            const double xi = frac[a](i, 1);
            for (int k = 1; k <= ns[a]; ++k) {
              for (int j = jlo; j <= jhi; ++j) diff[a](j, k) = fold(xi - frac[a](j, k), ns[a]);
            }
          }

          for (int ix = 0; ix < ns[0]; ++ix) {
            for (int iy = 0; iy < ns[1]; ++iy) {
              for (int iz = 0; iz < ns[2]; ++iz) {
                const bool zero = ix == 0 && iy == 0 && iz == 0;
                const int here = image_code(ix, iy, iz);
                if (pass == 2) {
                  if (zero) continue;
                  if (std::find(self_codes.begin(), self_codes.end(), here) != self_codes.end()) continue;
                }
                if (run_pos > 0) {
                  // Second sites bonded to i at this image.
                  while (run_pos < run_end && code[static_cast<std::size_t>(images(4, run_pos))] < here) ++run_pos;
                  while (run_pos < run_end && code[static_cast<std::size_t>(images(4, run_pos))] == here) {
                    const int j = list2(5, images(4, run_pos));
                    if (j >= 1 && j <= nbas) {
                      excluded[static_cast<std::size_t>(j)] = 1;
                      marked.push_back(j);
                    }
                    ++run_pos;
                  }
                }
                for (int j0 = jlo; j0 <= jhi; j0 += kBatch) {
                  const int j1 = std::min(jhi, j0 + kBatch - 1);
                  int nnew = 0;
                  for (int j = j0; j <= j1; ++j) {
                    if (!marked.empty() && excluded[static_cast<std::size_t>(j)]) continue;
                    jlist(++nnew) = j;
                  }
                  if (nnew + count > kBatch) flush(pass, pass == 3, false);
                  // Cartesian separation r(i) − r(j) of the kept pairs at this image, and r².
                  for (int t = 1; t <= nnew; ++t) {
                    const int j = jlist(t);
                    const double fa = dx(j, ix + 1), fb = dy(j, iy + 1), fc = dz(j, iz + 1);
                    const double x = ax * fa + bx * fb + cx * fc;
                    const double y = ay * fa + by * fb + cy * fc;
                    const double z = az * fa + bz * fb + cz * fc;
                    const int row = count + t;
                    cdist.column(row, 1) = x;
                    cdist.column(row, 2) = y;
                    cdist.column(row, 3) = z;
                    cdist.column(row, 4) = x * x + y * y + z * z;
                    cdist.site(row, 1) = i;
                    cdist.site(row, 2) = j;
                  }
                  count += nnew;
                }
                for (int j : marked) excluded[static_cast<std::size_t>(j)] = 0;
                marked.clear();
              }
            }
          }
        }
        if (count > 0) flush(pass, pass == 3, false);

        // Bonded pass: every bonded record of the species pair, whatever its distance.
        if (pass == 3 && matching) {
          for (int r = bond_first; r <= bond_last; ++r) {
            const int s1 = list2(1, r);
            const int s2 = list2(5, r);
            double f[3];
            for (int a = 0; a < 3; ++a) {
              f[a] = fold(frac[a](s1, 1) - frac[a](s2, images(a + 1, r) + 1), ns[a]);
            }
            if (count + 1 > kBatch) flush(3, true, true);
            ++count;
            for (int c = 1; c <= 3; ++c) {
              cdist.column(count, c) =
                  lattis.vectors(c, 1) * f[0] + lattis.vectors(c, 2) * f[1] + lattis.vectors(c, 3) * f[2];
            }
            cdist.column(count, 4) = cdist.column(count, 1) * cdist.column(count, 1) +
                                     cdist.column(count, 2) * cdist.column(count, 2) +
                                     cdist.column(count, 3) * cdist.column(count, 3);
            cdist.site(count, 1) = s1;
            cdist.site(count, 2) = s2;
          }
          if (count > 0) flush(3, true, true);
        }
      }
    }
  }
}

}  // namespace kalmort
