// minimiser/lattice_sums/reciprocal_sum.cpp — the reciprocal-space Ewald sum of charges and
// dipoles: vectors, weights and phases of one evaluation, and the accumulator that turns them
// into energies and exact first and second derivatives.
//
// Conventions. Per vector G (one of every pair ±G, weight F, F2 = 2 dF/d|G|², F3 = 4 d²F/d|G|⁴)
// and site i with charge q_i, lab-frame dipole μ_i, phase Φ_i = G·r_i, p_i = G·μ_i:
//   e_i = e^{iΦ_i}, z_i = (q_i + i p_i) e_i, S = Σ_i z_i, E = ½ Σ_G F |S|².
// The molecular variables move the sites as the stage does: r_i = E_s·C_m + t_m + R(θ_m)·ρ_i and
// μ_i = R(θ_m)·μ_i⁰, with E_s = 1 + ε the strain (ε_xx = e1, ..., ε_yz = e4/2, ...), C_m the
// centre, ρ_i the site's offset from it and R(θ) the exponential of the rotation vector θ. The
// reciprocal vectors follow the cell, G' = E_s⁻¹ G, V' = det E_s V. So under strain
//   Φ_i = G·C_m + G·E_s⁻¹(t_m + R ρ_i),   p_i = G·E_s⁻¹ μ_i,   F = F(|E_s⁻¹G|², det E_s V),
// and with the strain operators y_k = ε_k G (ε_k = ∂ε/∂e_k) and a_k(v) = y_k·v:
//   ∂Φ_i/∂e_k = -a_k(ρ_i), ∂p_i/∂e_k = -a_k(μ_i), ∂|G|²/∂e_k = -2 g_k (g_k = G·ε_k G),
//   ∂V/∂e_k = c_k V (c_k = 1 for k <= 3), and the second-order changes
//   ∂²Φ_i/∂e_k∂e_l = G·(ε_kε_l + ε_lε_k) ρ_i (and the same for p_i with μ_i).
//
// Derivation of the second-derivative blocks written here (d² of E = ½ Σ F A, A = |S|²):
//  * strain–strain: d²E/de_k de_l = ½Σ[F_kl A + F_k A_l + F_l A_k + F A_kl]. With
//    F_k = -F2 g_k - F c_k and F_kl = F3 g_k g_l + 1.5 F2 G·(ε_kε_l+ε_lε_k)G + F2 (g_k c_l + g_l c_k)
//    + F (c_k c_l + tr ε_kε_l), and with d_k = ½Σ F2 g_k A, D_k = -½Σ F A_k, R = E, it is
//      H_kl + c_k D_l + c_l D_k + B_kl   (written into the strain block of FCS here)
//      + T_kl                            (formed by the strain completion from d_k and R),
//    H_kl = ½Σ[F3 g_k g_l A - F2 (g_k A_l + g_l A_k) + F A⁽¹⁾_kl], A⁽¹⁾ with the first-order
//    phase changes only; B_kl = ½Σ F Σ_i ∂A/∂(Φ_i, p_i)·G(ε_kε_l+ε_lε_k)(ρ_i, μ_i), which is
//    α D_m whenever ε_kε_l + ε_lε_k = α ε_m (2 D_k on the normal diagonal, D_5 for (1,5), ½D_6
//    for (4,5), ½(D_2 + D_3) for (4,4), ...). For ions at the molecule centres D_k = B_kl = 0.
//  * translation or rotation x with strain k: d²E/dx de_k = Σ_G[F_k Re(S*∂_xS) + F Re(∂_xS
//    ∂_kS*) + F Re(S* ∂²_xkS)], with ∂_kS = -i Σ_i (a_k(ρ_i) z_i + a_k(μ_i) e_i) and
//      ∂²_{t_a,k} z_i = G_a (a_k(ρ_i) z_i + a_k(μ_i) e_i) - i (ε_k G)_a z_i,
//      ∂²_{θ_a,k} z_i = z_i α κ + e_i (α λ + β κ) - i z_i a_k(e_a×ρ_i) - i e_i a_k(e_a×μ_i),
//    α = (ρ_i×G)_a, β = (μ_i×G)_a, κ = a_k(ρ_i), λ = a_k(μ_i); the terms with -i sum to
//    -(ε_k f)_a and -(ρ×ε_k f + μ×ε_k g)_a with the site forces f_i = ∂E/∂r_i and dipole
//    gradients g_i = ∂E/∂μ_i.
//  * rotations acting on dipoles: with the site blocks K^{rμ}_ij = Σ F G Gᵀ [Re(z_i e_j*) -
//    δ_ij Re(S* e_i)] and K^{μμ}_ij = Σ F G Gᵀ Re(e_i e_j*), the chain rule through δr = e_a×ρ,
//    δμ = e_a×μ, plus the second-order turn of the dipoles g_i·½(e_a×(e_b×μ_i) + e_b×(e_a×μ_i)).
//    The purely positional parts (K^{rr} and the second-order turn of the offsets) are formed
//    by the assembly from the site blocks of rcal3 and the site forces.
// Per molecule these are sums over its sites, so they are gathered per vector into molecular
// structure sums (Z_m = Σ z_i, Σ z_i ρ_i, Σ e_i μ_i, ...) rather than over pairs of sites.
#include "lattice_sums/reciprocal_sum.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include <omp.h>

#include "crystal/basis_blocks.hpp"
#include "crystal/capacities.hpp"
#include "crystal/lattice_block.hpp"
#include "crystal/molecule_blocks.hpp"
#include "crystal/multipole_blocks.hpp"
#include "fortio/format.hpp"
#include "fortio/stop.hpp"
#include "huge_pages.hpp"
#include "lapack.hpp"
#include "unfilled_allocator.hpp"
#include "evaluation/energy_terms.hpp"
#include "evaluation/evaluation_record.hpp"
#include "lattice_sums/ewald_setup.hpp"
#include "lattice_sums/phases.hpp"
#include "lattice_sums/reciprocal_vectors.hpp"
#include "lattice_sums/site_dipoles.hpp"
#include "evaluation/sum_constants.hpp"
#include "math_constants.hpp"
#include "logical.hpp"
#include "potentials/potential_blocks.hpp"
#include "run_settings/cutoffs.hpp"
#include "run_settings/run_control.hpp"
#include "run_settings/stage_settings.hpp"
#include "thread_work.hpp"

