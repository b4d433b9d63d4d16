// minimiser/lattice_sums/scatter.cpp — vector operations and scatters of the pair batches.
#include "lattice_sums/scatter.hpp"

#include <cmath>

#include "crystal/basis_blocks.hpp"
#include "crystal/molecule_blocks.hpp"
#include "crystal/run_model.hpp"
#include "lattice_sums/contact_pairs.hpp"
#include "evaluation/contacts.hpp"
#include "evaluation/energy_terms.hpp"
#include "lattice_sums/evaluation_workspace.hpp"
#include "logical.hpp"
#include "potentials/pair_batch_workspace.hpp"
#include "run_settings/stage_settings.hpp"

namespace kalmort {
namespace {

using shared::ltrue;

// Column c of a batch's gwork as a 0-based array of 512 rows.
double* col(PairBatchResults& gwork, int c) { return gwork.column.data() + static_cast<long>(c - 1) * kBatch; }

// A batch never holds more than 512 pairs; a longer list is a programming fault.
void check_count(int n) {
#ifdef FARRAY_BOUNDS_CHECK
  if (n > kBatch) farray_detail::bounds_failure(1, n, 0, kBatch);
#else
  (void)n;
#endif
}

// Offset of atom a of CRYSTAL from its molecule's centre of mass (crystal frame), by its place in
// the molecule lists of SITMAP.
inline void offset_of(const Crystal& crystal, const SiteMap& sitmap, int a, double r[3]) {
  const int q = sitmap.list_position(a);
  r[0] = crystal.relative_position(1, q);
  r[1] = crystal.relative_position(2, q);
  r[2] = crystal.relative_position(3, q);
}

// The strain derivative u_k = E_k·R of a vector R for the unit strains e1..e6 (xx, yy, zz,
// yz, zx, xy; off-diagonal elements of the strain matrix halved).
inline void strain_vectors(const double r[3], double u[6][3]) {
  for (int k = 0; k < 6; ++k) u[k][0] = u[k][1] = u[k][2] = 0.0;
  u[0][0] = r[0];
  u[1][1] = r[1];
  u[2][2] = r[2];
  u[3][1] = 0.5 * r[2];
  u[3][2] = 0.5 * r[1];
  u[4][0] = 0.5 * r[2];
  u[4][2] = 0.5 * r[0];
  u[5][0] = 0.5 * r[1];
  u[5][1] = 0.5 * r[0];
}

}  // namespace

void vcmile(FView<double, 1> x, int incx, FView<double, 1> y, int incy, FView<int, 1> idx, int incidx,
            int n, double lim, int& m) {
  m = 0;
  if (n < 1) return;
  if (incx == 1 && incy == 1 && incidx == 1 && y.size() >= n && idx.size() >= n) {
    // Unit strides: every entry is written at the next free place, which moves on only when the
    // entry is kept (no branch on the comparison).
    const double* xs = x.data();
    double* ys = y.data();
    int* is = idx.data();
    int kept = 0;
    for (int k = 0; k < n; ++k) {
      const double v = xs[k];
      ys[kept] = v;
      is[kept] = k + 1;
      kept += v <= lim ? 1 : 0;
    }
    m = kept;
    return;
  }
  for (int k = 1; k <= n; ++k) {
    const double v = x(1 + static_cast<long>(k - 1) * incx);
    if (v <= lim) {
      ++m;
      y(1 + static_cast<long>(m - 1) * incy) = v;
      idx(1 + static_cast<long>(m - 1) * incidx) = k;
    }
  }
}

void getdts(FView<double, 2> s, FView<double, 2> d, FView<int, 1> idx, int m) {
  for (int c = 1; c <= 3; ++c) {
    for (int k = 1; k <= m; ++k) d(k, c) = s(idx(k), c);
  }
}

void vrsqrt(FView<double, 1> x, int incx, FView<double, 1> y, int incy, int n) {
  if (incx == 1 && incy == 1 && n <= x.size() && n <= y.size()) {
    const double* xs = x.data();
    double* ys = y.data();
    for (int k = 0; k < n; ++k) ys[k] = 1.0 / std::sqrt(xs[k]);
    return;
  }
  for (int k = 1; k <= n; ++k) {
    y(1 + static_cast<long>(k - 1) * incy) = 1.0 / std::sqrt(x(1 + static_cast<long>(k - 1) * incx));
  }
}

void vzsqrt(FView<double, 1> x, int incx, FView<double, 1> y, int incy, int n) {
  for (int k = 1; k <= n; ++k) {
    const double v = x(1 + static_cast<long>(k - 1) * incx);
    y(1 + static_cast<long>(k - 1) * incy) = v > 1.0e-50 ? 1.0 / std::sqrt(v) : 0.0;
  }
}

void vsct(PairBatchWorkspace& batch, FView<int, 1> list, int n, int sign, int off, int order) {
  if (order == 0) return;
  check_count(n);
  const double s = sign == 1 ? 1.0 : -1.0;
  const double* g = col(batch.gwork, 2);
  const double* h = col(batch.gwork, 3);
  double* acc_g = col(batch.gwork, 5 + off);
  double* acc_h = col(batch.gwork, 6 + off);
  const int* row = list.data();
  // Radial first (and second) derivative coefficients of the call, by kept row.
  for (int k = 0; k < n; ++k) acc_g[row[k] - 1] += s * g[k];
  if (order >= 2) {
    for (int k = 0; k < n; ++k) acc_h[row[k] - 1] += s * h[k];
  }
  if (off == 0 && batch.dipole_words.dipoles != 0) {
    // The dipole coefficients of the screened kernel, by kept row (zero without dipoles).
    const double* da = col(batch.gwork, 19);
    const double* db = col(batch.gwork, 20);
    double* acc_a = col(batch.gwork, 11);
    double* acc_b = col(batch.gwork, 12);
    for (int k = 0; k < n; ++k) {
      acc_a[row[k] - 1] += s * da[k];
      acc_b[row[k] - 1] += s * db[k];
    }
  }
}

void esct(PairBatchWorkspace& batch, FView<double, 2> rx, FView<int, 1> list, int n, FView<double, 2> e, int ncol, int sign,
          FView<int, 2> sites, FView<int, 1> map, int nocontact, int /*flag_a*/, int /*flag_b*/,
          int distinct, int /*ld*/, int contacts, const EnergyRequest& request) {
  check_count(n);
  const double s = sign == 1 ? 1.0 : -1.0;
  const int type = batch.record.current_type;
  const bool typed = type >= 1 && type <= 19;
  const bool both = ltrue(distinct);
  const DmasBatch& dipole_words = batch.dipole_words;
  const bool words = ncol > 1 && dipole_words.dipoles != 0;  // the dipole words are zero otherwise
  const double* energy = col(batch.gwork, 1);
  // Pair energies onto the per-atom energies: both ends of a pair of distinct sites, the one
  // site of a self term or self image. The energy is credited whether or not a site is held
  // fixed, so that the total counts every pair the sum visits as its derivatives do. The pairs
  // of a batch come site by site: the first site's sums stay in registers while it lasts.
  int current = 0;
  double own[3] = {0.0, 0.0, 0.0};
  double total = 0.0;
  auto settle = [&] {
    if (current == 0) return;
    e(current, 1) += own[0];
    if (words) {
      e(current, 2) += own[1];
      e(current, 3) += own[2];
    }
    own[0] = own[1] = own[2] = 0.0;
  };
  for (int k = 1; k <= n; ++k) {
    const int q = map(list(k));
    const int i = sites(q, 1);
    const int j = sites(q, 2);
    const double v = s * energy[k - 1];
    if (i != current) {
      settle();
      current = i;
    }
    own[0] += v;
    total += v;
    if (words) {
      own[1] += s * dipole_words.work(1, k);
      own[2] += s * dipole_words.work(2, k);
    }
    if (both) {
      e(j, 1) += v;
      total += v;
      if (words) {
        e(j, 2) += s * dipole_words.work(1, k);
        e(j, 3) += s * dipole_words.work(2, k);
      }
    }
  }
  settle();
  if (typed) batch.record.esum[static_cast<std::size_t>(type - 1)] += total;
  if (!ltrue(contacts) || ltrue(nocontact)) return;
  EvaluationWorkspace& workspace = workspace_of(request);
  if (!ltrue(workspace.record.contacts_active)) return;
  ContactList& contact_list = workspace.record.contacts;
  // Dispersion and repulsion parts of the pairs that are in the contact list: every listed
  // contact of the two sites at this pair's distance (within 1e-6), looked up by site pair.
  const double* disp = col(batch.gwork, 21);
  const double* rep = col(batch.gwork, 22);
  constexpr double kSameDistance = 1.0e-6;
  for (int k = 1; k <= n; ++k) {
    const int p = list(k);
    const int q = map(p);
    const double r = rx(p, 1) * rx(p, 2);
    const ContactSlots found =
        contact_slots(workspace.real_space.contacts, contact_list, settings_of(request).contact_settings.pairs_kept,
                      sites(q, 1), sites(q, 2), r, kSameDistance);
    for (int t = 0; t < found.count; ++t) {
      const int l = found.first[t];
      if (std::fabs(contact_list.value(l, 1) - r) >= kSameDistance) continue;
      contact_list.value(l, 2) += disp[k - 1];
      contact_list.value(l, 3) += rep[k - 1];
    }
  }
}

void charge_scatter(PairBatchWorkspace& batch, FView<int, 1> list, int n, int sign, int order, FView<double, 2> e, FView<int, 2> sites,
                    FView<int, 1> map, int distinct) {
  check_count(n);
#ifdef FARRAY_BOUNDS_CHECK
  for (int k = 1; k <= n; ++k) (void)e(sites(map(list(k)), 2), 1);
#endif
  const double s = sign == 1 ? 1.0 : -1.0;
  const double* __restrict energy = col(batch.gwork, 1);
  const double* __restrict g = col(batch.gwork, 2);
  const double* __restrict h = col(batch.gwork, 3);
  double* __restrict acc_g = col(batch.gwork, 5);
  double* __restrict acc_h = col(batch.gwork, 6);
  const int* __restrict row = list.data();
  const int* __restrict mp = map.data();
  const int* __restrict si = &sites(1, 1);
  const int* __restrict sj = &sites(1, 2);
  double* __restrict e1 = &e(1, 1);
  const bool both = ltrue(distinct);
  int current = 0;
  double own = 0.0, total = 0.0;
  for (int k = 0; k < n; ++k) {
    const int p = row[k] - 1;
    if (order >= 1) acc_g[p] += s * g[k];
    if (order >= 2) acc_h[p] += s * h[k];
    const int q = mp[p] - 1;
    const int i = si[q];
    const double v = s * energy[k];
    if (i != current) {
      if (current != 0) e1[current - 1] += own;
      current = i;
      own = 0.0;
    }
    own += v;
    total += v;
    if (both) {
      e1[sj[q] - 1] += v;
      total += v;
    }
  }
  if (current != 0) e1[current - 1] += own;
  const int type = batch.record.current_type;
  if (type >= 1 && type <= 19) batch.record.esum[static_cast<std::size_t>(type - 1)] += total;
}

namespace {

// Where the derivatives of a batch go.
struct BatchDerivatives {
  FView<double, 1> gs, ge;  // site first derivatives: short-range (and strains), electrostatic
  FView<double, 2> mat;     // site second derivatives
  FView<const int, 1> fmap;  // layout slot of every atom
  const SiteMap& site_map;  // the offsets of the sites from their molecule centres
  const StrainPositions& strain_positions;  // where the strains sit in the site layout
  PairBatchResults& gwork;  // the batch's radial coefficients (columns 2, 3, 5, 6, 8, 9) and site lists
  bool free_a, free_b;      // the ends of the species pair carry derivatives
  double w;                 // 1 for distinct sites, ½ for a site and its own images
  bool site_strain;         // the site–strain entries of MAT are wanted
};

// Derivatives of the m kept pairs of a batch, pair by pair in one sweep: the strain
// derivatives (MODE >= 2) with the molecule centres following the strained cell and the
// molecules rigid (the separation is d = E·R + (ρi − ρj), R the separation of the two centres;
// a pair of distinct sites counts once, a site with its own image is sent at +T and −T and
// counts half each time), and for distinct sites the forces on both ends and (order 2) the
// site blocks and site–strain blocks. The strain sums of the batch and the forces on a first
// site, whose pairs come one after the other, stay in registers and are added once.
template <bool kSecond, bool kStrains, bool kDistinct, bool kShortRange, bool kCentred>
void batch_derivatives(const BatchDerivatives& t, const int* sites_i, const int* sites_j, const int* map, int m,
                       FView<double, 2> d) {
  double* __restrict g = col(t.gwork, 2);
  double* __restrict h = col(t.gwork, 3);
  const double* __restrict g_el = col(t.gwork, 5);
  const double* __restrict h_el = col(t.gwork, 6);
  const double* __restrict g_sr = col(t.gwork, 8);
  const double* __restrict h_sr = col(t.gwork, 9);
  int* __restrict site1 = &t.gwork.site(1, 1);
  int* __restrict site2 = &t.gwork.site(1, 2);
  const double* __restrict off = &t.site_map.offset(1, 1);
  const StrainPositions& nsind = t.strain_positions;
  const double* dxs = &d(1, 1);
  const double* dys = &d(1, 2);
  const double* dzs = &d(1, 3);
  FView<double, 1> gs = t.gs, ge = t.ge;
  FView<double, 2> mat = t.mat;
  const double w = t.w;
  double sg[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  double sm[21] = {};
  int current = 0;
  double own_sr[3] = {0.0, 0.0, 0.0}, own_el[3] = {0.0, 0.0, 0.0};
  auto settle = [&] {
    if (current == 0) return;
    for (int a = 0; a < 3; ++a) {
      if constexpr (kShortRange) gs(3 * current - 2 + a) += own_sr[a];
      ge(3 * current - 2 + a) += own_el[a];
      own_sr[a] = own_el[a] = 0.0;
    }
  };
  for (int k = 0; k < m; ++k) {
    const int q = map[k] - 1;
    const int ai = sites_i[q];
    const int aj = sites_j[q];
    const double gel = g_el[k];
    const double gsr = kShortRange ? g_sr[k] : 0.0;
    const double gk = gel + gsr;
    double hk = 0.0;
    if constexpr (kSecond) {
      // The totals and the sites of the kept rows, for the molecular blocks (molsct).
      site1[k] = ai;
      site2[k] = aj;
      g[k] = gk;
      hk = h_el[k] + h_sr[k];
      h[k] = hk;
    }
    const double dx = dxs[k], dy = dys[k], dz = dzs[k];
    if constexpr (kStrains) {
      // R = d − ρi + ρj (just d when every site sits at its molecule's centre).
      double r1 = dx, r2 = dy, r3 = dz;
      if constexpr (!kCentred) {
        const double* ri = off + 3 * (ai - 1);
        const double* rj = off + 3 * (aj - 1);
        r1 = dx - ri[0] + rj[0];
        r2 = dy - ri[1] + rj[1];
        r3 = dz - ri[2] + rj[2];
      }
      const double gg = w * gk;
      const double p1 = r1 * dx, p2 = r2 * dy, p3 = r3 * dz;
      const double q4 = r3 * dy + r2 * dz;  // e4 = yz
      const double q5 = r3 * dx + r1 * dz;  // e5 = zx
      const double q6 = r2 * dx + r1 * dy;  // e6 = xy
      sg[0] += p1 * gg;
      sg[1] += p2 * gg;
      sg[2] += p3 * gg;
      sg[3] += 0.5 * q4 * gg;
      sg[4] += 0.5 * q5 * gg;
      sg[5] += 0.5 * q6 * gg;
      if constexpr (kSecond) {
        const double hh = w * hk;
        sm[0] += hh * p1 * p1 + gg * r1 * r1;
        sm[1] += hh * p2 * p2 + gg * r2 * r2;
        sm[2] += hh * p3 * p3 + gg * r3 * r3;
        sm[3] += hh * p1 * p2;
        sm[4] += hh * p1 * p3;
        sm[5] += hh * p2 * p3;
        sm[6] += 0.5 * (hh * p1 * q4);
        sm[7] += 0.5 * (hh * p2 * q4 + gg * r2 * r3);
        sm[8] += 0.5 * (hh * p3 * q4 + gg * r3 * r2);
        sm[9] += 0.5 * (hh * p1 * q5 + gg * r1 * r3);
        sm[10] += 0.5 * (hh * p2 * q5);
        sm[11] += 0.5 * (hh * p3 * q5 + gg * r3 * r1);
        sm[12] += 0.5 * (hh * p1 * q6 + gg * r1 * r2);
        sm[13] += 0.5 * (hh * p2 * q6 + gg * r2 * r1);
        sm[14] += 0.5 * (hh * p3 * q6);
        sm[15] += 0.25 * ((r2 * r2 + r3 * r3) * gg + hh * q4 * q4);
        sm[16] += 0.25 * ((r1 * r1 + r3 * r3) * gg + hh * q5 * q5);
        sm[17] += 0.25 * ((r1 * r1 + r2 * r2) * gg + hh * q6 * q6);
        sm[18] += 0.25 * (gg * r1 * r2 + hh * q4 * q5);
        sm[19] += 0.25 * (gg * r1 * r3 + hh * q4 * q6);
        sm[20] += 0.25 * (gg * r2 * r3 + hh * q5 * q6);
      }
    }
    if constexpr (!kDistinct) continue;  // a site and its own images: no site derivatives
    if (ai == aj) continue;  // an atom with its own image: moving it leaves the separation alone
    const int s1 = t.free_a ? t.fmap(ai) : 0;
    const int s2 = t.free_b ? t.fmap(aj) : 0;
    // First derivatives: the force of the pair on each end, short-range and electrostatic apart.
    if (s1 != current) {
      settle();
      current = s1;
    }
    if (s1 > 0) {
      if constexpr (kShortRange) {
        own_sr[0] += dx * gsr;
        own_sr[1] += dy * gsr;
        own_sr[2] += dz * gsr;
      }
      own_el[0] += dx * gel;
      own_el[1] += dy * gel;
      own_el[2] += dz * gel;
    }
    if (s2 > 0) {
      const int b = 3 * s2 - 2;
      if constexpr (kShortRange) {
        gs(b) -= dx * gsr;
        gs(b + 1) -= dy * gsr;
        gs(b + 2) -= dz * gsr;
      }
      ge(b) -= dx * gel;
      ge(b + 1) -= dy * gel;
      ge(b + 2) -= dz * gel;
    }
    if constexpr (kSecond) {
      // Second derivatives: the pair block K = h d dᵀ + g I, its six upper entries (xx, yy, zz,
      // yz, xz, xy). The completion procedures of the driver fill the rest of the matrix.
      const double dv[3] = {dx, dy, dz};
      const int ia[6] = {0, 1, 2, 1, 0, 0};
      const int ib[6] = {0, 1, 2, 2, 2, 1};
      double kv[6];
      for (int u = 0; u < 6; ++u) kv[u] = hk * dv[ia[u]] * dv[ib[u]] + (ia[u] == ib[u] ? gk : 0.0);
      if (s1 > 0 && s2 > 0) {
        const int lo = s1 < s2 ? s1 : s2;
        const int hi = s1 < s2 ? s2 : s1;
        for (int u = 0; u < 6; ++u) mat(3 * lo - 2 + ia[u], 3 * hi - 2 + ib[u]) -= kv[u];
      } else if (s1 > 0) {
        for (int u = 0; u < 6; ++u) mat(3 * s1 - 2 + ia[u], 3 * s1 - 2 + ib[u]) += kv[u];
      } else if (s2 > 0) {
        for (int u = 0; u < 6; ++u) mat(3 * s2 - 2 + ia[u], 3 * s2 - 2 + ib[u]) += kv[u];
      }
      if (kStrains && t.site_strain) {
        // Site–strain block with every site following the strain (displacements taken in the
        // strained frame): h·d_a·(d·E_k·d) for the ten independent entries (x with e1..e4, y
        // and z with e1..e3). The completion copies the other eight and adds the terms in the
        // forces.
        const double dd[4] = {dx * dx, dy * dy, dz * dz, dy * dz};
        const int nk[3] = {4, 3, 3};
        for (int a = 0; a < 3; ++a) {
          for (int u = 0; u < nk[a]; ++u) {
            const double v = hk * dv[a] * dd[u];
            const int ek = nsind.position(u + 1);
            if (s1 > 0) mat(3 * s1 - 2 + a, ek) += v;
            if (s2 > 0) mat(3 * s2 - 2 + a, ek) -= v;
          }
        }
      }
    }
  }
  settle();
  if constexpr (kStrains) {
    const int e1 = nsind.position(1), e2 = nsind.position(2), e3 = nsind.position(3);
    const int e4 = nsind.position(4), e5 = nsind.position(5), e6 = nsind.position(6);
    gs(e1) += sg[0];
    gs(e2) += sg[1];
    gs(e3) += sg[2];
    gs(e4) += sg[3];
    gs(e5) += sg[4];
    gs(e6) += sg[5];
    if constexpr (kSecond) {
      const int at[21][2] = {{e1, e1}, {e2, e2}, {e3, e3}, {e1, e2}, {e1, e3}, {e2, e3}, {e1, e4},
                             {e2, e4}, {e3, e4}, {e1, e5}, {e2, e5}, {e3, e5}, {e1, e6}, {e2, e6},
                             {e3, e6}, {e4, e4}, {e5, e5}, {e6, e6}, {e4, e5}, {e4, e6}, {e5, e6}};
      for (int u = 0; u < 21; ++u) mat(at[u][0], at[u][1]) += sm[u];
    }
  }
}

// The variant of the batch: derivative order, strains, distinct sites, a short-range part,
// sites at their molecules' centres.
template <bool kSecond, bool kStrains, bool kCentred>
void batch_derivatives_at(const BatchDerivatives& t, const int* si, const int* sj, const int* map, int m,
                          FView<double, 2> d, bool distinct, bool short_range) {
  if (distinct) {
    if (short_range) {
      batch_derivatives<kSecond, kStrains, true, true, kCentred>(t, si, sj, map, m, d);
    } else {
      batch_derivatives<kSecond, kStrains, true, false, kCentred>(t, si, sj, map, m, d);
    }
  } else if (short_range) {
    batch_derivatives<kSecond, kStrains, false, true, kCentred>(t, si, sj, map, m, d);
  } else {
    batch_derivatives<kSecond, kStrains, false, false, kCentred>(t, si, sj, map, m, d);
  }
}

template <bool kSecond, bool kStrains>
void batch_derivatives_of(const BatchDerivatives& t, const int* si, const int* sj, const int* map, int m,
                          FView<double, 2> d, bool distinct, bool short_range) {
  if (t.site_map.centred) {
    batch_derivatives_at<kSecond, kStrains, true>(t, si, sj, map, m, d, distinct, short_range);
  } else {
    batch_derivatives_at<kSecond, kStrains, false>(t, si, sj, map, m, d, distinct, short_range);
  }
}

}  // namespace

void persct(PairBatchWorkspace& batch, FView<double, 1> gs, FView<double, 1> ge, FView<double, 2> mat,
            FView<int, 2> sites, FView<int, 1> map, int m, int flag_a, int flag_b, int distinct, int order,
            int mode, FView<double, 2> d, FView<const int, 1> fmap, bool site_strain) {
  if (order < 1 || m < 1) return;
  check_count(m);
#ifdef FARRAY_BOUNDS_CHECK
  (void)map(m);
  for (int k = 1; k <= m; ++k) (void)sites(map(k), 2);
  (void)d(m, 3);
#endif
  const BatchDerivatives t{gs, ge, mat, fmap, batch_site_map(batch), batch_strain_positions(batch), batch.gwork, ltrue(flag_a),
                          ltrue(flag_b), ltrue(distinct) ? 1.0 : 0.5, site_strain};
  // Without short-range terms their columns are zero: the pass leaves them out.
  const double* g_sr = col(batch.gwork, 8);
  const double* h_sr = col(batch.gwork, 9);
  bool short_range = false;
  for (int k = 0; k < m && !short_range; ++k) short_range = g_sr[k] != 0.0 || (order >= 2 && h_sr[k] != 0.0);
  const int* si = &sites(1, 1);
  const int* sj = &sites(1, 2);
  const bool dist = ltrue(distinct);
  if (order >= 2) {
    if (mode >= 2) {
      batch_derivatives_of<true, true>(t, si, sj, map.data(), m, d, dist, short_range);
    } else {
      batch_derivatives_of<true, false>(t, si, sj, map.data(), m, d, dist, short_range);
    }
  } else if (mode >= 2) {
    batch_derivatives_of<false, true>(t, si, sj, map.data(), m, d, dist, short_range);
  } else {
    batch_derivatives_of<false, false>(t, si, sj, map.data(), m, d, dist, short_range);
  }
}

void molsct(PairBatchWorkspace& batch, const Crystal& crystal, FView<double, 2> fcm, int /*nvar*/, FView<int, 2> sites,
            FView<int, 1> map, int m, int flag_a, int flag_b, int distinct, int order, int mode, FView<double, 2> d,
            bool strain_rows) {
  if (order < 2 || mode < 2 || !ltrue(distinct)) return;
  check_count(m);
  const MoleculeCounts& counts = batch.model->molecule_counts;
  const int nmol = counts.molecules;
  const int nrot = counts.molecules - counts.free_ions;
  const int strain0 = 6 * nmol - 3 * counts.free_ions;  // strain k is row strain0 + k
  const SiteMap& sitmap = batch_site_map(batch);
  const AtomRecords<kMaxAtoms>& atom_records = batch.model->atom_records;
  const bool centred = sitmap.centred;
  const double* g = col(batch.gwork, 2);
  const double* h = col(batch.gwork, 3);
  auto add = [&](int row, int k, double v) {
    fcm(row, strain0 + k) += v;
    if (strain_rows) fcm(strain0 + k, row) += v;
  };
  for (int k = 1; k <= m; ++k) {
    const int q = map(k);
    const int ai = sites(q, 1);
    const int aj = sites(q, 2);
    if (ai == aj) continue;
    const bool end_a = ltrue(flag_a) && sitmap.slot(ai) > 0;
    const bool end_b = ltrue(flag_b) && sitmap.slot(aj) > 0;
    if (!end_a && !end_b) continue;
    const int mi = atom_records(ai).molecule;
    const int mj = atom_records(aj).molecule;
    // Sites at their molecules' centres (free ions) have no offsets to look up.
    double ri[3] = {0.0, 0.0, 0.0}, rj[3] = {0.0, 0.0, 0.0};
    if (!centred) {
      offset_of(crystal, sitmap, ai, ri);
      offset_of(crystal, sitmap, aj, rj);
    }
    const double dv[3] = {d(k, 1), d(k, 2), d(k, 3)};
    const double rc[3] = {dv[0] - ri[0] + rj[0], dv[1] - ri[1] + rj[1], dv[2] - ri[2] + rj[2]};
    double u[6][3];
    strain_vectors(rc, u);
    const double gg = g[k - 1];
    const double hh = h[k - 1];
    for (int e = 0; e < 6; ++e) {
      // v = K·E_e·R: how the pair force changes as the strain moves the centres apart.
      const double du = dv[0] * u[e][0] + dv[1] * u[e][1] + dv[2] * u[e][2];
      const double v[3] = {gg * u[e][0] + hh * dv[0] * du, gg * u[e][1] + hh * dv[1] * du,
                           gg * u[e][2] + hh * dv[2] * du};
      if (end_a) {
        for (int a = 0; a < 3; ++a) add(3 * (mi - 1) + a + 1, e + 1, v[a]);
        if (mi <= nrot) {
          const double t[3] = {ri[1] * v[2] - ri[2] * v[1], ri[2] * v[0] - ri[0] * v[2],
                               ri[0] * v[1] - ri[1] * v[0]};
          for (int a = 0; a < 3; ++a) add(3 * nmol + 3 * (mi - 1) + a + 1, e + 1, t[a]);
        }
      }
      if (end_b) {
        for (int a = 0; a < 3; ++a) add(3 * (mj - 1) + a + 1, e + 1, -v[a]);
        if (mj <= nrot) {
          const double t[3] = {rj[1] * v[2] - rj[2] * v[1], rj[2] * v[0] - rj[0] * v[2],
                               rj[0] * v[1] - rj[1] * v[0]};
          for (int a = 0; a < 3; ++a) add(3 * nmol + 3 * (mj - 1) + a + 1, e + 1, -t[a]);
        }
      }
    }
  }
}

}  // namespace kalmort
