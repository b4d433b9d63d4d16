// minimiser/lattice_sums/screened_kernel.cpp — the real-space half of the Ewald sum of charges
// and point dipoles: radial functions of the kept pairs and the common kernel.
//
// Radial functions. With x = ηr and t = x², f = erf(ηr)/r = c0 F0(t), c0 = 2η/√π, where
// F_n(t) = ∫₀¹ u²ⁿ e^{-t u²} du, and r⁻¹ d/dr F_n(η²r²) = -2η² F_{n+1}; so the complement radial
// functions are B_n = c0 (-2η²)ⁿ F_n and the screened ones B_n = (r⁻¹ d/dr)ⁿ(1/r) - c0 (-2η²)ⁿ F_n.
// For t at or above the table end the F_n grow upward from F0 (stable there); below it the
// highest order the evaluation needs comes from a Taylor step on the tabulated grid and the
// others by the downward recursion F_{n-1} = (2t F_n + e^{-t})/(2n - 1) (stable downward). The
// kernels know which orders they need (B0 for energies, one more per derivative order, two more
// with dipoles), so they start from that order rather than from a table order set elsewhere.
//
// Second derivatives of the pair energy E(d, μA, μB) (a = μA·d, b = μB·d, c = μA·μB):
//   ∂E/∂d   = G1 d + Ga μA + Gb μB,  Ga = qB B1 - B2 b,  Gb = -qA B1 - B2 a,  Gc = -B1,
//   ∂²E/∂d∂d = G1 I + H1 d dᵀ + K_dip,
//     K_dip = Ha (d μAᵀ + μA dᵀ) + Hb (d μBᵀ + μB dᵀ) + Hc (μA μBᵀ + μB μAᵀ),
//     Ha = qB B2 - B3 b,  Hb = -qA B2 - B3 a,  Hc = -B2;
//   ∂²E/∂d∂μA = Ga I + Ha d dᵀ + Hc (μB dᵀ + d μBᵀ),  ∂²E/∂d∂μB = Gb I + Hb d dᵀ + Hc (μA dᵀ + d μAᵀ),
//   ∂²E/∂μA∂μB = Hc d dᵀ + Gc I,  ∂²E/∂μA² = ∂²E/∂μB² = 0.
// The molecular variables move the pair as the stage does: a translation t of A's molecule
// adds δd = t (−t for B's), a turn θ of A's molecule adds δd = θ × ρ_i and δμA = θ × μA (for B:
// δd = −θ × ρ_j, δμB = θ × μB), and a strain k adds δd = ε_k R with R = d − ρ_i + ρ_j the
// separation of the two molecular centres (the centres follow the cell, offsets and dipoles
// keep their lab frame). Dipoles turn with the exponential of the rotation vector, so the
// second-order turn of μ is ½(e_a×(e_b×μ) + e_b×(e_a×μ)). With J the derivatives of (d, μA,
// μB) by the variables, every second derivative is Jᵀ ∇²E J plus ∇E·(second-order turn). What
// the kernel writes itself:
//   site blocks                    K_dip                      (the radial G1 I + H1 d dᵀ: persct)
//   translation–rotation           δd_tᵀ ∂²E/∂d∂μ δμ_θ        (positional part: assembly)
//   rotation–rotation              the terms with δμ on one or both sides, and ∇_μE·(second-order
//                                  turn of μ)                  (positional part: assembly)
//   translation–strain             δd_tᵀ K_dip ε_k R           (radial part: molsct)
//   rotation–strain                δd_θᵀ K_dip ε_k R + δμ_θᵀ ∂²E/∂μ∂d ε_k R   (radial part: molsct)
//   strain–strain                  (ε_k R)ᵀ K_dip (ε_l R)      (radial part: persct)
// A pair of a site with its own image (and the self term) counts half in every derivative
// except the torque on its dipole, which the ±T images already share between them.
#include "lattice_sums/screened_kernel.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "crystal/basis_blocks.hpp"
#include "crystal/capacities.hpp"
#include "crystal/molecule_blocks.hpp"
#include "crystal/multipole_blocks.hpp"
#include "evaluation/energy_terms.hpp"
#include "evaluation/evaluation_record.hpp"
#include "lattice_sums/ewald_setup.hpp"
#include "lattice_sums/scatter.hpp"
#include "lattice_sums/site_dipoles.hpp"
#include "evaluation/sum_constants.hpp"
#include "integer_power.hpp"
#include "math_constants.hpp"
#include "logical.hpp"
#include "potentials/pair_batch_workspace.hpp"
#include "potentials/potential_blocks.hpp"
#include "potentials/taper.hpp"
#include "run_settings/cutoffs.hpp"
#include "run_settings/stage_settings.hpp"