namespace kalmort {
namespace {

using shared::ltrue;

constexpr int kAllocSite = 12;  // allocation report site of the reciprocal sum

// The work tables of the reciprocal sum (the vectors of the index box, their layers and rows,
// the kept vectors with their weights and products, and the phase tables PHG and PHHK) are kept
// from one evaluation to the next and only grown: every entry the sum reads is written afresh
// at each evaluation, so neither allocating nor clearing them again is needed (allocating and
// clearing some ten megabytes per evaluation costs as much as computing them).
// The phase tables are written in full before they are read, so growing one leaves its new
// entries unwritten rather than zero-filling megabytes that are overwritten at once. The test
// build fills them with NaN instead, so that an entry read before it is written shows in every
// result that depends on it.
template <typename T>
using Table = std::vector<T, shared::UnfilledAllocator<T, shared::HugePageAllocator, true>>;
struct ReciprocalTables {
  std::vector<double> gvec, w1, w2, gsq, gsqk;
  Table<double> phz;
  std::vector<int> ihkl, ilay, ipos, irow;
  std::vector<double> gcmp, fg, ggp, rwrk;
  Table<double> phg, phhk;
  std::vector<int> ihklc;
  std::vector<double> gcmp_group, fg_group, ggp_group;  // the vectors of one group of layers
  std::vector<int> ihklc_group;
};

// The phase table of every kept vector (two columns per vector and basis atom) above this size
// is built a group of layers at a time. With second derivatives the site-pair blocks take each
// group's vectors in matrix products that pass over every pair of sites, so the groups are
// larger there: a few hundred vectors of a crystal of thousands of sites. A size the request
// sets (phase_table_bytes, 0 for these defaults) holds for both.
constexpr long kPhaseTableBytes = 1L << 18;
constexpr long kSecondOrderPhaseTableBytes = 1L << 22;

// The vectors' and phases' tables of WORKSPACE (made on first use).
ReciprocalTables& tables_of(ReciprocalWorkspace& workspace);

// Groups of consecutive layers (their last layers in GROUP_END) whose phase tables each stay
// within LIMIT bytes where a layer allows it; one group when the whole table does. WIDEST: the
// vectors of the largest group.
void phase_groups(FView<int, 2> ilay, int nrows, int nr3, int rows, long limit, std::vector<int>& group_end,
                  int& widest) {
  group_end.clear();
  const long per_vector = 2L * rows * static_cast<long>(sizeof(double));
  long total = 0;
  for (int l = 1; l <= nr3; ++l) total += ilay(nrows, l);
  widest = static_cast<int>(total);
  if (total * per_vector <= limit) {
    group_end.push_back(nr3);
    return;
  }
  widest = 0;
  int count = 0;
  for (int l = 1; l <= nr3; ++l) {
    const int in_layer = ilay(nrows, l);
    if (count > 0 && (count + in_layer) * per_vector > limit) {
      group_end.push_back(l - 1);
      widest = std::max(widest, count);
      count = 0;
    }
    count += in_layer;
  }
  group_end.push_back(nr3);
  widest = std::max(widest, count);
}

// A view of EXTENTS on table V, grown when it is too small; the status goes to allocation word
// WORD. The phase tables of a large crystal take megabytes: they lie in 2 MB pages.
template <typename T, typename A, typename... E>
FView<T, sizeof...(E)> kept(AllocationStatus& ialloc, std::vector<T, A>& v, int word, E... extents) {
  long n = 1;
  for (long e : {static_cast<long>(extents)...}) n *= e;
  try {
    if (static_cast<long>(v.size()) < n) {
      std::vector<T, A>().swap(v);
      v.resize(static_cast<std::size_t>(n));
    }
    ialloc(word) = 0;
  } catch (const std::bad_alloc&) {
    ialloc(word) = 1;
  }
  return FView<T, sizeof...(E)>(v.data(), {static_cast<long>(extents)...});
}

// The strain operators of one vector: y_k = ε_k G for the unit strains e1..e6.
struct StrainOps {
  double y[6][3];
  explicit StrainOps(double gx, double gy, double gz) {
    for (auto& v : y) v[0] = v[1] = v[2] = 0.0;
    y[0][0] = gx;
    y[1][1] = gy;
    y[2][2] = gz;
    y[3][1] = 0.5 * gz;
    y[3][2] = 0.5 * gy;
    y[4][0] = 0.5 * gz;
    y[4][2] = 0.5 * gx;
    y[5][0] = 0.5 * gy;
    y[5][1] = 0.5 * gx;
  }
  double a(int k, const double v[3]) const { return y[k][0] * v[0] + y[k][1] * v[1] + y[k][2] * v[2]; }
};

// ε_k v for the unit strain k (0-based).
inline void strain_times(int k, const double v[3], double out[3]) {
  out[0] = out[1] = out[2] = 0.0;
  switch (k) {
    case 0: out[0] = v[0]; break;
    case 1: out[1] = v[1]; break;
    case 2: out[2] = v[2]; break;
    case 3: out[1] = 0.5 * v[2]; out[2] = 0.5 * v[1]; break;
    case 4: out[0] = 0.5 * v[2]; out[2] = 0.5 * v[0]; break;
    default: out[0] = 0.5 * v[1]; out[1] = 0.5 * v[0]; break;
  }
}

inline void cross(const double a[3], const double b[3], double out[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

// Site data of the accumulator by packed row (0-based index r = row - 1).
struct Rows {
  int n = 0;       // rows (basis atoms)
  std::vector<double> q, dp1, dp2, dp3;  // charge, B_k·μ
  std::vector<double> mu[3], rho[3];     // lab dipole, offset from the molecule centre
  std::vector<int> atom, slot, mol;
  bool dipoles = false;  // some site carries a dipole
  bool offsets = false;  // some site sits away from its molecule centre
};

// Partner structure sums of a group of rows: Σ q cos, Σ q sin, Σ p cos, Σ p sin.
struct Partner {
  double cq, sq, cm, sm;
};

// Per-row accumulators over the vectors.
struct SiteSums {
  std::vector<double> e1, e2, e3;  // engy blocks 1..3
  std::vector<double> f[3];        // ∂E/∂r
  std::vector<double> g[3];        // ∂E/∂μ
  // Zero for N rows (the storage of earlier evaluations is reused).
  void reset(int n) {
    const std::size_t rows = static_cast<std::size_t>(n);
    e1.assign(rows, 0.0);
    e2.assign(rows, 0.0);
    e3.assign(rows, 0.0);
    for (int c = 0; c < 3; ++c) {
      f[c].assign(rows, 0.0);
      g[c].assign(rows, 0.0);
    }
  }
};

// Energies, forces and dipole gradients of rows r0..r1-1 for one vector: with the partner sum
// P = (Cq - Sm) + i (Sq + Cm), a = Re(P* e_i), b = Im(P* e_i), the site's share of the energy is
// F Re(P* z_i) = F (q a - p b), its force -F (q b + p a) G and its dipole gradient -F b G.
template <bool kDipoles>
void site_pass(const Rows& rw, int r0, int r1, const double* pc, const double* ps, double h, double k,
               double l, double f, const double gv[3], const Partner& p, SiteSums& acc) {
  const double pr = p.cq - p.sm;
  const double pi = p.sq + p.cm;
  const double* q = rw.q.data();
  double* e1 = acc.e1.data();
  double* fx = acc.f[0].data();
  double* fy = acc.f[1].data();
  double* fz = acc.f[2].data();
  if constexpr (!kDipoles) {
    // Charges only: energy F q (c Cq + s Sq), force -F q (s Cq - c Sq) G. The vector and the
    // sums in registers, the rows through pointers that alias nothing, so that the loop runs two
    // rows at a time.
    const double g0 = gv[0], g1 = gv[1], g2 = gv[2];
    const double* __restrict qr = q;
    const double* __restrict cr = pc;
    const double* __restrict sr = ps;
    double* __restrict er = e1;
    double* __restrict xr = fx;
    double* __restrict yr = fy;
    double* __restrict zr = fz;
    for (int r = r0; r < r1; ++r) {
      const double c = cr[r], s = sr[r];
      const double a = c * pr + s * pi;
      const double b = s * pr - c * pi;
      const double fq = f * qr[r];
      er[r] += fq * a;
      const double w = -fq * b;
      xr[r] += w * g0;
      yr[r] += w * g1;
      zr[r] += w * g2;
    }
  } else {
    double* e2 = acc.e2.data();
    double* e3 = acc.e3.data();
    double* gx = acc.g[0].data();
    double* gy = acc.g[1].data();
    double* gz = acc.g[2].data();
    for (int r = r0; r < r1; ++r) {
      const double c = pc[r], s = ps[r];
      const double pp = h * rw.dp1[r] + k * rw.dp2[r] + l * rw.dp3[r];
      const double a = c * pr + s * pi;
      const double b = s * pr - c * pi;
      e1[r] += f * q[r] * (c * p.cq + s * p.sq);
      e2[r] += f * (pp * (p.sq * c - p.cq * s) - q[r] * (p.sm * c - p.cm * s));
      e3[r] += f * pp * (c * p.cm + s * p.sm);
      const double w = -f * (q[r] * b + pp * a);
      const double v = -f * b;
      fx[r] += w * gv[0];
      fy[r] += w * gv[1];
      fz[r] += w * gv[2];
      gx[r] += v * gv[0];
      gy[r] += v * gv[1];
      gz[r] += v * gv[2];
    }
  }
}

// Molecular structure sums of one vector (per molecule, free molecules only).
constexpr int kMolSums = 35;
enum MolSum {
  kZ = 0,      // Σ z_i (re, im)
  kZrho = 2,   // Σ z_i ρ_i (re x y z, im x y z)
  kEmu = 8,    // Σ e_i μ_i (re x y z, im x y z)
  kMmu = 14,   // Σ a_i μ_i
  kTm = 17,    // Σ a_i ρ_i μ_iᵀ (3 × 3 by rows)
  kWrho = 26,  // Σ w_i ρ_i
  kRrr = 29,   // Σ w_i ρ_i ρ_iᵀ (xx yy zz yz zx xy)
};

// v × G for a complex 3-vector stored (re x y z, im x y z).
inline void cross_g(const double* v, const double gv[3], double re[3], double im[3]) {
  cross(v, gv, re);
  cross(v + 3, gv, im);
}

// [G]× M [G]×ᵀ, [G]× v = G × v: the bilinear form (ρ×G)(μ×G)ᵀ summed as M = Σ ρ μᵀ.
inline void sandwich(const double gv[3], const double m[3][3], double out[3][3]) {
  const double gx[3][3] = {{0, -gv[2], gv[1]}, {gv[2], 0, -gv[0]}, {-gv[1], gv[0], 0}};
  double t[3][3];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) t[i][j] = gx[i][0] * m[0][j] + gx[i][1] * m[1][j] + gx[i][2] * m[2][j];
  }
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) out[i][j] = t[i][0] * gx[j][0] + t[i][1] * gx[j][1] + t[i][2] * gx[j][2];
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void rxcal(FView<double, 2> fg, FView<double, 1> gsqk, int order, int mode, int ng, int level,
           double quarter_inv_eta2, double pi_over_v_eta2) {
  for (int c = 1; c <= level; ++c) {
    for (int g = 1; g <= ng; ++g) fg(g, c) = 0.0;
  }
  const double w1 = quarter_inv_eta2;
  const double c2 = 2.0 * pi_over_v_eta2;
  const int columns = (order == 0 || mode == 1) ? 1 : (order == 1 ? 2 : 3);
  // The Ewald weight of every kept vector and its derivatives by |G|².
  for (int g = 1; g <= ng; ++g) {
    const double x = gsqk(g) * w1;
    const double f = c2 * std::exp(-x) / x;
    fg(g, 1) = f;
    if (columns >= 2 && level >= 2) {
      const double f2 = -2.0 * w1 * (1.0 + 1.0 / x) * f;
      fg(g, 2) = f2;
      if (columns >= 3 && level >= 3) fg(g, 3) = 4.0 * w1 * (w1 * f - f2 / x);
    }
  }
}

void wcal(FView<double, 2> gcmp, FView<double, 2> ggp, int ng) {
  for (int g = 1; g <= ng; ++g) {
    const double x = gcmp(g, 1), y = gcmp(g, 2), z = gcmp(g, 3);
    ggp(g, 1) = x * x;
    ggp(g, 2) = y * y;
    ggp(g, 3) = z * z;
    ggp(g, 4) = y * z;
    ggp(g, 5) = z * x;
    ggp(g, 6) = x * y;
  }
}

void neutralising_background(const EnergyRequest& request, double& erecip) {
  const RunModel& model = model_of(request);
  const SpeciesComponents& sets = request.moments.components(model.species_multipoles);
  auto charge = [&](int a) {
    const int species = std::abs(model.atom_species.species(a));
    return species >= 1 ? sets(1, species) : 0.0;
  };
  double total = 0.0;
  for (int a = 1; a <= model.basis_atoms; ++a) total += charge(a);
  if (total == 0.0) return;
  // π/(Vη²) of the cell evaluated: the background's potential at every site is −C Q (in the
  // per-site energies' units, twice those of E_b).
  const double c = ewald_volume_constant(settings_of(request), crystal_of(request).lattice);
  SiteEnergies& engy = record_of(request).engy;
  for (int a = 1; a <= model.basis_atoms; ++a) engy.energy(a, 1) -= c * charge(a) * total;
  if (request.order >= 1 && request.mode >= 2) erecip -= 0.5 * c * total * total;
}

namespace {

// The box of index triples is set by the cell: a cell edge of length a needs indices up to the
// reciprocal cut-off times a. At the first evaluation the cell is the input's; afterwards a cell
// that needs more than the sum holds has grown during the relaxation by orders of magnitude, a
// relaxation that diverges.
[[noreturn]] void too_many_reciprocal_indices(const CrystalLattice& cell, int cycle, int nr1, int nr2, int nr3,
                                               long boxed) {
  double edge[3];
  for (int k = 1; k <= 3; ++k) {
    edge[k - 1] = std::sqrt(cell.vectors(1, k) * cell.vectors(1, k) + cell.vectors(2, k) * cell.vectors(2, k) +
                            cell.vectors(3, k) * cell.vectors(3, k)) * cell.unit;
  }
  if (cycle > 0) {
    fortio::write(6, R"M(/," ERROR - the relaxation diverges: at cycle",I6," the cell has grown to edges of",1P,3E11.3,)M"
                     R"M(" Angstrom,",/,"         beyond what the reciprocal sum was set up for (",I8," x",I8," x",I8,)M"
                     R"M(" indices,",/,"         more than",I8," index triples). Look for a charge, multipole or potential",)M"
                     R"M(" far from a",/,"         physical value, or a pressure (PRES) that pulls the crystal apart;",)M"
                     R"M(" the run stops.",/)M",
                  cycle, edge[0], edge[1], edge[2], nr1, nr2, nr3, kMaxRecip);
  } else {
    fortio::write(6, R"M(/," ERROR - a cell with edges of",1P,3E11.3," Angstrom needs",I8," x",I8," x",I8,)M"
                     R"M(" reciprocal indices",/,"         (",E11.3," index triples; at most",I8," can be held):",)M"
                     R"M(" check the cell and the lattice unit (CUTO)",/)M",
                  edge[0], edge[1], edge[2], nr1, nr2, nr3, static_cast<double>(boxed), kMaxRecip);
  }
  fortio::stop(fortio::kFatal);
}

}  // namespace

void recip(FView<double, 1> drec, FView<double, 1> dsix, FView<double, 2> fcm, FView<double, 2> fcs,
           double& erecip, const EnergyRequest& request, ReciprocalWorkspace& workspace) {
  ReciprocalTables& tables = tables_of(workspace);
  const SummationRanges& ranges = record_of(request).ranges;
  const RunSettings& settings = settings_of(request);
  const int nr1 = ranges.nr1;
  const int nr2 = ranges.nr2;
  const int nr3 = ranges.nr3;
  const int nbas = model_of(request).basis_atoms;
  const int order = request.order;
  const int mode = request.mode;
  // The tables go to the evaluation's own accumulator unless the request names another.
  const RecipAccumulator accumulator = request.recip_accumulator != nullptr ? request.recip_accumulator : rcbk;

  // 1, 2. Size of the half-space box, and its limit.
  erecip = 0.0;
  const long boxed = half_space_count(nr1, nr2, nr3);
  if (boxed > kMaxRecip) too_many_reciprocal_indices(crystal_of(request).lattice, request.cycle, nr1, nr2, nr3, boxed);
  const int mrecip = static_cast<int>(boxed);
  const int nrows = nr1 + nr2 + (2 * nr1 - 2) * (nr2 - 1);
  // The phase tables hold a column per basis atom for every layer index and for every (h, k)
  // row of the box: a box of few triples can still ask for more memory than any machine has
  // when the crystal has many atoms. They are bounded before they are sized.
  const double phase_bytes = 8.0 * std::max(nbas, 1) * (2.0 * std::max(2 * nr3 - 1, 3) + nrows) + 120.0 * mrecip;
  if (phase_bytes > kMaxReciprocalBytes) {
    fortio::write(6, R"(/," ERROR - a reciprocal cut-off of",1P,E12.4," reciprocal lattice units over",I6," sites",)"
                     R"(" needs",I8," x",I8," x",I8," indices",/," and about",E11.3," bytes of tables; at most",E11.3,)"
                     R"(" bytes",/)",
                  settings.cutoffs.gcut, nbas, nr1, nr2, nr3, phase_bytes, kMaxReciprocalBytes);
    fortio::stop(fortio::kFatal);
  }

  // 3. The lists of the box. A range of 1 still leaves room for the first powers of the phases.
  AllocationStatus ialloc;  // word k: the k-th table of the step below
  const int rows_of_atoms = std::max(nbas, 1);
  const auto gvec = kept(ialloc, tables.gvec, 1, mrecip, 3);
  const auto ihkl = kept(ialloc, tables.ihkl, 2, mrecip, 3);
  const auto w1 = kept(ialloc, tables.w1, 3, std::max(nr1 - 1, 1), 3);
  const auto w2 = kept(ialloc, tables.w2, 4, std::max(nr1 - 1, 1), 3);
  const auto gsq = kept(ialloc, tables.gsq, 5, mrecip);
  const auto gsqk = kept(ialloc, tables.gsqk, 6, mrecip);
  const auto ipos = kept(ialloc, tables.ipos, 7, mrecip);
  const auto irow = kept(ialloc, tables.irow, 8, std::max(nrows - 1, 1));
  const auto ilay = kept(ialloc, tables.ilay, 9, nrows, nr3);
  const auto phz = kept(ialloc, tables.phz, 10, rows_of_atoms, std::max(2 * nr3 - 1, 3));
  check_alloc(ialloc, kAllocSite, 10);

  // 4, 5. Vectors inside the cut-off.
  const double gmax = shared::kTwoPi * settings.cutoffs.gcut;
  const double gcut2 = gmax * gmax;
  gset(crystal_of(request), ranges, gvec, ihkl, w1, w2, mrecip, nr1 - 1);
  int ng = 0;
  int nhk = 0;
  gcut(ranges, gvec, ilay, irow, gsq, gsqk, ipos, mrecip, nrows, ng, nhk, gcut2);

  // 6. Weight columns needed by the derivative order and the variable set.
  int level = 1;
  if (order >= 1 && mode >= 2) level = order == 1 ? 2 : 3;
  const bool products = order >= 2 || mode >= 2;

  // 7. The lists of the kept vectors. The phase table of a large crystal takes its vectors a
  //    group of layers at a time (below).
  const int ngs = std::max(ng, 1);
  std::vector<int> group_end;  // last layer of each group of layers
  int widest = ng;             // vectors of the largest group
  const long limit = request.phase_table_bytes > 0 ? request.phase_table_bytes
                     : order >= 2                  ? kSecondOrderPhaseTableBytes
                                                   : kPhaseTableBytes;
  phase_groups(ilay, nrows, nr3, rows_of_atoms, limit, group_end, widest);
  kept(ialloc, tables.gcmp, 1, ngs, 3);
  kept(ialloc, tables.ihklc, 2, ngs, 3);
  kept(ialloc, tables.fg, 3, ngs, level);
  kept(ialloc, tables.phg, 4, rows_of_atoms, 2 * std::max(widest, 1));
  kept(ialloc, tables.ggp, 5, products ? ngs : 1, 6);
  kept(ialloc, tables.rwrk, 6, 2, 2 * ngs);
  kept(ialloc, tables.phhk, 7, rows_of_atoms, std::max(nhk, 1));
  check_alloc(ialloc, kAllocSite, 7);

  // 8. Vectors, weights, products and phases.
  FView<double, 2> gcmp_v(tables.gcmp.data(), {ng, 3});
  FView<int, 2> ihklc_v(tables.ihklc.data(), {ng, 3});
  FView<double, 2> fg_v(tables.fg.data(), {ng, level});
  FView<double, 2> ggp_v(tables.ggp.data(), {products ? ng : 1, 6});
  FView<double, 2> phhk_v(tables.phhk.data(), {rows_of_atoms, std::max(nhk, 1)});
  gcomp(gvec, gcmp_v, ihkl, ihklc_v, ipos, mrecip, ng);
  rxcal(fg_v, gsqk, order, mode, ng, level, settings.ewald_constants.quarter_inv_eta2,
        ewald_volume_constant(settings, crystal_of(request).lattice));
  if (products) wcal(gcmp_v, ggp_v, ng);
  if (nbas >= 1) {
    rcal1(model_of(request), crystal_of(request), ranges, irow, phz, phhk_v, nhk, nrows, workspace.phasrw);
  }

  // 9. The accumulator with the tables. Its sums are sums over the vectors, so a large crystal
  //    can hand them over a group of layers at a time (the vectors of the group, their weights,
  //    products and phases), which keeps the phase table to a few megabytes; a small one hands
  //    them over in one call.
  const ReciprocalOutputs out{fcm, drec, dsix, fcs, erecip};
  if (group_end.size() <= 1) {
    FView<double, 2> phg_v(tables.phg.data(), {rows_of_atoms, 2 * ng});
    FView<double, 2> rwrk_v(tables.rwrk.data(), {2, 2 * ng});
    int ncols = 0;
    int noff = 0;
    if (nbas >= 1) rcalm1(phz, phhk_v, phg_v, ilay, irow, nrows, 1, nr3, nhk, nbas, ncols, noff);
    accumulator(ReciprocalVectors{gcmp_v, ihklc_v, fg_v, ggp_v, phg_v, rwrk_v, ng, ncols, noff}, out, request,
                workspace);
    return;
  }
  int first = 1;
  int off = 0;  // vectors before the group
  for (int last : group_end) {
    int nb = 0;
    for (int l = first; l <= last; ++l) nb += ilay(nrows, l);
    const int nbs = std::max(nb, 1);
    const auto gcmp_b = kept(ialloc, tables.gcmp_group, 1, nbs, 3);
    const auto ihklc_b = kept(ialloc, tables.ihklc_group, 2, nbs, 3);
    const auto fg_b = kept(ialloc, tables.fg_group, 3, nbs, level);
    const auto ggp_b = kept(ialloc, tables.ggp_group, 5, products ? nbs : 1, 6);
    check_alloc(ialloc, kAllocSite, 5);
    for (int g = 1; g <= nb; ++g) {
      for (int c = 1; c <= 3; ++c) {
        gcmp_b(g, c) = gcmp_v(off + g, c);
        ihklc_b(g, c) = ihklc_v(off + g, c);
      }
      for (int c = 1; c <= level; ++c) fg_b(g, c) = fg_v(off + g, c);
      if (products) {
        for (int c = 1; c <= 6; ++c) ggp_b(g, c) = ggp_v(off + g, c);
      }
    }
    FView<double, 2> phg_v(tables.phg.data(), {rows_of_atoms, 2 * nb});
    FView<double, 2> rwrk_v(tables.rwrk.data(), {2, 2 * nb});
    int ncols = 0;
    int noff = 0;
    rcalm1(phz, phhk_v, phg_v, ilay, irow, nrows, first, last, nhk, nbas, ncols, noff);
    accumulator(ReciprocalVectors{FView<double, 2>(gcmp_b.data(), {nb, 3}), FView<int, 2>(ihklc_b.data(), {nb, 3}),
                                  FView<double, 2>(fg_b.data(), {nb, level}),
                                  FView<double, 2>(ggp_b.data(), {products ? nb : 1, 6}), phg_v, rwrk_v, nb, ncols, 0},
                out, request, workspace);
    off += nb;
    first = last + 1;
  }
}

// ---------------------------------------------------------------------------------------------
// The accumulator in steps. Per evaluation: the site data by packed row (step 1), then per
// vector the structure sums with the energies, forces and dipole gradients (steps 2 to 4), the
// site sums of the second derivatives, the strain–strain terms and the molecular blocks of the
// vector; after the vectors the site forces and dipole turns, the strain first derivatives, the
// strain–strain block, the molecular blocks and the site-pair blocks (steps 4 to 8).

namespace {

// What the vectors add up over one evaluation.
struct RecipSums {
  // Zero for NBAS rows; the tables keep their storage from one evaluation to the next.
  void reset(int nbas) {
    acc.reset(nbas);
    e_total = 0.0;
    for (double& v : dk) v = 0.0;
    for (auto& row : hkl) {
      for (double& v : row) v = 0.0;
    }
    nt = nr = 0;
  }
  SiteSums acc;                       // per-row energies, forces, dipole gradients
  double e_total = 0.0;               // E' = ½ Σ F A'
  double dk[6] = {0, 0, 0, 0, 0, 0};  // ½ Σ F2 g_k A'
  double hkl[6][6] = {};              // H_kl
  // Molecular blocks gathered over the vectors: translation–rotation and rotation–rotation
  // (dipole parts), translation–strain and rotation–strain; nt = 3 nmol, nr = 3 nrot rows.
  int nt = 0, nr = 0;
  std::vector<double> blk_tr, blk_rr, blk_te, blk_re;
  std::vector<double> msum;           // the molecular structure sums of the current vector

  // Zero sums of the shape of T's (its block sizes), for NBAS rows.
  void start_like(const RecipSums& t, int nbas) {
    reset(nbas);
    nt = t.nt;
    nr = t.nr;
    blk_tr.assign(t.blk_tr.size(), 0.0);
    blk_rr.assign(t.blk_rr.size(), 0.0);
    blk_te.assign(t.blk_te.size(), 0.0);
    blk_re.assign(t.blk_re.size(), 0.0);
    msum.assign(t.msum.size(), 0.0);
  }
  // Adds the sums of S (of the same shape); the molecular sums of a vector are scratch.
  void add(const RecipSums& s) {
    auto plus = [](std::vector<double>& a, const std::vector<double>& b) {
      for (std::size_t i = 0; i < a.size(); ++i) a[i] += b[i];
    };
    plus(acc.e1, s.acc.e1);
    plus(acc.e2, s.acc.e2);
    plus(acc.e3, s.acc.e3);
    for (int c = 0; c < 3; ++c) {
      plus(acc.f[c], s.acc.f[c]);
      plus(acc.g[c], s.acc.g[c]);
    }
    e_total += s.e_total;
    for (int k = 0; k < 6; ++k) {
      dk[k] += s.dk[k];
      for (int l = 0; l < 6; ++l) hkl[k][l] += s.hkl[k][l];
    }
    plus(blk_tr, s.blk_tr);
    plus(blk_rr, s.blk_rr);
    plus(blk_te, s.blk_te);
    plus(blk_re, s.blk_re);
  }
};

// The number of runs the vectors of a group go in when they are summed on several threads:
// fixed, so that the order of the sums is the same on any number of threads.
constexpr int kVectorRuns = 16;

// One reciprocal vector as the steps see it.
struct VectorTerm {
  double gv[3];                // G
  double h, k, l;              // its indices
  double f, f2, f3;            // F, 2 dF/d|G|², 4 d²F/d|G|⁴
  const double* pc;            // cos(G·r) by packed row
  const double* ps;            // sin(G·r) by packed row
  Partner all;                 // partner sums of every row
  double sr, si;               // S = sr + i si
  double aa;                   // A = |S|²
  double gk[6];                // g_k = G·ε_k G (with strains)
};

// Step 1: the site data by packed row: charge, lab-frame dipole (the molecule's axes applied to
// (Q11c, Q11s, Q10)), B_k·μ, offset from the molecule centre; XG and the work table rcbwrk. The
// slots and molecule-list places are those of the evaluation's site map SITMAP, the multipoles
// those of the sets of MOMENTS with the dipoles induced on the atoms.
void gather_rows(const RunModel& model, const Crystal& crystal, const SiteMap& sitmap, const SpeciesMomentSets& moments, const PhaseRows& phasrw,
                 ReciprocalWork& rcbwrk, Rows& rw, int nbas) {
  const SpeciesComponents& sets = moments.components(model.species_multipoles);
  const CrystalLattice& lattice = crystal.lattice;
  for (int k = 1; k <= 3; ++k) {
    for (int c = 1; c <= 3; ++c) rcbwrk.xg(c, k) = shared::kTwoPi * lattice.reciprocal(c, k);
  }
  rw.n = nbas;
  rw.dipoles = false;
  rw.offsets = false;
  const std::size_t nb = static_cast<std::size_t>(nbas);
  rw.q.assign(nb, 0.0);
  rw.dp1.assign(nb, 0.0);
  rw.dp2.assign(nb, 0.0);
  rw.dp3.assign(nb, 0.0);
  for (int c = 0; c < 3; ++c) {
    rw.mu[c].assign(nb, 0.0);
    rw.rho[c].assign(nb, 0.0);
  }
  rw.atom.assign(nb, 0);
  rw.slot.assign(nb, 0);
  rw.mol.assign(nb, 0);
  for (int r = 1; r <= nbas; ++r) {
    const std::size_t i = static_cast<std::size_t>(r - 1);
    const int a = phasrw.atom(r);
    const int species = std::abs(model.atom_species.species(a));
    const int m = model.atom_records(a).molecule;
    rw.atom[i] = a;
    rw.slot[i] = sitmap.slot(a);
    rw.mol[i] = m;
    const double* mp = species >= 1 ? &sets(1, species) : nullptr;
    rw.q[i] = mp ? mp[0] : 0.0;
    // The charge and the dipole of the atom: its set's, and the dipole induced on it.
    double own[4] = {0.0, 0.0, 0.0, 0.0};
    if (mp) std::copy_n(mp, 4, own);
    const bool dipole_slot = mp && model.species_multipoles.level(species) >= 1;
    if (dipole_slot) moments.add_induced(a, &own[1]);
    for (int c = 1; c <= 4; ++c) rcbwrk.multipoles(c, r) = own[c - 1];
    double mu[3] = {0.0, 0.0, 0.0};
    if (dipole_slot) {
      const double loc[3] = {own[2], own[3], own[1]};  // Q11c, Q11s, Q10 as x, y, z
      site_lab_dipole(model, crystal, a, loc, mu);
    }
    for (int c = 0; c < 3; ++c) {
      rcbwrk.diprl(c + 1, r) = mu[c];
      rw.mu[c][i] = mu[c];
      if (mu[c] != 0.0) rw.dipoles = true;
    }
    for (int k = 1; k <= 3; ++k) {
      rcbwrk.dpdgcm(k, r) = rcbwrk.xg(1, k) * mu[0] + rcbwrk.xg(2, k) * mu[1] + rcbwrk.xg(3, k) * mu[2];
    }
    rw.dp1[i] = rcbwrk.dpdgcm(1, r);
    rw.dp2[i] = rcbwrk.dpdgcm(2, r);
    rw.dp3[i] = rcbwrk.dpdgcm(3, r);
    const int lp = sitmap.list_position(a);
    if (lp >= 1) {
      for (int c = 0; c < 3; ++c) {
        rw.rho[c][i] = crystal.relative_position(c + 1, lp);
        if (rw.rho[c][i] != 0.0) rw.offsets = true;
      }
    }
  }
}

// The charge site passes of a group of vectors as one matrix product. A row's energy and force
// are linear in its phases: with A = F Re P and B = F Im P of each vector (P its partner sum),
//   E_r = q_r Σ (c A + s B),   f_r = q_r Σ (c B − s A) G,
// so the four sums of every row are the phase table (rows × cos, sin of each vector) times a
// coefficient table of four columns, one product for every row (P of every site).
struct ChargeProducts {
  int vectors = 0;
  std::vector<double> all, out;  // coefficients (2 vectors × 4, by column); the product
  std::vector<double> sums;            // Σ q cos, Σ q sin of every vector of the group
  // The structure sums of the group's vectors too, one product of the transposed phase table
  // with the charges.
  void start(int ng, const Rows& rw, const double* phases, int ld) {
    vectors = ng;
    all.assign(static_cast<std::size_t>(8) * ng, 0.0);
    sums.assign(static_cast<std::size_t>(2) * ng, 0.0);
    shared::lapack::gemv_t(rw.n, 2 * ng, phases, ld, rw.q.data(), sums.data());
  }
  static void set(std::vector<double>& k, int ng, int g, double f, const Partner& p, const double gv[3]) {
    const double a = f * (p.cq - p.sm), b = f * (p.sq + p.cm);
    const std::size_t rows = 2 * static_cast<std::size_t>(ng);
    const std::size_t c = 2 * static_cast<std::size_t>(g - 1), s = c + 1;
    k[c] = a;
    k[s] = b;
    for (int x = 0; x < 3; ++x) {
      k[(x + 1) * rows + c] = b * gv[x];
      k[(x + 1) * rows + s] = -a * gv[x];
    }
  }
  void add(int g, const VectorTerm& v) {
    set(all, vectors, g, v.f, v.all, v.gv);
  }
  // The sums of rows R0 .. R1 − 1 with coefficients K, added to the row accumulators.
  void apply(const Rows& rw, int r0, int r1, const double* phases, int ld, const std::vector<double>& k,
             SiteSums& acc) {
    const int m = r1 - r0;
    if (m <= 0 || vectors <= 0) return;
    out.assign(static_cast<std::size_t>(4) * m, 0.0);
    shared::lapack::gemm(m, 4, 2 * vectors, phases + r0, ld, k.data(), 2 * vectors, out.data(), m);
    const std::size_t mm = static_cast<std::size_t>(m);
    for (int r = r0; r < r1; ++r) {
      const std::size_t i = static_cast<std::size_t>(r - r0);
      const double q = rw.q[static_cast<std::size_t>(r)];
      acc.e1[static_cast<std::size_t>(r)] += q * out[i];
      acc.f[0][static_cast<std::size_t>(r)] += q * out[mm + i];
      acc.f[1][static_cast<std::size_t>(r)] += q * out[2 * mm + i];
      acc.f[2][static_cast<std::size_t>(r)] += q * out[3 * mm + i];
    }
  }
};

// Steps 2 to 4 for one vector: the structure sums (charges in RWRK row 1, dipoles in row 2),
// the partner sums, A, and the energies, site forces and dipole gradients of every row; the
// strain sum d_k.
void vector_site_terms(const Rows& rw, VectorTerm& v, int g, FView<double, 2> rwrk, bool strain_terms,
                       FView<double, 2> ggp, RecipSums& t, ChargeProducts* products) {
  const int nbas = rw.n;
  // Structure sums of the vector: Σ q cos, Σ q sin over all sites; Σ (G·μ) cos, Σ (G·μ) sin.
  double cq = 0.0, sq = 0.0, cm = 0.0, sm = 0.0;
  if (products != nullptr && !products->sums.empty()) {
    // Formed for the whole group at once (see ChargeProducts).
    cq = products->sums[2 * static_cast<std::size_t>(g - 1)];
    sq = products->sums[2 * static_cast<std::size_t>(g - 1) + 1];
  } else {
    // Four partial sums of each (two vector lanes, two registers): the additions of one long
    // chain would wait on each other.
    using v2d = double __attribute__((vector_size(16)));
    const double* __restrict q = rw.q.data();
    const double* __restrict pc = v.pc;
    const double* __restrict ps = v.ps;
    v2d c0 = {0.0, 0.0}, c1 = c0, s0 = c0, s1 = c0;
    int r = 0;
    for (; r + 3 < nbas; r += 4) {
      v2d qa, qb, ca, cb, sa, sb;
      __builtin_memcpy(&qa, q + r, sizeof qa);
      __builtin_memcpy(&qb, q + r + 2, sizeof qb);
      __builtin_memcpy(&ca, pc + r, sizeof ca);
      __builtin_memcpy(&cb, pc + r + 2, sizeof cb);
      __builtin_memcpy(&sa, ps + r, sizeof sa);
      __builtin_memcpy(&sb, ps + r + 2, sizeof sb);
      c0 += qa * ca;
      c1 += qb * cb;
      s0 += qa * sa;
      s1 += qb * sb;
    }
    const v2d ct = c0 + c1, st = s0 + s1;
    cq = ct[0] + ct[1];
    sq = st[0] + st[1];
    for (; r < nbas; ++r) {
      cq += q[r] * pc[r];
      sq += q[r] * ps[r];
    }
  }
  if (rw.dipoles) {
    for (int r = 0; r < nbas; ++r) {
      const std::size_t i = static_cast<std::size_t>(r);
      const double p = v.h * rw.dp1[i] + v.k * rw.dp2[i] + v.l * rw.dp3[i];
      cm += p * v.pc[r];
      sm += p * v.ps[r];
    }
  }
  rwrk(1, 2 * g - 1) = cq;
  rwrk(1, 2 * g) = sq;
  rwrk(2, 2 * g - 1) = cm;
  rwrk(2, 2 * g) = sm;
  v.all = Partner{cq, sq, cm, sm};
  v.sr = v.all.cq - v.all.sm;
  v.si = v.all.sq + v.all.cm;
  v.aa = v.sr * v.sr + v.si * v.si;  // A = |S|²

  if (rw.dipoles) {
    site_pass<true>(rw, 0, nbas, v.pc, v.ps, v.h, v.k, v.l, v.f, v.gv, v.all, t.acc);
  } else if (products != nullptr) {
    products->add(g, v);
  } else {
    site_pass<false>(rw, 0, nbas, v.pc, v.ps, v.h, v.k, v.l, v.f, v.gv, v.all, t.acc);
  }
  t.e_total += 0.5 * v.f * v.aa;
  for (double& x : v.gk) x = 0.0;
  if (strain_terms) {
    for (int kk = 0; kk < 6; ++kk) v.gk[kk] = ggp(g, kk + 1);
    for (int kk = 0; kk < 6; ++kk) t.dk[kk] += 0.5 * v.f2 * v.gk[kk] * v.aa;
  }
}

// Site sums of the second derivatives for one vector.
struct SecondOrderSums {
  double urho[3] = {0, 0, 0}, umu[3] = {0, 0, 0};                  // Σ (q b + p a) ρ, Σ b μ
  double vc[6] = {0, 0, 0, 0, 0, 0};                                // Σ z ρ + e μ
  double trr[3][3] = {}, trm[3][3] = {};                           // Σ w ρρᵀ, Σ a ρμᵀ
};

// The sums over the sites of one vector that the second derivatives need, and per molecule the
// molecular structure sums of RecipSums::msum.
void second_order_site_sums(const Rows& rw, const VectorTerm& v, bool need_mol, int nmol, SecondOrderSums& o,
                            RecipSums& t) {
  if (need_mol) std::fill(t.msum.begin(), t.msum.end(), 0.0);
  if (!(rw.dipoles || rw.offsets || need_mol)) return;
  for (int r = 0; r < rw.n; ++r) {
    const std::size_t i = static_cast<std::size_t>(r);
    const Partner& pt = v.all;
    const double pr = pt.cq - pt.sm, pim = pt.sq + pt.cm;
    const double c = v.pc[r], s = v.ps[r];
    const double q = rw.q[i];
    const double pp = v.h * rw.dp1[i] + v.k * rw.dp2[i] + v.l * rw.dp3[i];
    const double a = c * pr + s * pim;
    const double b = s * pr - c * pim;
    const double w = q * a - pp * b;  // Re(P* z)
    const double u = q * b + pp * a;  // Im(P* z)
    const double zr = q * c - pp * s, zi = q * s + pp * c;
    const double rho[3] = {rw.rho[0][i], rw.rho[1][i], rw.rho[2][i]};
    const double mu[3] = {rw.mu[0][i], rw.mu[1][i], rw.mu[2][i]};
    for (int x = 0; x < 3; ++x) {
      o.urho[x] += u * rho[x];
      o.umu[x] += b * mu[x];
      const double vr = zr * rho[x] + c * mu[x];
      const double vi = zi * rho[x] + s * mu[x];
      o.vc[x] += vr;
      o.vc[x + 3] += vi;
      for (int y = 0; y < 3; ++y) {
        o.trr[x][y] += w * rho[x] * rho[y];
        o.trm[x][y] += a * rho[x] * mu[y];
      }
    }
    const int m = rw.mol[i];
    if (!need_mol || m < 1 || m > nmol) continue;
    double* ms = &t.msum[static_cast<std::size_t>(m - 1) * kMolSums];
    ms[kZ] += zr;
    ms[kZ + 1] += zi;
    for (int x = 0; x < 3; ++x) {
      ms[kZrho + x] += zr * rho[x];
      ms[kZrho + 3 + x] += zi * rho[x];
      ms[kEmu + x] += c * mu[x];
      ms[kEmu + 3 + x] += s * mu[x];
      ms[kMmu + x] += a * mu[x];
      ms[kWrho + x] += w * rho[x];
      for (int y = 0; y < 3; ++y) ms[kTm + 3 * x + y] += a * rho[x] * mu[y];
    }
    ms[kRrr] += w * rho[0] * rho[0];
    ms[kRrr + 1] += w * rho[1] * rho[1];
    ms[kRrr + 2] += w * rho[2] * rho[2];
    ms[kRrr + 3] += w * rho[1] * rho[2];
    ms[kRrr + 4] += w * rho[2] * rho[0];
    ms[kRrr + 5] += w * rho[0] * rho[1];
  }
}

// Strain–strain: H_kl of one vector, from the weights' derivatives and the first-order phase
// and dipole changes.
void strain_strain_of_vector(const VectorTerm& v, const StrainOps& ops, const SecondOrderSums& o, RecipSums& t) {
  double da[6], avr[6], avi[6];
  double urm[3] = {o.urho[0] + o.umu[0], o.urho[1] + o.umu[1], o.urho[2] + o.umu[2]};
  for (int kk = 0; kk < 6; ++kk) {
    da[kk] = 2.0 * ops.a(kk, urm);
    avr[kk] = ops.a(kk, o.vc);
    avi[kk] = ops.a(kk, o.vc + 3);
  }
  double yt[6][3], ym[6][3];  // Tρρ y_k and Tρμ y_k
  for (int kk = 0; kk < 6; ++kk) {
    for (int x = 0; x < 3; ++x) {
      yt[kk][x] = o.trr[x][0] * ops.y[kk][0] + o.trr[x][1] * ops.y[kk][1] + o.trr[x][2] * ops.y[kk][2];
      ym[kk][x] = o.trm[x][0] * ops.y[kk][0] + o.trm[x][1] * ops.y[kk][1] + o.trm[x][2] * ops.y[kk][2];
    }
  }
  for (int kk = 0; kk < 6; ++kk) {
    for (int ll = kk; ll < 6; ++ll) {
      const double yk_t_yl = ops.y[kk][0] * yt[ll][0] + ops.y[kk][1] * yt[ll][1] + ops.y[kk][2] * yt[ll][2];
      const double yk_m_yl = ops.y[kk][0] * ym[ll][0] + ops.y[kk][1] * ym[ll][1] + ops.y[kk][2] * ym[ll][2];
      const double yl_m_yk = ops.y[ll][0] * ym[kk][0] + ops.y[ll][1] * ym[kk][1] + ops.y[ll][2] * ym[kk][2];
      const double d2a = 2.0 * (avr[kk] * avr[ll] + avi[kk] * avi[ll]) - 2.0 * (yk_t_yl + yk_m_yl + yl_m_yk);
      t.hkl[kk][ll] += 0.5 * (v.f3 * v.gk[kk] * v.gk[ll] * v.aa - v.f2 * (v.gk[kk] * da[ll] + v.gk[ll] * da[kk]) + v.f * d2a);
    }
  }
}

// Translation–strain and rotation–strain blocks of one vector. For molecule m: X_m = (Σ z ρ) × G,
// Y_m = (Σ e μ) × G, so that ∂S/∂θ_m = i (X_m + Y_m), the dipole part being i Y_m, and
// ∂S/∂t_m = i G Z_m.
void molecular_strain_blocks_of_vector(const VectorTerm& v, const StrainOps& ops, const SecondOrderSums& o,
                                       int nmol, int nrot, RecipSums& t) {
  double av_r[6], av_i[6];
  for (int kk = 0; kk < 6; ++kk) {
    av_r[kk] = ops.a(kk, o.vc);
    av_i[kk] = ops.a(kk, o.vc + 3);
  }
  const int nt = t.nt, nr = t.nr;
  for (int m = 1; m <= nmol; ++m) {
    const double* ms = &t.msum[static_cast<std::size_t>(m - 1) * kMolSums];
    const double zr = ms[kZ], zi = ms[kZ + 1];
    const double im_sz = v.sr * zi - v.si * zr;  // Im(S* Z_m)
    // Translation–strain.
    for (int kk = 0; kk < 6; ++kk) {
      const double re_zav = zr * av_r[kk] + zi * av_i[kk];  // Re(Z_m a_k(Vc)*)
      const double local = ops.a(kk, ms + kWrho) + ops.a(kk, ms + kMmu);
      for (int a = 0; a < 3; ++a) {
        t.blk_te[static_cast<std::size_t>(kk) * nt + 3 * (m - 1) + a] +=
            v.f2 * v.gk[kk] * v.gv[a] * im_sz - v.f * v.gv[a] * re_zav + v.f * v.gv[a] * local;
      }
    }
    if (m > nrot) continue;
    double xr[3], xi[3], yr[3], yi[3];
    cross_g(ms + kZrho, v.gv, xr, xi);
    cross_g(ms + kEmu, v.gv, yr, yi);
    // Rotation–strain: [G]×(Σ w ρρᵀ + Σ a ρμᵀ + Σ a μρᵀ) y_k.
    const double rr[3][3] = {{ms[kRrr], ms[kRrr + 5], ms[kRrr + 4]},
                             {ms[kRrr + 5], ms[kRrr + 1], ms[kRrr + 3]},
                             {ms[kRrr + 4], ms[kRrr + 3], ms[kRrr + 2]}};
    double mm[3][3];
    for (int x = 0; x < 3; ++x) {
      for (int y = 0; y < 3; ++y) mm[x][y] = rr[x][y] + ms[kTm + 3 * x + y] + ms[kTm + 3 * y + x];
    }
    for (int kk = 0; kk < 6; ++kk) {
      double my[3], gmy[3];
      for (int x = 0; x < 3; ++x) my[x] = mm[x][0] * ops.y[kk][0] + mm[x][1] * ops.y[kk][1] + mm[x][2] * ops.y[kk][2];
      cross(v.gv, my, gmy);
      for (int a = 0; a < 3; ++a) {
        const double vr = xr[a] + yr[a], vi = xi[a] + yi[a];
        const double im_sv = v.sr * vi - v.si * vr;
        const double re_vav = vr * av_r[kk] + vi * av_i[kk];
        t.blk_re[static_cast<std::size_t>(kk) * nr + 3 * (m - 1) + a] +=
            v.f2 * v.gk[kk] * im_sv - v.f * re_vav - v.f * gmy[a];
      }
    }
  }
}

// Rotations of the dipoles against translations and rotations, for one vector.
void dipole_turn_blocks_of_vector(const VectorTerm& v, int nmol, int nrot, RecipSums& t) {
  const int nt = t.nt, nr = t.nr;
  const double f = v.f;
  const double* gv = v.gv;
  for (int n = 1; n <= nrot; ++n) {
    const double* mn = &t.msum[static_cast<std::size_t>(n - 1) * kMolSums];
    double xr_n[3], xi_n[3], yr_n[3], yi_n[3];
    cross_g(mn + kZrho, gv, xr_n, xi_n);
    cross_g(mn + kEmu, gv, yr_n, yi_n);
    for (int m = 1; m <= nmol; ++m) {
      const double* ms = &t.msum[static_cast<std::size_t>(m - 1) * kMolSums];
      for (int b = 0; b < 3; ++b) {
        const double re_zy = ms[kZ] * yr_n[b] + ms[kZ + 1] * yi_n[b];
        for (int a = 0; a < 3; ++a) {
          t.blk_tr[static_cast<std::size_t>(3 * (n - 1) + b) * nt + 3 * (m - 1) + a] += f * gv[a] * re_zy;
        }
      }
      if (m > nrot) continue;
      double xr_m[3], xi_m[3], yr_m[3], yi_m[3];
      cross_g(ms + kZrho, gv, xr_m, xi_m);
      cross_g(ms + kEmu, gv, yr_m, yi_m);
      for (int b = 0; b < 3; ++b) {
        for (int a = 0; a < 3; ++a) {
          const double x = xr_m[a] * yr_n[b] + xi_m[a] * yi_n[b] + yr_m[a] * xr_n[b] + yi_m[a] * xi_n[b] +
                           yr_m[a] * yr_n[b] + yi_m[a] * yi_n[b];
          t.blk_rr[static_cast<std::size_t>(3 * (n - 1) + b) * nr + 3 * (m - 1) + a] += f * x;
        }
      }
    }
    // The site's own terms: -F G_a (Σ a μ × G)_b and -F ([G] T [G]ᵀ + its transpose).
    double mg[3];
    cross(mn + kMmu, gv, mg);
    for (int b = 0; b < 3; ++b) {
      for (int a = 0; a < 3; ++a) {
        t.blk_tr[static_cast<std::size_t>(3 * (n - 1) + b) * nt + 3 * (n - 1) + a] -= f * gv[a] * mg[b];
      }
    }
    double tm[3][3], y[3][3];
    for (int x = 0; x < 3; ++x) {
      for (int z = 0; z < 3; ++z) tm[x][z] = mn[kTm + 3 * x + z];
    }
    sandwich(gv, tm, y);
    for (int b = 0; b < 3; ++b) {
      for (int a = 0; a < 3; ++a) {
        t.blk_rr[static_cast<std::size_t>(3 * (n - 1) + b) * nr + 3 * (n - 1) + a] -= f * (y[a][b] + y[b][a]);
      }
    }
  }
}

// Step 4 after the vectors: per-site energies of every row into ENGY (a pair of distinct sites
// is credited to both), and with derivatives the site forces and the turn of each dipole
// (μ × ∂E/∂μ) unless the site is a free ion.
void site_energies_and_forces(const RunModel& model, const Rows& rw, const RecipSums& t, int order, int ns, FView<double, 1> drec,
                              FView<double, 1> dsix, SiteEnergies& engy) {
  for (int r = 0; r < rw.n; ++r) {
    const int a = rw.atom[static_cast<std::size_t>(r)];
    engy.energy(a, 1) += t.acc.e1[static_cast<std::size_t>(r)];
    engy.energy(a, 2) += t.acc.e2[static_cast<std::size_t>(r)];
    engy.energy(a, 3) += t.acc.e3[static_cast<std::size_t>(r)];
  }
  if (order < 1) return;
  for (int r = 0; r < rw.n; ++r) {
    const std::size_t i = static_cast<std::size_t>(r);
    const int s = rw.slot[i];
    if (s <= 0) continue;
    for (int c = 0; c < 3; ++c) drec(3 * (s - 1) + c + 1) += t.acc.f[c][i];
    if (ltrue(model.atom_flags.free_ion(rw.atom[i]))) continue;
    const double mu[3] = {rw.mu[0][i], rw.mu[1][i], rw.mu[2][i]};
    const double gg[3] = {t.acc.g[0][i], t.acc.g[1][i], t.acc.g[2][i]};
    double tq[3];
    cross(mu, gg, tq);
    for (int c = 0; c < 3; ++c) dsix(3 * ns + 3 * (s - 1) + c + 1) += tq[c];
  }
}

// Step 6: D_k = Σ_i ε_k:(f_i ρ_iᵀ + g_i μ_iᵀ), the offsets' and dipoles' part of the strain
// derivatives (opposite sign).
void offset_strain_sums(const Rows& rw, const RecipSums& t, double dd[6]) {
  for (int kk = 0; kk < 6; ++kk) dd[kk] = 0.0;
  for (int r = 0; r < rw.n; ++r) {
    const std::size_t i = static_cast<std::size_t>(r);
    const double fv[3] = {t.acc.f[0][i], t.acc.f[1][i], t.acc.f[2][i]};
    const double gvv[3] = {t.acc.g[0][i], t.acc.g[1][i], t.acc.g[2][i]};
    for (int kk = 0; kk < 6; ++kk) {
      double ef[3], eg[3];
      strain_times(kk, fv, ef);
      strain_times(kk, gvv, eg);
      dd[kk] += rw.rho[0][i] * ef[0] + rw.rho[1][i] * ef[1] + rw.rho[2][i] * ef[2] + rw.mu[0][i] * eg[0] +
                rw.mu[1][i] * eg[1] + rw.mu[2][i] * eg[2];
    }
  }
}

// Step 7: the strain–strain block of FCS, X_kl = H_kl + c_k D_l + c_l D_k + B_kl (upper
// triangle), B_kl from ε_kε_l + ε_lε_k, at the strain positions NSIND.
void strain_strain_block(const RecipSums& t, const double dd[6], const StrainPositions& nsind, FView<double, 2> fcs) {
  double x[6][6];
  for (int kk = 0; kk < 6; ++kk) {
    for (int ll = kk; ll < 6; ++ll) {
      const double ck = kk < 3 ? 1.0 : 0.0, cl = ll < 3 ? 1.0 : 0.0;
      x[kk][ll] = t.hkl[kk][ll] + ck * dd[ll] + cl * dd[kk];
    }
  }
  for (int kk = 0; kk < 3; ++kk) x[kk][kk] += 2.0 * dd[kk];
  x[0][4] += dd[4];
  x[0][5] += dd[5];
  x[1][3] += dd[3];
  x[1][5] += dd[5];
  x[2][3] += dd[3];
  x[2][4] += dd[4];
  x[3][3] += 0.5 * (dd[1] + dd[2]);
  x[4][4] += 0.5 * (dd[0] + dd[2]);
  x[5][5] += 0.5 * (dd[0] + dd[1]);
  x[3][4] += 0.5 * dd[5];
  x[3][5] += 0.5 * dd[4];
  x[4][5] += 0.5 * dd[3];
  for (int kk = 0; kk < 6; ++kk) {
    for (int ll = kk; ll < 6; ++ll) fcs(nsind.position(kk + 1), nsind.position(ll + 1)) += x[kk][ll];
  }
}

// The terms of the molecular blocks that come from the site forces and dipole gradients: per
// molecule the total force F_m and torque, the strained-force terms Σ ρ×ε_k f + μ×ε_k g of the
// rotation–strain block and the second-order turn Σ g·Q_ab(μ) of the dipoles.
void force_terms_of_molecular_blocks(const Rows& rw, bool strains, int nmol, int nrot, RecipSums& t) {
  std::vector<double> fm(static_cast<std::size_t>(nmol) * 3, 0.0), tq(static_cast<std::size_t>(nmol) * 3, 0.0);
  std::vector<double> rot_e(static_cast<std::size_t>(nmol) * 18, 0.0);  // Σ ρ×ε_k f + μ×ε_k g
  std::vector<double> q2(static_cast<std::size_t>(nmol) * 9, 0.0);     // Σ g·Q_ab(μ)
  for (int r = 0; r < rw.n; ++r) {
    const std::size_t i = static_cast<std::size_t>(r);
    const int m = rw.mol[i];
    if (m < 1 || m > nmol || rw.slot[i] <= 0) continue;
    const double fv[3] = {t.acc.f[0][i], t.acc.f[1][i], t.acc.f[2][i]};
    const double gg[3] = {t.acc.g[0][i], t.acc.g[1][i], t.acc.g[2][i]};
    const double rho[3] = {rw.rho[0][i], rw.rho[1][i], rw.rho[2][i]};
    const double mu[3] = {rw.mu[0][i], rw.mu[1][i], rw.mu[2][i]};
    double t1[3], t2[3];
    cross(rho, fv, t1);
    cross(mu, gg, t2);
    for (int c = 0; c < 3; ++c) {
      fm[static_cast<std::size_t>(m - 1) * 3 + c] += fv[c];
      tq[static_cast<std::size_t>(m - 1) * 3 + c] += t1[c] + t2[c];
    }
    for (int kk = 0; kk < 6; ++kk) {
      double ef[3], eg[3], c1[3], c2[3];
      strain_times(kk, fv, ef);
      strain_times(kk, gg, eg);
      cross(rho, ef, c1);
      cross(mu, eg, c2);
      for (int c = 0; c < 3; ++c) rot_e[static_cast<std::size_t>(m - 1) * 18 + kk * 3 + c] += c1[c] + c2[c];
    }
    const double gm = gg[0] * mu[0] + gg[1] * mu[1] + gg[2] * mu[2];
    for (int a = 0; a < 3; ++a) {
      for (int b = 0; b < 3; ++b) {
        q2[static_cast<std::size_t>(m - 1) * 9 + 3 * a + b] += 0.5 * (gg[a] * mu[b] + gg[b] * mu[a]) - (a == b ? gm : 0.0);
      }
    }
  }
  const int nt = t.nt, nr = t.nr;
  for (int m = 1; m <= nmol; ++m) {
    const std::size_t mb = static_cast<std::size_t>(m - 1);
    if (rw.dipoles && m <= nrot) {
      for (int a = 0; a < 3; ++a) {
        for (int b = 0; b < 3; ++b) t.blk_rr[(3 * mb + b) * nr + 3 * mb + a] += q2[mb * 9 + 3 * a + b];
      }
    }
    if (!strains) continue;
    for (int kk = 0; kk < 6; ++kk) {
      const double ck = kk < 3 ? 1.0 : 0.0;
      const double fvec[3] = {fm[mb * 3], fm[mb * 3 + 1], fm[mb * 3 + 2]};
      double ef[3];
      strain_times(kk, fvec, ef);
      for (int a = 0; a < 3; ++a) {
        t.blk_te[static_cast<std::size_t>(kk) * nt + 3 * mb + a] -= ef[a] + ck * fvec[a];
        if (m <= nrot) {
          t.blk_re[static_cast<std::size_t>(kk) * nr + 3 * mb + a] -= rot_e[mb * 18 + kk * 3 + a] + ck * tq[mb * 3 + a];
        }
      }
    }
  }
}

// The gathered molecular blocks into FCM.
void molecular_blocks_into_fcm(const Rows& rw, const RecipSums& t, bool strains, int nmol, int nrot,
                               FView<double, 2> fcm) {
  const int nm = 3 * nmol + 3 * nrot;  // translations of every molecule, turns of the rotating ones
  const int nt = t.nt, nr = t.nr;
  auto trow = [](int m, int a) { return 3 * (m - 1) + a + 1; };
  auto rrow = [nmol](int m, int a) { return 3 * nmol + 3 * (m - 1) + a + 1; };
  for (int m = 1; m <= nmol; ++m) {
    for (int a = 0; a < 3; ++a) {
      const int tr = trow(m, a);
      if (strains) {
        for (int kk = 0; kk < 6; ++kk) {
          const double v = t.blk_te[static_cast<std::size_t>(kk) * nt + 3 * (m - 1) + a];
          fcm(tr, nm + kk + 1) += v;
          fcm(nm + kk + 1, tr) += v;
        }
      }
      if (!rw.dipoles) continue;
      for (int n = 1; n <= nrot; ++n) {
        for (int b = 0; b < 3; ++b) {
          const double v = t.blk_tr[static_cast<std::size_t>(3 * (n - 1) + b) * nt + 3 * (m - 1) + a];
          fcm(tr, rrow(n, b)) += v;
          fcm(rrow(n, b), tr) += v;
        }
      }
    }
    if (m > nrot) continue;
    for (int a = 0; a < 3; ++a) {
      const int rr = rrow(m, a);
      if (strains) {
        for (int kk = 0; kk < 6; ++kk) {
          const double v = t.blk_re[static_cast<std::size_t>(kk) * nr + 3 * (m - 1) + a];
          fcm(rr, nm + kk + 1) += v;
          fcm(nm + kk + 1, rr) += v;
        }
      }
      if (!rw.dipoles) continue;
      for (int n = 1; n <= nrot; ++n) {
        for (int b = 0; b < 3; ++b) fcm(rr, rrow(n, b)) += t.blk_rr[static_cast<std::size_t>(3 * (n - 1) + b) * nr + 3 * (m - 1) + a];
      }
    }
  }
}

}  // namespace

struct ReciprocalScratch {
  ReciprocalTables tables;   // the vectors, weights and phase tables of recip
  Rows rows;                 // the accumulator's site data by packed row
  RecipSums sums;            // its sums over the vectors
  ChargeProducts products;   // its charge passes as matrix products
};

ReciprocalWorkspace::ReciprocalWorkspace() = default;
ReciprocalWorkspace::~ReciprocalWorkspace() = default;

ReciprocalScratch& ReciprocalWorkspace::scratch() {
  if (!scratch_) scratch_ = std::make_unique<ReciprocalScratch>();
  return *scratch_;
}

namespace {
ReciprocalTables& tables_of(ReciprocalWorkspace& workspace) { return workspace.scratch().tables; }
}  // namespace

void rcbk(const ReciprocalVectors& vectors, const ReciprocalOutputs& out, const EnergyRequest& request,
          ReciprocalWorkspace& workspace) {
  const FView<double, 2> gcmp = vectors.gcmp;
  const FView<int, 2> ihklc = vectors.ihklc;
  const FView<double, 2> fg = vectors.fg;
  const FView<double, 2> ggp = vectors.ggp;
  const FView<double, 2> phg = vectors.phg;
  const FView<double, 2> rwrk = vectors.rwrk;
  const int ng = vectors.ng;
  const int ncols = vectors.ncols;
  const int noff = vectors.noff;
  const FView<double, 2> fcm = out.fcm;
  const FView<double, 1> drec = out.drec;
  const FView<double, 1> dsix = out.dsix;
  const FView<double, 2> fcs = out.fcs;
  double& erecip = out.erecip;
  const RunModel& model = model_of(request);
  const int order = request.order;
  const bool strains = request.mode >= 2;
  const int nbas = model.basis_atoms;
  const int ns = nbas;  // sites of the layout: every basis atom
  if (nbas < 1) return;
  pack_phase_rows(model, workspace.phasrw);
  ReciprocalScratch& scratch = workspace.scratch();

  // 1. The site data by packed row.
  Rows& rw = scratch.rows;  // kept: its tables only grow
  const EvaluationRecord& record = record_of(request);
  gather_rows(model_of(request), crystal_of(request), record.site_map,
              request.moments, workspace.phasrw, workspace.rcbwrk,
              rw, nbas);

  // 2. The charge sums (RWRK row 1) and the dipole sums (row 2) of every vector are formed
  //    vector by vector in the loop below, while the vector's phases are in cache.
  for (int col = 1; col <= std::min(ncols, 2 * ng); ++col) {
    rwrk(1, col) = 0.0;
    rwrk(2, col) = 0.0;
  }

  // Which further sums the derivative order asks for.
  const int nmol = model.molecule_counts.molecules;
  const int nrot = model.molecule_counts.molecules - model.molecule_counts.free_ions;
  const bool second = order >= 2;
  const bool need_mol = second && (rw.dipoles || strains);
  const bool strain_h = second && strains;
  RecipSums& t = scratch.sums;  // kept: its tables only grow
  t.reset(nbas);
  t.nt = 3 * nmol;
  t.nr = 3 * std::max(nrot, 0);
  if (need_mol) {
    t.blk_tr.assign(static_cast<std::size_t>(t.nt) * t.nr, 0.0);
    t.blk_rr.assign(static_cast<std::size_t>(t.nr) * t.nr, 0.0);
    t.blk_te.assign(static_cast<std::size_t>(t.nt) * 6, 0.0);
    t.blk_re.assign(static_cast<std::size_t>(t.nr) * 6, 0.0);
    t.msum.assign(static_cast<std::size_t>(nmol) * kMolSums, 0.0);
  }

  // 3. The vectors. Without dipoles and below second derivatives the charge site passes of the
  //    group go into one matrix product after the vectors.
  ChargeProducts& products = scratch.products;
  const bool by_product = !rw.dipoles && !second && ng >= 1;
  if (by_product) products.start(ng, rw, phg.data(), static_cast<int>(phg.extent(1)));
  // Vector g's terms into the sums S.
  auto one_vector = [&](int g, RecipSums& s) {
    VectorTerm v;
    v.gv[0] = gcmp(g, 1);
    v.gv[1] = gcmp(g, 2);
    v.gv[2] = gcmp(g, 3);
    v.h = ihklc(g, 1);
    v.k = ihklc(g, 2);
    v.l = ihklc(g, 3);
    v.f = fg(noff + g, 1);
    v.f2 = strains && order >= 1 ? fg(noff + g, 2) : 0.0;
    v.f3 = strain_h ? fg(noff + g, 3) : 0.0;
    v.pc = phg.at(1, 2 * g - 1);
    v.ps = phg.at(1, 2 * g);
    vector_site_terms(rw, v, g, rwrk, strains && order >= 1, ggp, s, by_product ? &products : nullptr);
    if (!second) return;
    const StrainOps ops(v.gv[0], v.gv[1], v.gv[2]);
    SecondOrderSums o;
    second_order_site_sums(rw, v, need_mol, nmol, o, s);
    if (strain_h) strain_strain_of_vector(v, ops, o, s);
    if (!need_mol) return;
    molecular_strain_blocks_of_vector(v, ops, o, nmol, nrot, s);
    if (rw.dipoles) dipole_turn_blocks_of_vector(v, nmol, nrot, s);
  };
  // With second derivatives every vector costs a few passes over the sites (and with molecular
  // blocks a clear of the molecular sums). A large crystal's vectors then go in a fixed number
  // of runs of consecutive vectors, shared out over the threads, each run summed into sums of
  // its own and the runs added in their order: the totals do not depend on the thread count.
  const double vector_work = (need_mol ? 2.0 * kMolSums : 40.0) * static_cast<double>(ng) * nbas;
  if (second && ng > 1 && shared::worth_threads(vector_work)) {
    const int nruns = std::min(ng, kVectorRuns);
    std::vector<RecipSums> runs(static_cast<std::size_t>(nruns));
#pragma omp parallel for schedule(dynamic, 1)
    for (int c = 0; c < nruns; ++c) {
      RecipSums& s = runs[static_cast<std::size_t>(c)];
      s.start_like(t, nbas);
      const int g0 = 1 + static_cast<int>(static_cast<long>(ng) * c / nruns);
      const int g1 = static_cast<int>(static_cast<long>(ng) * (c + 1) / nruns);
      for (int g = g0; g <= g1; ++g) one_vector(g, s);
    }
    for (const RecipSums& s : runs) t.add(s);
  } else {
    for (int g = 1; g <= ng; ++g) one_vector(g, t);
  }

  if (by_product) {
    const int ld = static_cast<int>(phg.extent(1));
    products.apply(rw, 0, nbas, phg.data(), ld, products.all, t.acc);
  }

  // 4. Per-site energies, site forces and dipole turns.
  site_energies_and_forces(model_of(request), rw, t, order, ns, drec, dsix, record_of(request).engy);
  if (order < 1) return;

  // 6. Strain first derivatives: ERECIP = E', DREC(strain) = d_k (the weights' part, opposite
  //    sign), DSIX(strain) = D_k (the offsets' and dipoles' part, opposite sign); the assembly
  //    forms -d_k - D_k - c_k E'.
  double dd[6];
  offset_strain_sums(rw, t, dd);
  if (strains) {
    erecip += t.e_total;
    for (int kk = 0; kk < 6; ++kk) {
      drec(record.strain_positions.position(kk + 1)) += t.dk[kk];
      dsix(6 * ns + kk + 1) += dd[kk];
    }
  }
  if (!second) return;

  // 7. Strain–strain block.
  if (strains) strain_strain_block(t, dd, record.strain_positions, fcs);

  // Molecular blocks into FCM, with the terms that come from the site forces and dipole
  // gradients.
  if (need_mol) {
    force_terms_of_molecular_blocks(rw, strains, nmol, nrot, t);
    molecular_blocks_into_fcm(rw, t, strains, nmol, nrot, fcm);
  }

  // 8. Site-pair blocks.
  FView<double, 2> multipoles(workspace.rcbwrk.multipoles.data(), {4, kMaxBasis});
  FView<double, 2> dpdgcm(workspace.rcbwrk.dpdgcm.data(), {3, kMaxBasis});
  rcal3(multipoles, dpdgcm, fcs, fg, ihklc, ggp, phg, ng, nbas, noff, record.site_map, workspace);
}

// ---------------------------------------------------------------------------------------------

void rcal3(FView<double, 2> multipoles, FView<double, 2> dpdgcm, FView<double, 2> fcs,
           FView<double, 2> fg, FView<int, 2> ihklc, FView<double, 2> ggp, FView<double, 2> phg,
           int ng, int nbas, int noff, const SiteMap& sitmap, ReciprocalWorkspace& workspace) {
  const PhaseRows& phasrw = workspace.phasrw;
  if (ng < 1 || nbas < 2) return;
  // The six components of Σ_G F G Gᵀ Re(z_i z_j*) for every pair of rows are six matrix
  // products over the vectors: with Z the table of z_i(G) = (q_i + i G·μ_i) e^{iG·r_i} (a row
  // per site, Re z and Im z of each vector in the columns, as the phase table holds cos and sin)
  // and W_k the weights F g_k of the vectors (g_k = Gx², Gy², Gz², Gy·Gz, Gz·Gx, Gx·Gy),
  //   C_k = (Z W_k) Zᵀ,
  // since Re(z_i z_j*) = Re z_i Re z_j + Im z_i Im z_j. The rows go in blocks: a block of rows I
  // against the blocks J of rows after it (the pairs of one block are formed whole and the lower
  // half left unread). The blocks I are shared out over the threads:
  // every entry of FCS belongs to one pair of rows, and a row's own block to the block I that
  // holds the row, so no two threads write one entry and each sums in the same order.
  const int n2 = 2 * ng;
  const std::size_t nb = static_cast<std::size_t>(nbas);
  std::vector<double>& z = workspace.site_terms;
  z.resize(nb * static_cast<std::size_t>(n2));
#pragma omp parallel for schedule(static) if (shared::worth_threads(4.0 * static_cast<double>(nb) * n2))
  for (int g = 1; g <= ng; ++g) {
    const int h = ihklc(g, 1), k = ihklc(g, 2), l = ihklc(g, 3);
    double* zr = z.data() + static_cast<std::size_t>(2 * g - 2) * nb;
    double* zi = zr + nb;
    for (int r = 1; r <= nbas; ++r) {
      const double q = multipoles(1, r);
      const double p = h * dpdgcm(1, r) + k * dpdgcm(2, r) + l * dpdgcm(3, r);
      const double c = phg(r, 2 * g - 1), s = phg(r, 2 * g);
      zr[r - 1] = q * c - p * s;
      zi[r - 1] = q * s + p * c;
    }
  }

  constexpr int kBlockI = 64, kBlockJ = 256;
  // Upper entries (xx, yy, zz, yz, xz, xy) of a site block.
  static constexpr int ia[6] = {0, 1, 2, 1, 0, 0};
  static constexpr int ib[6] = {0, 1, 2, 2, 2, 1};
  const double* const zt = z.data();
  const int nblocks = (nbas + kBlockI - 1) / kBlockI;
  // Six products of about half the rows squared times the vectors.
  const double pair_work = 3.0 * static_cast<double>(nbas) * nbas * n2;
  // A thread takes a block of rows at a time: no more threads than blocks.
  const int teams = std::max(1, std::min(nblocks, omp_get_max_threads()));
#pragma omp parallel for schedule(dynamic, 1) num_threads(teams) if (shared::worth_threads(pair_work))
  for (int block_i = 0; block_i < nblocks; ++block_i) {
    thread_local std::vector<double> scaled, pairs;
    scaled.resize(6 * static_cast<std::size_t>(kBlockI) * static_cast<std::size_t>(n2));
    pairs.resize(6 * static_cast<std::size_t>(kBlockI) * kBlockJ);
    const int i0 = 1 + block_i * kBlockI;
    const int i1 = std::min(nbas, i0 + kBlockI - 1);
    const int mi = i1 - i0 + 1;
    const std::size_t block = static_cast<std::size_t>(mi) * static_cast<std::size_t>(n2);
    // (Z W_k)(I), one table of MI rows per component.
    for (int kk = 0; kk < 6; ++kk) {
      double* y = scaled.data() + static_cast<std::size_t>(kk) * block;
      for (int c = 0; c < n2; ++c) {
        const double w = fg(noff + c / 2 + 1, 1) * ggp(c / 2 + 1, kk + 1);
        const double* zc = zt + static_cast<std::size_t>(c) * nb + (i0 - 1);
        double* yc = y + static_cast<std::size_t>(c) * mi;
        for (int i = 0; i < mi; ++i) yc[i] = w * zc[i];
      }
    }
    // Pairs with the rows from I on.
    for (int j0 = i0; j0 <= nbas; j0 += kBlockJ) {
      const int j1 = std::min(nbas, j0 + kBlockJ - 1);
      const int mj = j1 - j0 + 1;
      const std::size_t out = static_cast<std::size_t>(mi) * static_cast<std::size_t>(mj);
      for (int kk = 0; kk < 6; ++kk) {
        shared::lapack::gemm_nt(mi, mj, n2, scaled.data() + static_cast<std::size_t>(kk) * block, mi,
                                zt + (j0 - 1), nbas, pairs.data() + static_cast<std::size_t>(kk) * out, mi);
      }
      for (int j = std::max(j0, i0 + 1); j <= j1; ++j) {
        const int sj = sitmap.slot(phasrw.atom(j));
        const double* col = pairs.data() + static_cast<std::size_t>(j - j0) * mi;
        for (int i = i0; i <= std::min(i1, j - 1); ++i) {
          const int si = sitmap.slot(phasrw.atom(i));
          const std::size_t e = static_cast<std::size_t>(i - i0);
          const int lo = std::min(si, sj), hi = std::max(si, sj);
          for (int t = 0; t < 6; ++t) fcs(3 * lo - 2 + ia[t], 3 * hi - 2 + ib[t]) += col[t * out + e];
        }
      }
    }
  }
}

}  // namespace kalmort