namespace kalmort {
namespace {

using shared::ltrue;

// vtmpc scratch columns of the kernel (nothing survives a call).
constexpr int kColX = 30;                            // x = ηr (for the taper)
constexpr int kColB = 33;                            // B_0 .. B_4 in columns 33..37
constexpr int kColR = 38;                            // r for the taper
constexpr int kColR2 = 23, kColInvR = 24;            // r² and 1/r of the list, gathered
constexpr int kColExp = 25;                          // e^{-t} of the long list

double* scratch(PairBatchWorkspace& batch, int c) { return batch.vtmpc.column.data() + static_cast<long>(c - 1) * kBatch; }
double* gcol(PairBatchWorkspace& batch, int c) { return batch.gwork.column.data() + static_cast<long>(c - 1) * kBatch; }

// Lab-frame dipole of an atom of CRYSTAL from its local dipole (site_dipoles.hpp).
void lab_dipole(const RunModel& model, const Crystal& crystal, int atom, const double loc[3], double mu[3]) {
  site_lab_dipole(model, crystal, atom, loc, mu);
}

// Highest radial order of the evaluation: B0 for energies, one more per derivative order, two
// more when dipoles take part.
int orders_needed(bool dipoles, int order) { return (dipoles ? 2 : 0) + std::min(std::max(order, 0), 2); }

// The latest list of BATCH had no dipoles.
void no_dipole_terms(PairBatchWorkspace& batch) { batch.dipole_words.dipoles = 0; }

// Whether either species of the pair carries a dipole. With induced dipoles in place every
// set with a dipole slot may carry one on its atoms.
bool pair_has_dipoles(const RunModel& model, const KernelSpeciesPair& species) {
  double mu[3];
  const bool a = species.moments.set_local_dipole(model.species_multipoles, species.species_a, mu);
  const bool b = species.moments.set_local_dipole(model.species_multipoles, species.species_b, mu);
  if (a || b) return true;
  auto slot = [&](int set) { return set >= 1 && set <= kMaxBasis && model.species_multipoles.level(set) >= 1; };
  return species.moments.induced() && (slot(species.species_a) || slot(species.species_b));
}


// Long list (e = e^{-t}): F0 = sqrt(π/4t) − ½ e^{-t} R(t), R(t) = √(π/t) e^t erfc(√t), then F1 .. F_top
// upward. R(t) = u g(u), u = 1/t, with g(u) = 1/(1 + (1/2)u/(1 + (2/2)u/(1 + (3/2)u/(1 + ...)))),
// the continued fraction of erfc; its 14th convergent P(u)/Q(u) (exact binary coefficients)
// holds g to 2e-11 for t >= 10, which leaves F0 good to 2e-16 of itself (the two-term
// rational start t ↦ (t + 2c + 1)/((t + 2c + 1.5) t + c) is off by up to 5e-12 in F0 near
// t = 10, which alone would limit a Madelung constant to ten digits). 1/t and 1/√t come from
// the pair's 1/r, so the only division is that of the two polynomials.
template <int kTop, typename T>
inline void boys_long(T inv_x, T e, T* f) {
  const T u = inv_x * inv_x;
  const T pn =
      1.0 + u * (52.0 + u * (998.25 + u * (8910.0 + u * (38213.4375 + u * (73001.25 + u * (48967.734375 + u * 5040.0))))));
  const T qn =
      1.0 + u * (52.5 + u * (1023.75 + u * (9384.375 + u * (42229.6875 + u * (88682.34375 + u * (73901.953125 + u * 15836.1328125))))));
  constexpr double kHalfSqrtPi = 0.88622692545275801365;
  f[0] = kHalfSqrtPi * inv_x - 0.5 * e * u * pn / qn;
  const T half_u = 0.5 * u;
  for (int n = 0; n < kTop; ++n) f[n + 1] = (static_cast<double>(2 * n + 1) * f[n] - e) * half_u;
}

// Short list: F_top by a fifth-order Taylor step from the nearest grid point of the table
// (dF_m/dt = -F_{m+1}, |δ| <= h/2, so the step is good to δ⁶/720 ≈ 2e-17 relative; a
// third-order step leaves 3e-11, enough to cost a Madelung constant two digits and to leave
// steps in the energy where a pair passes from one grid point to the next), e^{-t} from the
// grid point's e^{-x} and e^δ to δ⁵, the lower orders by the downward recursion (stable
// downward: it damps the error of the start).
template <int kTop, typename T>
inline void boys_from_point(T t, T d, const T* c, T* f) {
  constexpr double k6 = 1.0 / 6.0;
  T fm = c[0] + d * (c[1] + d * (0.5 * c[2] + d * k6 * (c[3] + 0.25 * d * (c[4] + 0.2 * d * c[5]))));
  const T e = c[6] * (1.0 + d * (1.0 + 0.5 * d * (1.0 + d * (1.0 / 3.0) * (1.0 + 0.25 * d * (1.0 + 0.2 * d)))));
  f[kTop] = fm;
  for (int n = kTop; n >= 1; --n) {
    fm = (2.0 * t * fm + e) * (1.0 / (2 * n - 1));
    f[n - 1] = fm;
  }
}

template <int kTop>
inline void boys_short(double t, const double* points, double h, double inv_h, double* f) {
  const int g = std::min(static_cast<int>(t * inv_h + 0.5), kBoysPoints - 1);
  const double d = g * h - t;
  boys_from_point<kTop>(t, d, points + static_cast<long>(g) * kPointStride, f);
}

// Radial functions B_0 .. B_top of the list into the scratch columns, and x = ηr when the
// taper needs it: complement B_n = c_n F_n, screened B_n = (r⁻¹ d/dr)ⁿ(1/r) − c_n F_n,
// c_n = (2η/√π)(-2η²)ⁿ. The list's r² and 1/r are gathered first; the long list takes its
// e^{-t} from vexp for the whole list, and its remaining steps run on contiguous columns in
// vector registers.
// With kCharges (pairs without dipoles, no taper) the pass writes the pair energies and radial
// coefficients qq B0, qq B1, qq B2 straight into gwork columns 1 to 3 in place of the B_n.
template <int kTop, bool kUpward, bool kScreened, bool kCharges = false>
void radial_pass(const RunSettings& settings, PairBatchWorkspace& batch, FView<double, 2> rx, FView<int, 1> list, int nlist, bool with_x, double qq = 0.0) {
  const double eta = settings.ewald_constants.eta;
  const double eta2 = eta * eta;
  const double inv_eta = 1.0 / eta;
  const double m2e = -2.0 * eta2;
  double cn[5];
  cn[0] = 2.0 * eta / std::sqrt(shared::kPi);
  for (int n = 1; n <= 4; ++n) cn[n] = cn[n - 1] * m2e;
  constexpr double coul[5] = {1.0, -1.0, 3.0, -15.0, 105.0};
  double* __restrict b0 = kCharges ? gcol(batch, 1) : scratch(batch, kColB);
  double* __restrict b1 = kCharges ? gcol(batch, 2) : scratch(batch, kColB + 1);
  double* __restrict b2 = kCharges ? gcol(batch, 3) : scratch(batch, kColB + 2);
  const double scale = kCharges ? qq : 1.0;
  double* __restrict b3 = scratch(batch, kColB + 3);
  double* __restrict b4 = scratch(batch, kColB + 4);
  double* __restrict r2s = scratch(batch, kColR2);
  double* __restrict irs = scratch(batch, kColInvR);
  double* __restrict ex = scratch(batch, kColExp);
  const double* r2c = rx.data();
  const double* irc = rx.data() + rx.extent(1);
  const int* rows = list.data();
  for (int k = 0; k < nlist; ++k) {
    const int p = rows[k] - 1;
    r2s[k] = r2c[p];
    irs[k] = irc[p];
  }
  if (with_x) {
    double* x = scratch(batch, kColX);
    for (int k = 0; k < nlist; ++k) x[k] = eta * r2s[k] * irs[k];
  }
  // Writes B_0 .. B_top of pair k from its F_n.
  auto store = [&](int k, const double* f) {
    if constexpr (kScreened) {
      const double ir = irs[k];
      const double ir2 = ir * ir;
      double pw = ir;  // 1/r, 1/r³, ...
      double bb[kTop + 1];
      for (int n = 0; n <= kTop; ++n) {
        bb[n] = coul[n] * pw - cn[n] * f[n];
        pw *= ir2;
      }
      b0[k] = scale * bb[0];
      if constexpr (kTop >= 1) b1[k] = scale * bb[1];
      if constexpr (kTop >= 2) b2[k] = scale * bb[2];
      if constexpr (kTop >= 3) b3[k] = bb[3];
      if constexpr (kTop >= 4) b4[k] = bb[4];
    } else {
      b0[k] = scale * (cn[0] * f[0]);
      if constexpr (kTop >= 1) b1[k] = scale * (cn[1] * f[1]);
      if constexpr (kTop >= 2) b2[k] = scale * (cn[2] * f[2]);
      if constexpr (kTop >= 3) b3[k] = cn[3] * f[3];
      if constexpr (kTop >= 4) b4[k] = cn[4] * f[4];
    }
  };
  if constexpr (kUpward) {
    for (int k = 0; k < nlist; ++k) ex[k] = eta2 * r2s[k];
    FView<double, 1> ev(ex, {kBatch});
    vexp(ev, -1, ev, 1, nlist);
    for (int k = 0; k < nlist; ++k) {
      double f[kTop + 1];
      boys_long<kTop>(irs[k] * inv_eta, ex[k], f);
      store(k, f);
    }
  } else {
    const double* points = boys_points(kTop);
    const double h = erfcon.step;
    const double inv_h = 1.0 / h;
    for (int k = 0; k < nlist; ++k) {
      double f[kTop + 1];
      boys_short<kTop>(eta2 * r2s[k], points, h, inv_h, f);
      store(k, f);
    }
  }
}

template <int kTop>
void radial_of_order(const RunSettings& settings, PairBatchWorkspace& batch, FView<double, 2> rx, FView<int, 1> list, int nlist, bool upward, bool screened, bool with_x) {
  if (upward) {
    if (screened) {
      radial_pass<kTop, true, true>(settings, batch, rx, list, nlist, with_x);
    } else {
      radial_pass<kTop, true, false>(settings, batch, rx, list, nlist, with_x);
    }
  } else if (screened) {
    radial_pass<kTop, false, true>(settings, batch, rx, list, nlist, with_x);
  } else {
    radial_pass<kTop, false, false>(settings, batch, rx, list, nlist, with_x);
  }
}

void radial_functions(const RunSettings& settings, PairBatchWorkspace& batch, FView<double, 2> rx, FView<int, 1> list, int nlist, int top, bool upward, bool screened,
                      bool with_x) {
  switch (top) {
    case 0: radial_of_order<0>(settings, batch, rx, list, nlist, upward, screened, with_x); break;
    case 1: radial_of_order<1>(settings, batch, rx, list, nlist, upward, screened, with_x); break;
    case 2: radial_of_order<2>(settings, batch, rx, list, nlist, upward, screened, with_x); break;
    case 3: radial_of_order<3>(settings, batch, rx, list, nlist, upward, screened, with_x); break;
    default: radial_of_order<4>(settings, batch, rx, list, nlist, upward, screened, with_x); break;
  }
}

// Charges alone (no taper): qq B0, qq B1, qq B2 of the list into gwork columns 1 to 3.
template <int kTop>
void charges_in_order(const RunSettings& settings, PairBatchWorkspace& batch, FView<double, 2> rx, FView<int, 1> list, int nlist, bool upward, bool screened, double qq) {
  if (upward) {
    if (screened) {
      radial_pass<kTop, true, true, true>(settings, batch, rx, list, nlist, false, qq);
    } else {
      radial_pass<kTop, true, false, true>(settings, batch, rx, list, nlist, false, qq);
    }
  } else if (screened) {
    radial_pass<kTop, false, true, true>(settings, batch, rx, list, nlist, false, qq);
  } else {
    radial_pass<kTop, false, false, true>(settings, batch, rx, list, nlist, false, qq);
  }
}

void charges_of_order(const RunSettings& settings, PairBatchWorkspace& batch, FView<double, 2> rx, FView<int, 1> list, int nlist, int top, bool upward, bool screened,
                      double qq) {
  switch (top) {
    case 0: charges_in_order<0>(settings, batch, rx, list, nlist, upward, screened, qq); break;
    case 1: charges_in_order<1>(settings, batch, rx, list, nlist, upward, screened, qq); break;
    default: charges_in_order<2>(settings, batch, rx, list, nlist, upward, screened, qq); break;
  }
}

// The dipole words of a list without dipoles: zero (each batch has its own).
void clear_dipole_words(PairBatchWorkspace& batch, int nlist) {
  double* words = batch.dipole_words.work.data();
  for (int k = 0; k < nlist; ++k) {
    words[8 * k] = 0.0;
    words[8 * k + 1] = 0.0;
  }
}

// The dipole terms of a list without dipoles: zero.
void clear_dipole_terms(PairBatchWorkspace& batch, int nlist) {
  std::fill(gcol(batch, 19), gcol(batch, 19) + nlist, 0.0);
  std::fill(gcol(batch, 20), gcol(batch, 20) + nlist, 0.0);
  clear_dipole_words(batch, nlist);
}

// The taper of the screened functions, when it is on: B̃_n = Σ_k C(n,k) D^k S · B_{n-k} with
// D = r⁻¹ d/dr, the exact radial derivatives of S·f (S is cubic between the window ends, so
// D^k S needs the first three derivatives of S and the fourth is zero).
void taper_radial(const RunSettings& settings, PairBatchWorkspace& batch, int nlist, int top) {
  const double eta = settings.ewald_constants.eta;
  const double r1 = settings.cutoffs.ewald_taper_start;
  const double r2 = settings.cutoffs.ewald_taper_end;
  const double* x = scratch(batch, kColX);
  double* b[5];
  for (int n = 0; n <= 4; ++n) b[n] = scratch(batch, kColB + n);
  double* rr = scratch(batch, kColR);
  for (int k = 0; k < nlist; ++k) rr[k] = x[k] / eta;
  FView<double, 1> rv(rr, {kBatch});
  FView<double, 1> s(scratch(batch, 20), {kBatch});
  FView<double, 1> s1(scratch(batch, 21), {kBatch});
  FView<double, 1> s2(scratch(batch, 22), {kBatch});
  spline_cutoff(rv, r1, r2, s, s1, s2, 3, nlist, kBatch);
  const double kappa = 1.0 / (r1 - r2);
  const double s3_in = -12.0 * kappa * kappa * kappa;  // third derivative of 3t² − 2t³
  for (int k = 0; k < nlist; ++k) {
    const double r = rr[k];
    const double sv = s(k + 1), sp = s1(k + 1), spp = s2(k + 1);
    const double sppp = (r > r1 && r < r2) ? s3_in : 0.0;
    const double ir = 1.0 / r;
    const double d1 = sp * ir;
    const double d2 = (spp - sp * ir) * ir * ir;
    const double d3 = (sppp - 3.0 * spp * ir + 3.0 * sp * ir * ir) * ir * ir * ir;
    const double d4 = (-6.0 * sppp * ir + 15.0 * spp * ir * ir - 15.0 * sp * ir * ir * ir) * ir * ir * ir * ir;
    const double bb[5] = {b[0][k], top >= 1 ? b[1][k] : 0.0, top >= 2 ? b[2][k] : 0.0, top >= 3 ? b[3][k] : 0.0,
                          top >= 4 ? b[4][k] : 0.0};
    b[0][k] = sv * bb[0];
    if (top >= 1) b[1][k] = sv * bb[1] + d1 * bb[0];
    if (top >= 2) b[2][k] = sv * bb[2] + 2.0 * d1 * bb[1] + d2 * bb[0];
    if (top >= 3) b[3][k] = sv * bb[3] + 3.0 * d1 * bb[2] + 3.0 * d2 * bb[1] + d3 * bb[0];
    if (top >= 4) b[4][k] = sv * bb[4] + 4.0 * d1 * bb[3] + 6.0 * d2 * bb[2] + 4.0 * d3 * bb[1] + d4 * bb[0];
  }
}

inline double dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline void cross(const double a[3], const double b[3], double out[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

// ε_k v for the unit strain k (0-based: xx, yy, zz, yz, zx, xy with halved shears).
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

// A symmetric 3 × 3 matrix u vᵀ + v uᵀ scaled by s, added into m.
inline void add_sym(double m[3][3], double s, const double u[3], const double v[3]) {
  for (int a = 0; a < 3; ++a) {
    for (int b = 0; b < 3; ++b) m[a][b] += s * (u[a] * v[b] + v[a] * u[b]);
  }
}
inline void mat_vec(const double m[3][3], const double v[3], double out[3]) {
  for (int a = 0; a < 3; ++a) out[a] = m[a][0] * v[0] + m[a][1] * v[1] + m[a][2] * v[2];
}

void setup_and_run(PairBatchWorkspace& batch, const ScreenedList& pairs, const ScreenedOutputs& out,
                   const EnergyRequest& request, bool upward, bool screened) {
  const int nlist = pairs.nlist;
  if (nlist < 1) return;
  const RunSettings& settings = settings_of(request);
  const bool dipoles = pair_has_dipoles(model_of(request), batch.kernel_species);
  const int top = orders_needed(dipoles, request.order);
  const bool taper = screened && ltrue(settings.cutoffs.taper);
  if (!dipoles && !taper) {
    // Charges alone: the energies and coefficients come straight from the radial pass.
    no_dipole_terms(batch);
    charges_of_order(settings, batch, pairs.rx, pairs.list, nlist, top, upward, screened, pairs.qq);
    clear_dipole_terms(batch, nlist);
    return;
  }
  radial_functions(settings, batch, pairs.rx, pairs.list, nlist, top, upward, screened, taper);
  if (taper) taper_radial(settings, batch, nlist, top);
  erfall(batch, pairs, out, request, screened);
}

// Charges only: the pair energy qq B0 and its radial coefficients qq B1, qq B2 (as far as the
// evaluation needs them); no dipole words.
void charge_pairs(PairBatchWorkspace& batch, double qq, int nlist, int top) {
  const double* b0 = scratch(batch, kColB);
  const double* b1 = scratch(batch, kColB + 1);
  const double* b2 = scratch(batch, kColB + 2);
  double* e = gcol(batch, 1);
  double* g1 = gcol(batch, 2);
  double* h1 = gcol(batch, 3);
  double* ga_col = gcol(batch, 19);
  double* gb_col = gcol(batch, 20);
  for (int k = 0; k < nlist; ++k) {
    e[k] = qq * b0[k];
    ga_col[k] = 0.0;
    gb_col[k] = 0.0;
  }
  if (top >= 1) {
    for (int k = 0; k < nlist; ++k) g1[k] = qq * b1[k];
  }
  if (top >= 2) {
    for (int k = 0; k < nlist; ++k) h1[k] = qq * b2[k];
  }
  clear_dipole_words(batch, nlist);
}

// Everything the derivative steps need of one pair with dipoles: its geometry, the lab-frame
// dipoles, the energy gradient by (d, μA, μB) and where its ends sit in the layouts.
struct DipolePair {
  int ai = 0, aj = 0;                 // the two atoms
  int mi = 0, mj = 0;                 // their molecule numbers (the atoms' records)
  double d[3];                        // d = r(i) − r(j)
  double ma[3], mb[3];                // lab-frame dipoles of the ends
  double a = 0, b = 0, c = 0;         // μA·d, μB·d, μA·μB
  double bb2 = 0, bb3 = 0;            // radial functions B2, B3
  double ga = 0, gb = 0, gc = 0;      // ∂E/∂d = G1 d + Ga μA + Gb μB, Gc = −B1
  int si = 0, sj = 0;                 // layout slots of the ends (0: no derivatives)
  int molecules = 0, rotating = 0;    // molecules of the crystal, and those that turn (FCM rows)
  bool rot_i = false, rot_j = false;  // the end turns with its molecule (not a free ion)
  double rho_i[3], rho_j[3];          // site offsets from their molecule centres
  double er[6][3];                    // ε_k R, R the separation of the two molecular centres
  double sgn = 1.0;                   // +1 screened, −1 complement (subtracted)
  double w = 1.0;                     // 1 for distinct sites, ½ for a site's own image
  bool distinct = true;
};

// Energy and derivative coefficients of dipole pair k (list position, 1-based), into gwork
// columns 1, 2, 3, 19, 20 and the pair's dipole words; fills the pair's gradient pieces.
void dipole_pair_energy(PairBatchWorkspace& batch, DipolePair& q, int k, double qq, double qa, double qb, int top) {
  const int kk = k - 1;
  const double bb0 = scratch(batch, kColB)[kk];
  const double bb1 = top >= 1 ? scratch(batch, kColB + 1)[kk] : 0.0;
  const double bb2 = scratch(batch, kColB + 2)[kk];
  const double bb3 = top >= 3 ? scratch(batch, kColB + 3)[kk] : 0.0;
  const double bb4 = top >= 4 ? scratch(batch, kColB + 4)[kk] : 0.0;
  q.a = dot(q.ma, q.d);
  q.b = dot(q.mb, q.d);
  q.c = dot(q.ma, q.mb);
  const double qd = qb * q.a - qa * q.b;
  gcol(batch, 1)[kk] = qq * bb0;
  batch.dipole_words.work(1, k) = bb1 * qd;
  batch.dipole_words.work(2, k) = -bb1 * q.c - bb2 * q.a * q.b;
  const double gg1 = qq * bb1 + bb2 * qd - bb2 * q.c - bb3 * q.a * q.b;
  q.ga = qb * bb1 - bb2 * q.b;
  q.gb = -qa * bb1 - bb2 * q.a;
  q.gc = -bb1;
  gcol(batch, 2)[kk] = gg1;
  gcol(batch, 3)[kk] = bb3 * (qd - q.c) + qq * bb2 - bb4 * q.a * q.b;
  gcol(batch, 19)[kk] = q.ga;
  gcol(batch, 20)[kk] = -q.gb;
  q.bb2 = bb2;
  q.bb3 = bb3;
}

// First derivatives of a dipole pair: the forces of the dipole terms on both sites, the
// torques on the dipoles, and (with strains) the strain derivatives through ε_k R, the site
// offsets taken from CRYSTAL, the molecule lists and strain positions from RECORD (the layout of
// the evaluation).
void dipole_pair_first(const Crystal& crystal, const EvaluationRecord& record, DipolePair& q, FView<double, 1> dsix,
                       FView<double, 1> dextra, int ns, bool strains) {
  double ad[3], bd[3], ab[3];
  cross(q.ma, q.d, ad);
  cross(q.mb, q.d, bd);
  cross(q.ma, q.mb, ab);
  const double fdip[3] = {q.ga * q.ma[0] + q.gb * q.mb[0], q.ga * q.ma[1] + q.gb * q.mb[1],
                          q.ga * q.ma[2] + q.gb * q.mb[2]};
  if (q.distinct) {
    for (int x = 0; x < 3; ++x) {
      if (q.si > 0) {
        dsix(3 * (q.si - 1) + x + 1) += q.sgn * fdip[x];
        if (q.rot_i) dsix(3 * ns + 3 * (q.si - 1) + x + 1) += q.sgn * (q.ga * ad[x] + q.gc * ab[x]);
      }
      if (q.sj > 0) {
        dsix(3 * (q.sj - 1) + x + 1) -= q.sgn * fdip[x];
        if (q.rot_j) dsix(3 * ns + 3 * (q.sj - 1) + x + 1) += q.sgn * (q.gb * bd[x] - q.gc * ab[x]);
      }
    }
  } else if (q.si > 0 && q.rot_i) {
    for (int x = 0; x < 3; ++x) dsix(3 * ns + 3 * (q.si - 1) + x + 1) += q.sgn * q.ga * ad[x];
  }

  // Separation of the molecular centres, for the strains.
  double rc[3] = {q.d[0], q.d[1], q.d[2]};
  const int li = record.site_map.list_position(q.ai);
  const int lj = record.site_map.list_position(q.aj);
  for (int x = 0; x < 3; ++x) {
    q.rho_i[x] = li >= 1 ? crystal.relative_position(x + 1, li) : 0.0;
    q.rho_j[x] = lj >= 1 ? crystal.relative_position(x + 1, lj) : 0.0;
    rc[x] += q.rho_j[x] - q.rho_i[x];
  }
  for (int k = 0; k < 6; ++k) strain_times(k, rc, q.er[k]);
  if (strains) {
    for (int k = 0; k < 6; ++k) dextra(record.strain_positions.position(k + 1)) += q.sgn * q.w * dot(fdip, q.er[k]);
  }
}

// The second derivatives of the pair energy by (d, μA, μB) that involve the dipoles.
struct DipoleHessian {
  double kdip[3][3];  // K_dip, the dipole part of ∂²E/∂d∂d
  double kda[3][3];   // ∂²E/∂d∂μA
  double kdb[3][3];   // ∂²E/∂d∂μB
  double kab[3][3];   // ∂²E/∂μA∂μB
  double ke[6][3];    // K_dip ε_k R
};

// K_dip, the mixed blocks and their strain products; then the site blocks of two distinct
// sites (∂²E/∂r_i∂r_j = −∂²E/∂d∂d, upper entries of the block of the lower slot; with one end
// held fixed the free end's own block) and, with strains, the strain–strain block at the strain
// positions NSIND.
void dipole_pair_site_blocks(const DipolePair& q, double qa, double qb, DipoleHessian& h, FView<double, 2> fcs,
                             const StrainPositions& nsind, bool strains) {
  const double ha = qb * q.bb2 - q.bb3 * q.b;
  const double hb = -qa * q.bb2 - q.bb3 * q.a;
  const double hc = -q.bb2;
  for (auto& row : h.kdip) row[0] = row[1] = row[2] = 0.0;
  add_sym(h.kdip, ha, q.d, q.ma);
  add_sym(h.kdip, hb, q.d, q.mb);
  add_sym(h.kdip, hc, q.ma, q.mb);
  for (int x = 0; x < 3; ++x) {
    for (int y = 0; y < 3; ++y) {
      const double dd = q.d[x] * q.d[y];
      const double id = x == y ? 1.0 : 0.0;
      h.kda[x][y] = q.ga * id + ha * dd + hc * (q.mb[x] * q.d[y] + q.d[x] * q.mb[y]);
      h.kdb[x][y] = q.gb * id + hb * dd + hc * (q.ma[x] * q.d[y] + q.d[x] * q.ma[y]);
      h.kab[x][y] = hc * dd + q.gc * id;
    }
  }
  if (q.distinct) {
    const int ia[6] = {0, 1, 2, 1, 0, 0};
    const int ib[6] = {0, 1, 2, 2, 2, 1};
    if (q.si > 0 && q.sj > 0) {
      const int lo = std::min(q.si, q.sj), hi = std::max(q.si, q.sj);
      for (int t = 0; t < 6; ++t) fcs(3 * lo - 2 + ia[t], 3 * hi - 2 + ib[t]) -= q.sgn * h.kdip[ia[t]][ib[t]];
    } else if (q.si > 0 || q.sj > 0) {
      const int s = q.si > 0 ? q.si : q.sj;
      for (int t = 0; t < 6; ++t) fcs(3 * s - 2 + ia[t], 3 * s - 2 + ib[t]) += q.sgn * h.kdip[ia[t]][ib[t]];
    }
  }
  // Strain–strain: (ε_k R)ᵀ K_dip (ε_l R).
  for (int k = 0; k < 6; ++k) mat_vec(h.kdip, q.er[k], h.ke[k]);
  if (strains) {
    const double sw = q.sgn * q.w;
    for (int k = 0; k < 6; ++k) {
      for (int l = k; l < 6; ++l) fcs(nsind.position(k + 1), nsind.position(l + 1)) += sw * dot(q.er[k], h.ke[l]);
    }
  }
}

// A molecular variable that moves the pair: its FCM row and the changes δd, δμA, δμB it makes.
struct PairVariable {
  int row;          // FCM row
  double dd[3];     // δd
  double dma[3];    // δμA
  double dmb[3];    // δμB
  bool turn_a;      // a turn of A's molecule (second-order term on μA)
  bool turn_b;
  int axis;
};

// The translations (TV) and turns (RV) of the molecules of the two ends (the same molecule for
// both ends adds up in the same rows).
void pair_variables(const DipolePair& q, PairVariable tv[6], int& ntv, PairVariable rv[6], int& nrv) {
  const int nmol = q.molecules;
  const int nrot = q.rotating;
  const int mi = q.mi;
  const int mj = q.mj;
  const bool end_i = q.si > 0 && mi >= 1 && mi <= nmol;
  const bool end_j = q.sj > 0 && mj >= 1 && mj <= nmol;
  ntv = 0;
  nrv = 0;
  for (int ax = 0; ax < 3; ++ax) {
    double unit[3] = {0, 0, 0};
    unit[ax] = 1.0;
    if (end_i) {
      PairVariable& v = tv[ntv++];
      v = PairVariable{3 * (mi - 1) + ax + 1, {unit[0], unit[1], unit[2]}, {0, 0, 0}, {0, 0, 0}, false, false, ax};
    }
    if (end_j) {
      PairVariable& v = tv[ntv++];
      v = PairVariable{3 * (mj - 1) + ax + 1, {-unit[0], -unit[1], -unit[2]}, {0, 0, 0}, {0, 0, 0}, false, false, ax};
    }
    if (end_i && mi <= nrot) {
      PairVariable& v = rv[nrv++];
      v = PairVariable{3 * nmol + 3 * (mi - 1) + ax + 1, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, true, false, ax};
      cross(unit, q.rho_i, v.dd);
      cross(unit, q.ma, v.dma);
    }
    if (end_j && mj <= nrot) {
      PairVariable& v = rv[nrv++];
      v = PairVariable{3 * nmol + 3 * (mj - 1) + ax + 1, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, false, true, ax};
      double t[3];
      cross(unit, q.rho_j, t);
      for (int x = 0; x < 3; ++x) v.dd[x] = -t[x];
      cross(unit, q.mb, v.dmb);
    }
  }
}

// Molecular blocks of a dipole pair straight into FCM: translation–rotation and rotation–rotation
// (with the second-order turn of the dipoles), and with strains translation–strain and
// rotation–strain.
void dipole_pair_molecular_blocks(const DipolePair& q, const DipoleHessian& h, FView<double, 2> fcm, bool strains) {
  PairVariable tv[6], rv[6];
  int ntv = 0, nrv = 0;
  pair_variables(q, tv, ntv, rv, nrv);
  const double sw = q.sgn * q.w;
  // K_dμ δμ of every turn: how the force on d changes as the turn moves the dipoles.
  double kmu[6][3];
  for (int r = 0; r < nrv; ++r) {
    double u[3], v[3];
    mat_vec(h.kda, rv[r].dma, u);
    mat_vec(h.kdb, rv[r].dmb, v);
    for (int x = 0; x < 3; ++x) kmu[r][x] = u[x] + v[x];
  }
  // Translation–rotation.
  for (int t = 0; t < ntv; ++t) {
    for (int r = 0; r < nrv; ++r) {
      const double v = sw * dot(tv[t].dd, kmu[r]);
      fcm(tv[t].row, rv[r].row) += v;
      fcm(rv[r].row, tv[t].row) += v;
    }
  }
  // Rotation–rotation.
  const double grad_a[3] = {q.ga * q.d[0] + q.gc * q.mb[0], q.ga * q.d[1] + q.gc * q.mb[1], q.ga * q.d[2] + q.gc * q.mb[2]};
  const double grad_b[3] = {q.gb * q.d[0] + q.gc * q.ma[0], q.gb * q.d[1] + q.gc * q.ma[1], q.gb * q.d[2] + q.gc * q.ma[2]};
  for (int r = 0; r < nrv; ++r) {
    for (int s = 0; s < nrv; ++s) {
      double v = dot(rv[r].dd, kmu[s]) + dot(rv[s].dd, kmu[r]);
      double u[3];
      mat_vec(h.kab, rv[s].dmb, u);
      v += dot(rv[r].dma, u);
      mat_vec(h.kab, rv[s].dma, u);
      v += dot(rv[r].dmb, u);
      // Second-order turn of a dipole: ∇_μE·½(e_a×(e_b×μ) + e_b×(e_a×μ)).
      const int xa = rv[r].axis, xb = rv[s].axis;
      if (rv[r].turn_a && rv[s].turn_a) {
        v += 0.5 * (grad_a[xa] * q.ma[xb] + grad_a[xb] * q.ma[xa]) - (xa == xb ? dot(grad_a, q.ma) : 0.0);
      }
      if (rv[r].turn_b && rv[s].turn_b) {
        v += 0.5 * (grad_b[xa] * q.mb[xb] + grad_b[xb] * q.mb[xa]) - (xa == xb ? dot(grad_b, q.mb) : 0.0);
      }
      fcm(rv[r].row, rv[s].row) += sw * v;
    }
  }
  if (!strains) return;
  // Translation–strain and rotation–strain.
  const int nm = 3 * q.molecules + 3 * q.rotating;
  double kae[6][3], kbe[6][3];  // ∂²E/∂μA∂d ε_k R, ∂²E/∂μB∂d ε_k R
  for (int k = 0; k < 6; ++k) {
    for (int x = 0; x < 3; ++x) {
      kae[k][x] = h.kda[0][x] * q.er[k][0] + h.kda[1][x] * q.er[k][1] + h.kda[2][x] * q.er[k][2];
      kbe[k][x] = h.kdb[0][x] * q.er[k][0] + h.kdb[1][x] * q.er[k][1] + h.kdb[2][x] * q.er[k][2];
    }
  }
  for (int k = 0; k < 6; ++k) {
    const int col = nm + k + 1;
    for (int t = 0; t < ntv; ++t) {
      const double v = sw * dot(tv[t].dd, h.ke[k]);
      fcm(tv[t].row, col) += v;
      fcm(col, tv[t].row) += v;
    }
    for (int r = 0; r < nrv; ++r) {
      const double v = sw * (dot(rv[r].dd, h.ke[k]) + dot(rv[r].dma, kae[k]) + dot(rv[r].dmb, kbe[k]));
      fcm(rv[r].row, col) += v;
      fcm(col, rv[r].row) += v;
    }
  }
}

// One list (long or short) of the charge sweep: the radial functions, the pair energy and its
// radial coefficient, and the scatters of both, pair by pair. The pair's values are computed by
// the same expressions as the radial pass, the charge scatter and the batch derivatives; only
// the order in which the per-site sums are added differs.
struct SweepState {
  const PairBatchDistances& rows;  // the batch rows: separations and sites
  double* e1;                   // per-atom energies, block 1
  FView<double, 1> gs, ge;      // strain (and short-range) and electrostatic site derivatives
  const int* fmap;              // layout slot of every atom
  const double* off;            // offsets of the atoms from their molecule centres
  double sg[6] = {0, 0, 0, 0, 0, 0};
  double total = 0.0;
  int e_current = 0;            // atom whose energy is held in e_own
  double e_own = 0.0;
  int f_current = 0;            // slot whose force is held in f_own
  double f_own[3] = {0, 0, 0};
  void settle_energy() {
    if (e_current != 0) e1[e_current - 1] += e_own;
    e_own = 0.0;
  }
  void settle_force() {
    if (f_current != 0) {
      for (int a = 0; a < 3; ++a) ge(3 * f_current - 2 + a) += f_own[a];
    }
    f_own[0] = f_own[1] = f_own[2] = 0.0;
  }
};

template <int kTop, bool kStrains, bool kCentred>
void sweep_list(SweepState& st, const ChargeSweep& c, const int* idx, int n, const double* vs, const double* gs) {
  const double* __restrict dxs = &st.rows.column(1, 1);
  const double* __restrict dys = &st.rows.column(1, 2);
  const double* __restrict dzs = &st.rows.column(1, 3);
  const int* __restrict sis = &st.rows.site(1, 1);
  const int* __restrict sjs = &st.rows.site(1, 2);
  const bool both = c.distinct;
  const double w = c.distinct ? 1.0 : 0.5;
  double* __restrict e1 = st.e1;
  const int* __restrict fmap = st.fmap;
  double sg0 = 0, sg1 = 0, sg2 = 0, sg3 = 0, sg4 = 0, sg5 = 0;
  double total = 0.0;
  int e_current = st.e_current;
  double e_own = st.e_own;
  int f_current = st.f_current;
  double fx = st.f_own[0], fy = st.f_own[1], fz = st.f_own[2];
  for (int q = 0; q < n; ++q) {
    const int k = idx[q];
    const double v = vs[q];
    const int ai = sis[k];
    const int aj = sjs[k];
    if (ai != e_current) {
      if (e_current != 0) e1[e_current - 1] += e_own;
      e_own = 0.0;
      e_current = ai;
    }
    e_own += v;
    total += v;
    if (both) {
      e1[aj - 1] += v;
      total += v;
    }
    if constexpr (kTop >= 1) {
      const double gk = gs[q];
      const double dx = dxs[k], dy = dys[k], dz = dzs[k];
      if constexpr (kStrains) {
        double r1 = dx, r2 = dy, r3 = dz;
        if constexpr (!kCentred) {
          const double* ri = st.off + 3 * (ai - 1);
          const double* rj = st.off + 3 * (aj - 1);
          r1 = dx - ri[0] + rj[0];
          r2 = dy - ri[1] + rj[1];
          r3 = dz - ri[2] + rj[2];
        }
        const double gg = w * gk;
        sg0 += r1 * dx * gg;
        sg1 += r2 * dy * gg;
        sg2 += r3 * dz * gg;
        sg3 += 0.5 * (r3 * dy + r2 * dz) * gg;
        sg4 += 0.5 * (r3 * dx + r1 * dz) * gg;
        sg5 += 0.5 * (r2 * dx + r1 * dy) * gg;
      }
      if (!both || ai == aj) continue;  // a site and its own images: no site derivatives
      const int s1 = c.free_a ? fmap[ai - 1] : 0;
      const int s2 = c.free_b ? fmap[aj - 1] : 0;
      if (s1 != f_current) {
        if (f_current != 0) {
          const int b = 3 * f_current - 2;
          st.ge(b) += fx;
          st.ge(b + 1) += fy;
          st.ge(b + 2) += fz;
        }
        fx = fy = fz = 0.0;
        f_current = s1;
      }
      if (s1 > 0) {
        fx += dx * gk;
        fy += dy * gk;
        fz += dz * gk;
      }
      if (s2 > 0) {
        const int b = 3 * s2 - 2;
        st.ge(b) -= dx * gk;
        st.ge(b + 1) -= dy * gk;
        st.ge(b + 2) -= dz * gk;
      }
    }
  }
  st.e_current = e_current;
  st.e_own = e_own;
  st.f_current = f_current;
  st.f_own[0] = fx;
  st.f_own[1] = fy;
  st.f_own[2] = fz;
  st.total += total;
  st.sg[0] += sg0;
  st.sg[1] += sg1;
  st.sg[2] += sg2;
  st.sg[3] += sg3;
  st.sg[4] += sg4;
  st.sg[5] += sg5;
}

// The pair energies qq B0 and radial coefficients qq B1 of a list, r² and 1/r contiguous, two
// pairs at a time in vector registers, each lane computing what the radial pass computes for
// one pair: the long list from its e^{-η²r²} (EX) by the upward recurrence, the short list by
// the Taylor step from the table.
using v2d = double __attribute__((vector_size(16)));

template <int kTop, bool kLong>
void charge_kernel(const RunSettings& settings, int n, const double* __restrict r2, const double* __restrict ir, const double* __restrict ex,
                   const double* cn, double qq, double* __restrict vs, double* __restrict gs) {
  const double eta = settings.ewald_constants.eta;
  const double eta2 = eta * eta;
  const double inv_eta = 1.0 / eta;
  const double* points = kLong ? nullptr : boys_points(kTop);
  const double h = erfcon.step;
  const double inv_h = 1.0 / h;
  // One or two pairs: F_0 .. F_top of each lane.
  auto lane_pair = [&](v2d irv, v2d r2v, v2d exv, v2d* f) {
    if constexpr (kLong) {
      boys_long<kTop>(irv * inv_eta, exv, f);
    } else {
      const v2d t = eta2 * r2v;
      v2d d;
      const double* row[2];
      for (int l = 0; l < 2; ++l) {
        const int g = std::min(static_cast<int>(t[l] * inv_h + 0.5), kBoysPoints - 1);
        d[l] = g * h - t[l];
        row[l] = points + static_cast<long>(g) * kPointStride;
      }
      v2d c[7];
      for (int j = 0; j < 7; ++j) c[j] = v2d{row[0][j], row[1][j]};
      boys_from_point<kTop>(t, d, c, f);
    }
  };
  // B0 = 1/r − c0 F0, B1 = −1/r³ − c1 F1 (the screened form), times the charge product.
  auto store = [&](int q, v2d irv, const v2d* f, int lanes) {
    const v2d ir2 = irv * irv;
    v2d pw = irv;
    const v2d v = qq * (1.0 * pw - cn[0] * f[0]);
    v2d g = {0.0, 0.0};
    if constexpr (kTop >= 1) {
      pw *= ir2;
      g = qq * (-1.0 * pw - cn[1] * f[1]);
    }
    for (int l = 0; l < lanes; ++l) {
      vs[q + l] = v[l];
      gs[q + l] = g[l];
    }
  };
  int q = 0;
  for (; q + 1 < n; q += 2) {
    const v2d irv = {ir[q], ir[q + 1]};
    const v2d r2v = {r2[q], r2[q + 1]};
    const v2d exv = kLong ? v2d{ex[q], ex[q + 1]} : v2d{0.0, 0.0};
    v2d f[kTop + 1];
    lane_pair(irv, r2v, exv, f);
    store(q, irv, f, 2);
  }
  if (q < n) {
    // The last pair alone, in lane 0 (lane 1 holds a harmless copy).
    const v2d irv = {ir[q], ir[q]};
    const v2d r2v = {r2[q], r2[q]};
    const v2d exv = kLong ? v2d{ex[q], ex[q]} : v2d{0.0, 0.0};
    v2d f[kTop + 1];
    lane_pair(irv, r2v, exv, f);
    store(q, irv, f, 1);
  }
}

template <int kTop, bool kStrains, bool kCentred>
void sweep_lists(SweepState& st, const ChargeSweep& c, const int* lng, int nl, const int* shrt, int ns,
                 const double* vl, const double* gl, const double* vsh, const double* gsh) {
  sweep_list<kTop, kStrains, kCentred>(st, c, lng, nl, vl, gl);
  sweep_list<kTop, kStrains, kCentred>(st, c, shrt, ns, vsh, gsh);
}

// The Boys table of the charge partners, by grid point from x = 0 to the Ewald cut-off's
// η²r_c²: rows of order m = 0 and 1 laid out as the point table lays them out. The points the
// table block holds are copied from it (a pair inside the tabulated range gets the values of
// the short list bit for bit); the points beyond it come from the same downward recursion from
// a rough start high above (stable downward at every x, the start raised with x). The fifth-order Taylor step is as good
// beyond the block as inside it (F_{m+k} ≈ F_m / x^k there), so one table serves every pair
// and no pair needs e^{-t} computed or the long list's division. The table (ReachTable) is the
// evaluation's, in its workspace.
constexpr int kMaxReachPoints = 10001;  // x up to 100: the accuracy e^{-100} and beyond go by the batches

int reach_points(const RunSettings& settings) {
  const double eta = settings.ewald_constants.eta, rc = settings.cutoffs.ewald_cutoff;
  const double t = eta * eta * rc * rc;
  const double g = t / erfcon.step + 2.5;
  if (!(g > 0.0) || !(g < kMaxReachPoints)) return 0;
  return std::max(static_cast<int>(g), 2);
}

const double* reach_rows(const RunSettings& settings, ReachTable& r, int m) {
  const double first = tabaux().values(2, 1), last = tabaux().values(kBoysPoints, kBoysOrders);
  if (r.order != m || r.points == 0 || r.step != erfcon.step || r.eta != settings.ewald_constants.eta || r.cut != settings.cutoffs.ewald_cutoff ||
      r.npts != erfcon.npts || r.first != first || r.last != last) {
    const int points = reach_points(settings);
    const int copied = std::min(std::min(erfcon.npts, kBoysPoints), points);
    const double h = erfcon.step;
    {
      const int o = m;
      std::vector<double>& v = r.rows;
      v.assign(static_cast<std::size_t>(points) * kPointStride, 0.0);
      const double* block = boys_points(o);
      std::copy(block, block + static_cast<std::size_t>(copied) * kPointStride, v.begin());
      for (int g = copied; g < points; ++g) {
        const double x = g * h;
        const double e = std::exp(-x);
        const double d = 2.0 * x;
        // The start lies far enough above x for its error to die away before the orders
        // where the recursion no longer damps it (below m ≈ x).
        const int kStart = kBoysOrders - 1 + 100 + 3 * static_cast<int>(std::ceil(x));
        double value = d / (2.0 * (kStart + 1) - 1.0);
        for (int j = kStart; j >= kBoysOrders; --j) value = (d * value + e) / (2.0 * j - 1.0);
        double f[kBoysOrders];
        f[kBoysOrders - 1] = value;
        for (int n = kBoysOrders - 2; n >= 0; --n) f[n] = (d * f[n + 1] + e) / (2.0 * (n + 1) - 1.0);
        double* row = &v[static_cast<std::size_t>(g) * kPointStride];
        for (int j = 0; j <= 5; ++j) row[j] = f[o + j];
        row[6] = std::exp(-g * h);
      }
    }
    r.order = m;
    r.points = points;
    r.step = erfcon.step;
    r.eta = settings.ewald_constants.eta;
    r.cut = settings.cutoffs.ewald_cutoff;
    r.npts = erfcon.npts;
    r.first = first;
    r.last = last;
  }
  return r.rows.data();
}

// The per-atom sums of the charge route (PartnerSums) are the evaluation's, in its workspace.

// Adds {LO, HI} to the four words at A (any alignment).
inline void add_four(double* a, v2d lo, v2d hi) {
  v2d m0, m1;
  __builtin_memcpy(&m0, a, sizeof m0);
  __builtin_memcpy(&m1, a + 2, sizeof m1);
  m0 += lo;
  m1 += hi;
  __builtin_memcpy(a, &m0, sizeof m0);
  __builtin_memcpy(a + 2, &m1, sizeof m1);
}

// Energies and forces of one site's charge partners, two pairs at a time in vector registers;
// with kShort (the potential type, see PartnerShortRange) the short-range term of each pair in
// the same step, by the expressions of the pair evaluators: each term masked to zero beyond its
// own cut-off (the Ewald sum's strictly inside it, the short-range one up to it).
template <int kTop, bool kStrains, bool kCentred, bool kFreeB, int kShort = 0>
void charge_partners_run(const RunSettings& settings, ChargePartnerWorkspace& route, const ChargePartners& c) {
  PartnerSums& partner_sums = route.sums;
  const int n = c.count;
  const double eta = settings.ewald_constants.eta;
  const double eta2 = eta * eta;
  const double h = erfcon.step;
  const double inv_h = 1.0 / h;
  const double* rows = reach_rows(settings, route.reach, kTop);  // built when the pass opened
  const int gmax = route.reach.points - 1;
  const double c0 = 2.0 * eta / std::sqrt(shared::kPi);
  const double c1 = c0 * (-2.0 * eta2);
  const double qq = c.qq;
  const int i = c.site;
  const SiteMap& sitmap = *c.site_map;
  const double* __restrict off = &sitmap.offset(1, 1);
  // Atom a at 4 a of the lane's sums.
  double* __restrict acc = partner_sums.v.data() + 4 * static_cast<std::size_t>(c.lane) * partner_sums.atoms - 4;
  const int* __restrict js = c.partner;
  const double* __restrict xs = c.x;
  const double* __restrict ys = c.y;
  const double* __restrict zs = c.z;
  const double* __restrict r2s = c.r2;
  double ir[kChargeChunk];
  for (int q = 0; q < n; ++q) ir[q] = 1.0 / std::sqrt(r2s[q]);
  const v2d zero = {0.0, 0.0};
  // The short-range term: its parameters, the two cut-offs and the partners' own short-range
  // sums; for Buckingham e^{-r/ρ} from the vector exponential the pair evaluators use.
  [[maybe_unused]] alignas(16) double sr_exp[kShort == 1 ? kChargeChunk : 1];
  [[maybe_unused]] const double sp1 = c.short_range.p1, sp2 = c.short_range.p2;
  [[maybe_unused]] const double sp3 = c.short_range.p3, sp4 = c.short_range.p4;
  [[maybe_unused]] const shared::Power power_n(sp3), power_m(sp4);  // whole powers by multiplication
  [[maybe_unused]] const v2d rd2 = {c.short_range.cut2, c.short_range.cut2};
  [[maybe_unused]] const double ewald_cut2 = settings.cutoffs.ewald_cutoff * settings.cutoffs.ewald_cutoff;
  [[maybe_unused]] const v2d rc2 = {ewald_cut2, ewald_cut2};
  [[maybe_unused]] double* __restrict acc_s = nullptr;
  [[maybe_unused]] v2d es = zero, sx = zero, sy = zero, sz = zero;
  if constexpr (kShort != 0) {
    acc_s = partner_sums.v_short.data() + 4 * static_cast<std::size_t>(c.lane) * partner_sums.atoms - 4;
  }
  if constexpr (kShort == 1) {
    // Only the partners within the short-range cut-off (often a small part of those within the
    // Ewald cut-off) need the exponential: gathered, exponentiated, put back in place.
    alignas(16) double arg[kChargeChunk];
    int at[kChargeChunk];
    int m = 0;
    const double cut2 = c.short_range.cut2;
    for (int q = 0; q < n; ++q) {
      sr_exp[q] = 0.0;
      at[m] = q;
      arg[m] = -sp2 * (r2s[q] * ir[q]);
      m += r2s[q] <= cut2 ? 1 : 0;
    }
    FView<double, 1> ev(arg, {kChargeChunk});
    vexp(ev, 1, ev, 1, m);
    for (int k = 0; k < m; ++k) sr_exp[at[k]] = arg[k];
  }
  // The nearest grid point of t / h by the rounding of an addition to 1.5·2⁵² (t / h < 2³¹).
  constexpr double kRound = 6755399441055744.0;
  using v2i = long long __attribute__((vector_size(16)));
  v2d ev = zero, fx = zero, fy = zero, fz = zero;
  v2d s0 = zero, s1 = zero, s2 = zero, s3 = zero, s4 = zero, s5 = zero;
  const double* oi = off + 3 * (i - 1);
  for (int q = 0; q < n; q += 2) {
    const bool pair = q + 1 < n;
    const int q1 = pair ? q + 1 : q;
    const v2d r2v = {r2s[q], r2s[q1]};
    const v2d irv = {ir[q], ir[q1]};
    const v2d t = eta2 * r2v;
    const v2d rounded = t * inv_h + kRound;
    const v2i gi = (v2i)rounded;
    const v2d d = (rounded - kRound) * h - t;
    const double* row0 = rows + static_cast<long>(std::min(static_cast<int>(gi[0] & 0x7FFFFFFF), gmax)) * kPointStride;
    const double* row1 = rows + static_cast<long>(std::min(static_cast<int>(gi[1] & 0x7FFFFFFF), gmax)) * kPointStride;
    v2d cf[7];
    for (int j = 0; j < 7; ++j) cf[j] = v2d{row0[j], row1[j]};
    v2d f[kTop + 1];
    boys_from_point<kTop>(t, d, cf, f);
    v2d v = qq * (1.0 * irv - c0 * f[0]);
    v2d gk = zero;
    if constexpr (kTop >= 1) gk = qq * (-1.0 * (irv * (irv * irv)) - c1 * f[1]);
    [[maybe_unused]] v2d sv = zero, sg = zero;  // short-range energy and radial coefficient
    [[maybe_unused]] bool near = false;          // a pair of the two within the short-range cut-off
    if constexpr (kShort != 0) {
      const v2i in_ewald = r2v < rc2;
      v = (v2d)((v2i)v & in_ewald);
      gk = (v2d)((v2i)gk & in_ewald);
      const v2i in_short = r2v <= rd2;
      near = (in_short[0] | (pair ? in_short[1] : 0)) != 0;
      if (near) {
        const v2d u = irv * irv;
        if constexpr (kShort == 1) {
          // Repulsion A e^{-r/ρ} and dispersion −C/r⁶; g = −x Er/ρ − 6u Ed (x = 1/r, u = x²).
          const v2d er = sp1 * v2d{sr_exp[q], sr_exp[q1]};
          const v2d ed = -sp3 * u * u * u;
          sv = er + ed;
          sg = -sp2 * irv * er - 6.0 * u * ed;
        } else {
          // Inverse powers A x^N − B x^M; each term T gives g = −p u T.
          v2d tn, tm;
          for (int l = 0; l < 2; ++l) {
            tn[l] = sp1 * power_n(irv[l]);
            tm[l] = -sp2 * power_m(irv[l]);
          }
          sv = tn + tm;
          sg = -u * (sp3 * tn + sp4 * tm);
        }
        sv = (v2d)((v2i)sv & in_short);
        if constexpr (kTop >= 1) sg = (v2d)((v2i)sg & in_short);
        if constexpr (kTop < 1) sg = zero;
        if (!pair) {
          sv[1] = 0.0;
          sg[1] = 0.0;
        }
        es += sv;
      }
    }
    if (!pair) {
      v[1] = 0.0;
      gk[1] = 0.0;
    }
    ev += v;
    const int j0 = js[q], j1 = js[q1];
    double* a0 = acc + 4 * j0;
    double* a1 = acc + 4 * j1;
    if constexpr (kTop >= 1) {
      const v2d dx = {xs[q], xs[q1]}, dy = {ys[q], ys[q1]}, dz = {zs[q], zs[q1]};
      const v2d gx = dx * gk, gy = dy * gk, gz = dz * gk;
      fx += gx;
      fy += gy;
      fz += gz;
      [[maybe_unused]] v2d hx = zero, hy = zero, hz = zero;  // short-range force
      if (kShort != 0 && near) {
        hx = dx * sg;
        hy = dy * sg;
        hz = dz * sg;
        sx += hx;
        sy += hy;
        sz += hz;
      }
      if constexpr (kStrains) {
        // Both terms go to the same strain derivatives.
        const v2d gt = kShort != 0 ? gk + sg : gk;
        const v2d tx = dx * gt, ty = dy * gt, tz = dz * gt;
        if constexpr (kCentred) {
          // Free ions: the centre separation is the site separation, and each off-diagonal
          // strain derivative ½ (r_a d_b + r_b d_a) g is d_a d_b g.
          s0 += dx * tx;
          s1 += dy * ty;
          s2 += dz * tz;
          s3 += dy * tz;
          s4 += dx * tz;
          s5 += dx * ty;
        } else {
          const double* o0 = off + 3 * (j0 - 1);
          const double* o1 = off + 3 * (j1 - 1);
          const v2d r1 = dx - oi[0] + v2d{o0[0], o1[0]};
          const v2d r2 = dy - oi[1] + v2d{o0[1], o1[1]};
          const v2d r3 = dz - oi[2] + v2d{o0[2], o1[2]};
          s0 += r1 * tx;
          s1 += r2 * ty;
          s2 += r3 * tz;
          s3 += 0.5 * (r3 * ty + r2 * tz);
          s4 += 0.5 * (r3 * tx + r1 * tz);
          s5 += 0.5 * (r2 * tx + r1 * ty);
        }
      }
      if constexpr (kFreeB) {
        // {energy, force x} and {force y, force z} of each partner in one update each (the
        // force of the partner is the negative of the pair's, subtracted when the pass ends).
        const v2d ex0 = __builtin_shufflevector(v, gx, 0, 2), ex1 = __builtin_shufflevector(v, gx, 1, 3);
        const v2d yz0 = __builtin_shufflevector(gy, gz, 0, 2), yz1 = __builtin_shufflevector(gy, gz, 1, 3);
        add_four(a0, ex0, yz0);
        if (pair) add_four(a1, ex1, yz1);
        if (kShort != 0 && near) {
          const v2d sx0 = __builtin_shufflevector(sv, hx, 0, 2), sx1 = __builtin_shufflevector(sv, hx, 1, 3);
          const v2d sy0 = __builtin_shufflevector(hy, hz, 0, 2), sy1 = __builtin_shufflevector(hy, hz, 1, 3);
          add_four(acc_s + 4 * j0, sx0, sy0);
          if (pair) add_four(acc_s + 4 * j1, sx1, sy1);
        }
        continue;
      }
    }
    a0[0] += v[0];
    if (pair) a1[0] += v[1];
    if (kShort != 0 && near) {
      acc_s[4 * j0] += sv[0];
      if (pair) acc_s[4 * j1] += sv[1];
    }
  }
  double* __restrict e1 = c.site_energies;
  const double own = ev[0] + ev[1];
  e1[i - 1] += own;
  partner_sums.energy[static_cast<std::size_t>(c.lane)] += 2.0 * own;
  if constexpr (kShort != 0) {
    const double own_s = es[0] + es[1];
    e1[9 * static_cast<std::size_t>(kMaxBasis) + static_cast<std::size_t>(i - 1)] += own_s;  // block 10
    partner_sums.energy_short[static_cast<std::size_t>(c.lane)] += 2.0 * own_s;
  }
  if constexpr (kTop >= 1) {
    const int a = c.free_a ? sitmap.slot(i) : 0;
    if (a > 0) {
      c.ge(3 * a - 2) += fx[0] + fx[1];
      c.ge(3 * a - 1) += fy[0] + fy[1];
      c.ge(3 * a) += fz[0] + fz[1];
      if constexpr (kShort != 0) {
        c.gs(3 * a - 2) += sx[0] + sx[1];
        c.gs(3 * a - 1) += sy[0] + sy[1];
        c.gs(3 * a) += sz[0] + sz[1];
      }
    }
    if constexpr (kStrains) {
      const double sg[6] = {s0[0] + s0[1], s1[0] + s1[1], s2[0] + s2[1],
                            s3[0] + s3[1], s4[0] + s4[1], s5[0] + s5[1]};
      double* strain = &partner_sums.strain[6 * static_cast<std::size_t>(c.lane)];
      for (int k = 0; k < 6; ++k) strain[k] += sg[k];
    }
  }
}

// Adds per-atom partner sums V (four words per atom and lane: energy, then the force to be
// subtracted), the lanes in their order, to the per-atom energies E and the site derivatives G
// (at the slots of SITMAP).
void settle_partner_sums(const std::vector<double>& v, int atoms, int lanes, double* e, FView<double, 1> g,
                         const SiteMap& sitmap) {
  const std::size_t lane_words = 4 * static_cast<std::size_t>(atoms);
  for (int a = 1; a <= atoms; ++a) {
    double s[4];
    for (int w = 0; w < 4; ++w) s[w] = v[4 * static_cast<std::size_t>(a - 1) + static_cast<std::size_t>(w)];
    for (int l = 1; l < lanes; ++l) {
      const double* o = &v[static_cast<std::size_t>(l) * lane_words + 4 * static_cast<std::size_t>(a - 1)];
      for (int w = 0; w < 4; ++w) s[w] += o[w];
    }
    e[a - 1] += s[0];
    const int slot = sitmap.slot(a);
    if (slot > 0 && (s[1] != 0.0 || s[2] != 0.0 || s[3] != 0.0)) {
      g(3 * slot - 2) -= s[1];
      g(3 * slot - 1) -= s[2];
      g(3 * slot) -= s[3];
    }
  }
}

// The kernel of the partners' derivative order, strains, centres and free second ends.
template <int kShort>
void charge_partners_of(const RunSettings& settings, ChargePartnerWorkspace& route, const ChargePartners& c) {
  const bool strains = c.strains && c.order >= 1;
  const bool centred = c.site_map->centred;
  if (c.order < 1) {
    charge_partners_run<0, false, true, false, kShort>(settings, route, c);
  } else if (!c.free_b) {
    if (!strains) {
      charge_partners_run<1, false, true, false, kShort>(settings, route, c);
    } else if (centred) {
      charge_partners_run<1, true, true, false, kShort>(settings, route, c);
    } else {
      charge_partners_run<1, true, false, false, kShort>(settings, route, c);
    }
  } else if (!strains) {
    charge_partners_run<1, false, true, true, kShort>(settings, route, c);
  } else if (centred) {
    charge_partners_run<1, true, true, true, kShort>(settings, route, c);
  } else {
    charge_partners_run<1, true, false, true, kShort>(settings, route, c);
  }
}

}  // namespace

bool screened_charge_sweep(const RunSettings& settings, PairBatchWorkspace& batch, const ChargeSweep& c) {
  const PairBatchDistances& cdist = batch.cdist;
  if (c.count < 1) return true;
  if (pair_has_dipoles(*batch.model, batch.kernel_species) || ltrue(settings.cutoffs.taper) || c.order > 1) return false;
  const SiteMap& sitmap = batch_site_map(batch);
#ifdef FARRAY_BOUNDS_CHECK
  (void)cdist.site(c.count, 2);
  const FView<double, 2> energies(c.site_energies, {kMaxBasis, 10});
  for (int k = 1; k <= c.count; ++k) {
    (void)energies(cdist.site(k, 1), 1);
    (void)energies(cdist.site(k, 2), 1);
    (void)sitmap.slot(cdist.site(k, 1));
    (void)sitmap.slot(cdist.site(k, 2));
  }
#endif
  // The pairs inside the cut-off, split as the kernels split them: the long list (η²r² at or
  // above the table end) by the upward recurrence, the rest from the table. 1/r of every row
  // and e^{-η²r²} of the long list in vector loops first.
  const double rc2 = settings.cutoffs.ewald_cutoff * settings.cutoffs.ewald_cutoff;
  const double table_end = std::min(rc2, settings.ewald_constants.table_r2);
  const double limit = settings.cutoffs.min_separation * settings.cutoffs.min_separation;
  const double eta2 = settings.ewald_constants.eta * settings.ewald_constants.eta;
  const double* __restrict r2s = &cdist.column(1, 4);
  double irs[kBatch];
  // Compacted lists: rows, r², 1/r, then e^{-η²r²} (long list), energies and coefficients.
  int lng[kBatch], shrt[kBatch];
  double r2l[kBatch], irl[kBatch], ex[kBatch], vl[kBatch], gl[kBatch];
  double r2sh[kBatch], irsh[kBatch], vsh[kBatch], gsh[kBatch];
  int nl = 0, ns = 0;
  bool close = false;
  for (int k = 0; k < c.count; ++k) irs[k] = 1.0 / std::sqrt(r2s[k]);
  for (int k = 0; k < c.count; ++k) {
    const double v = r2s[k];
    close = close || (v <= rc2 && v < limit);
    const bool in = v < rc2;
    const bool up = v >= table_end;
    lng[nl] = k;
    r2l[nl] = v;
    irl[nl] = irs[k];
    shrt[ns] = k;
    r2sh[ns] = v;
    irsh[ns] = irs[k];
    nl += (in && up) ? 1 : 0;
    ns += (in && !up) ? 1 : 0;
  }
  if (close) return false;  // the batch procedure reports the pair and abandons the batch
  for (int q = 0; q < nl; ++q) ex[q] = eta2 * r2l[q];
  FView<double, 1> ev(ex, {kBatch});
  vexp(ev, -1, ev, 1, nl);

  double cn[2];
  cn[0] = 2.0 * settings.ewald_constants.eta / std::sqrt(shared::kPi);
  cn[1] = cn[0] * (-2.0 * eta2);
  const bool strains = c.strains && c.order >= 1;
  if (c.order < 1) {
    charge_kernel<0, true>(settings, nl, r2l, irl, ex, cn, c.qq, vl, gl);
    charge_kernel<0, false>(settings, ns, r2sh, irsh, ex, cn, c.qq, vsh, gsh);
  } else {
    charge_kernel<1, true>(settings, nl, r2l, irl, ex, cn, c.qq, vl, gl);
    charge_kernel<1, false>(settings, ns, r2sh, irsh, ex, cn, c.qq, vsh, gsh);
  }
  SweepState st{cdist, c.site_energies, c.gs, c.ge, sitmap.slot.data(), &sitmap.offset(1, 1)};
  if (c.order < 1) {
    sweep_lists<0, false, true>(st, c, lng, nl, shrt, ns, vl, gl, vsh, gsh);
  } else if (!strains) {
    sweep_lists<1, false, true>(st, c, lng, nl, shrt, ns, vl, gl, vsh, gsh);
  } else if (sitmap.centred) {
    sweep_lists<1, true, true>(st, c, lng, nl, shrt, ns, vl, gl, vsh, gsh);
  } else {
    sweep_lists<1, true, false>(st, c, lng, nl, shrt, ns, vl, gl, vsh, gsh);
  }
  st.settle_energy();
  st.settle_force();
  const int type = batch.record.current_type;
  if (type >= 1 && type <= static_cast<int>(batch.record.esum.size())) batch.record.esum[static_cast<std::size_t>(type - 1)] += st.total;
  if (strains) {
    const StrainPositions& nsind = batch_strain_positions(batch);
    for (int k = 0; k < 6; ++k) c.gs(nsind.position(k + 1)) += st.sg[k];
  }
  no_dipole_terms(batch);
  return true;
}

bool screened_batches_shareable(const RunModel& model, const KernelSpeciesPair& species) {
  if (pair_has_dipoles(model, species)) return false;
  return true;
}

bool screened_charge_ready(const RunModel& model, const RunSettings& settings, const KernelSpeciesPair& species, int order) {
  return order >= 0 && order <= 1 && !pair_has_dipoles(model, species) && !ltrue(settings.cutoffs.taper) && reach_points(settings) > 0;
}

void screened_charge_partners(const RunSettings& settings, ChargePartnerWorkspace& route, const ChargePartners& c) {
  if (c.count < 1) return;
  [[maybe_unused]] const SiteMap& sitmap = given_layout(c.site_map, "a site's charge partners");
  [[maybe_unused]] const StrainPositions& nsind = given_layout(c.strain_positions, "a site's charge partners");
#ifdef FARRAY_BOUNDS_CHECK
  const PartnerSums& partner_sums = route.sums;
  const FView<double, 2> energies(c.site_energies, {kMaxBasis, 10});
  (void)energies(c.site, 1);
  (void)sitmap.slot(c.site);
  if (c.count > kChargeChunk || !partner_sums.open || c.lane < 0 || c.lane >= partner_sums.lanes) {
    std::fprintf(stderr, "screened_charge_partners: %d partners, sums %s\n", c.count, partner_sums.open ? "open" : "closed");
    std::abort();
  }
  for (int k = 0; k < c.count; ++k) {
    (void)energies(c.partner[k], 1);
    (void)sitmap.slot(c.partner[k]);
    if (c.partner[k] > partner_sums.atoms) {
      std::fprintf(stderr, "screened_charge_partners: atom %d beyond %d\n", c.partner[k], partner_sums.atoms);
      std::abort();
    }
  }
  if (c.order >= 1 && c.free_a && sitmap.slot(c.site) > 0) (void)c.ge(3 * sitmap.slot(c.site));
  if (c.short_range.type != 0 &&
      partner_sums.v_short.size() != 4 * static_cast<std::size_t>(partner_sums.lanes) * partner_sums.atoms) {
    std::fprintf(stderr, "screened_charge_partners: short-range sums not open\n");
    std::abort();
  }
  if (c.short_range.type != 0 && c.order >= 1 && c.free_a && sitmap.slot(c.site) > 0) {
    (void)c.gs(3 * sitmap.slot(c.site));
  }
  if (c.order >= 1 && c.strains) {
    for (int k = 1; k <= 6; ++k) (void)c.gs(nsind.position(k));
  }
#endif
  switch (c.short_range.type) {
    case 1: charge_partners_of<1>(settings, route, c); break;
    case 3: charge_partners_of<3>(settings, route, c); break;
    default: charge_partners_of<0>(settings, route, c); break;
  }
}

void screened_charge_open(const RunSettings& settings, ChargePartnerWorkspace& route, int atoms, int lanes, int order) {
  PartnerSums& p = route.sums;
  p.atoms = std::max(atoms, 0);
  p.lanes = std::max(lanes, 1);
  p.v.assign(4 * static_cast<std::size_t>(p.lanes) * static_cast<std::size_t>(p.atoms), 0.0);
  p.energy.assign(static_cast<std::size_t>(p.lanes), 0.0);
  p.strain.assign(6 * static_cast<std::size_t>(p.lanes), 0.0);
  p.open = true;
  // The table of the order the pass asks for is built here, before the threads read it.
  (void)reach_rows(settings, route.reach, order < 1 ? 0 : 1);
}

void screened_charge_reduce(ChargePartnerWorkspace& route, RealSpaceEnergies& record, FView<double, 1> gs,
                            bool strains, const StrainPositions& nsind) {
  PartnerSums& p = route.sums;
  if (!p.open) return;
  const int type = record.current_type;
  const int short_type = p.short_type;
  for (int l = 0; l < p.lanes; ++l) {
    double& e = p.energy[static_cast<std::size_t>(l)];
    if (type >= 1 && type <= static_cast<int>(record.esum.size())) record.esum[static_cast<std::size_t>(type - 1)] += e;
    e = 0.0;
    if (!p.energy_short.empty()) {
      double& es = p.energy_short[static_cast<std::size_t>(l)];
      if (short_type >= 1 && short_type <= static_cast<int>(record.esum.size())) record.esum[static_cast<std::size_t>(short_type - 1)] += es;
      es = 0.0;
    }
    double* strain = &p.strain[6 * static_cast<std::size_t>(l)];
    for (int k = 0; k < 6; ++k) {
      if (strains) gs(nsind.position(k + 1)) += strain[k];
      strain[k] = 0.0;
    }
  }
}

void screened_short_open(ChargePartnerWorkspace& route, int type) {
  PartnerSums& p = route.sums;
  p.short_type = type;
  if (!p.open || !p.energy_short.empty()) return;
  p.v_short.assign(4 * static_cast<std::size_t>(p.lanes) * static_cast<std::size_t>(p.atoms), 0.0);
  p.energy_short.assign(static_cast<std::size_t>(p.lanes), 0.0);
}

void screened_short_close(ChargePartnerWorkspace& route, FView<double, 1> gs, SiteEnergies& engy,
                          const SiteMap& sitmap) {
  PartnerSums& p = route.sums;
  if (p.energy_short.empty()) return;
  std::vector<double>().swap(p.energy_short);
  struct Release {  // the sums take no memory between passes
    std::vector<double>& v;
    ~Release() { std::vector<double>().swap(v); }
  } release{p.v_short};
  settle_partner_sums(p.v_short, p.atoms, p.lanes, &engy.energy(1, 10), gs, sitmap);
}

void screened_charge_close(ChargePartnerWorkspace& route, FView<double, 1> ge, SiteEnergies& engy,
                           const SiteMap& sitmap) {
  PartnerSums& p = route.sums;
  if (!p.open) return;
  p.open = false;
  struct Release {  // the sums take no memory between passes
    std::vector<double>& v;
    ~Release() { std::vector<double>().swap(v); }
  } release{p.v};
  settle_partner_sums(p.v, p.atoms, p.lanes, engy.energy.data(), ge, sitmap);
}

void screened_pairs(PairBatchWorkspace& batch, const ScreenedList& pairs, const ScreenedOutputs& out,
                    const EnergyRequest& request, bool long_list, bool screened) {
  setup_and_run(batch, pairs, out, request, long_list, screened);
}

void erfall(PairBatchWorkspace& batch, const ScreenedList& pairs, const ScreenedOutputs& out,
            const EnergyRequest& request, bool screened) {
  const int nlist = pairs.nlist;
  const double qq = pairs.qq;
  if (nlist < 1) return;
  const Crystal& crystal = crystal_of(request);
  const RunModel& model = model_of(request);
  const int order = request.order;
  double loc_a[3], loc_b[3];
  const KernelSpeciesPair& species = batch.kernel_species;
  const SpeciesComponents& sets = species.moments.components(model.species_multipoles);
  species.moments.set_local_dipole(model.species_multipoles, species.species_a, loc_a);
  species.moments.set_local_dipole(model.species_multipoles, species.species_b, loc_b);
  const bool dip = pair_has_dipoles(model, species);
  const int top = orders_needed(dip, order);
  batch.dipole_words.dipoles = dip ? 1 : 0;
  if (!dip) {
    charge_pairs(batch, qq, nlist, top);
    return;
  }

  // Pairs with dipoles: energies, coefficients and the direct derivative terms, pair by pair.
  const double qa = sets(1, species.species_a);
  const double qb = sets(1, species.species_b);
  const bool strains = request.mode >= 2;
  const int ns = model.basis_atoms;  // sites of the layout
  DipolePair q;
  q.sgn = screened ? 1.0 : -1.0;  // complement forms are subtracted
  q.distinct = pairs.pass == 3 || ltrue(pairs.take_all);
  q.w = q.distinct ? 1.0 : 0.5;
  q.molecules = model.molecule_counts.molecules;
  q.rotating = model.molecule_counts.molecules - model.molecule_counts.free_ions;
  DipoleHessian h;
  // The layout of the evaluation, wanted with derivatives only.
  const EvaluationRecord* const layout = order >= 1 ? &record_of(request) : nullptr;
  for (int k = 1; k <= nlist; ++k) {
    const int p = pairs.list(k);
    const int row = pairs.cmap(p);
    q.ai = pairs.sites(row, 1);
    q.aj = pairs.sites(row, 2);
    for (int x = 0; x < 3; ++x) q.d[x] = pairs.sep(p, x + 1);
    // Each atom's whole dipole: its set's and the one induced on it.
    double own_a[3] = {loc_a[0], loc_a[1], loc_a[2]}, own_b[3] = {loc_b[0], loc_b[1], loc_b[2]};
    species.moments.add_induced_local(q.ai, own_a);
    species.moments.add_induced_local(q.aj, own_b);
    lab_dipole(model, crystal, q.ai, own_a, q.ma);
    lab_dipole(model, crystal, q.aj, own_b, q.mb);
    dipole_pair_energy(batch, q, k, qq, qa, qb, top);
    if (order < 1) continue;
    const EvaluationRecord& record = *layout;
    q.si = record.site_map.slot(q.ai);
    q.sj = record.site_map.slot(q.aj);
    q.rot_i = !ltrue(model.atom_flags.free_ion(q.ai));
    q.rot_j = !ltrue(model.atom_flags.free_ion(q.aj));
    q.mi = model.atom_records(q.ai).molecule;
    q.mj = model.atom_records(q.aj).molecule;
    dipole_pair_first(crystal, record, q, out.dsix, out.dextra, ns, strains);
    if (order < 2) continue;
    dipole_pair_site_blocks(q, qa, qb, h, out.fcs, record.strain_positions, strains);
    dipole_pair_molecular_blocks(q, h, out.fcm, strains);
  }
}

}  // namespace kalmort
