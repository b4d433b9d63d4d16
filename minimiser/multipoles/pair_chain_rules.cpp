// minimiser/multipoles/pair_chain_rules.cpp — the chain rules of the multipole pair sum: pair
// derivatives of a batch (16 pair variables) into the energy driver's site gradients, site
// fields, molecular rotation gradients, strain derivatives and second-derivative matrices.
//
// Pair variables w: w1 = R²/2, w2..4 = z_a,k = a_k·R⃗, w5..7 = z_b,k = b_k·R⃗, w8..16 = c_ij = a_i·b_j
// (row by row). GRAD(u) = ∂E/∂w_u and, with SEC(1,1) converted by the caller, SEC(u,v) =
// ∂²E/∂w_u∂w_v. A pair depends on nine local coordinates y: the separation R⃗ of the sites (A
// to B) and small turns φ_A, φ_B of the two frames. With J = ∂w/∂y
//   w1:   (R⃗, 0, 0)      z_a,k: (a_k, a_k × R⃗, 0)      z_b,k: (b_k, 0, b_k × R⃗)
//   c_ij: (0, a_i × b_j, b_j × a_i)
// the energy's Hessian in y is Hyy = Jᵀ SEC J + Σ_u GRAD(u) ∂²w_u/∂y∂y, the second derivatives
// of w taken for turns by the exponential of the rotation vector (second-order turn of a vector
// v: ½(ê_i × (ê_j × v) + ê_j × (ê_i × v))).
//
// The molecular coordinates move y as the assembly of the energy driver does: a translation of
// the molecule of end A moves R⃗ by −t (end B: +t); a turn θ of the molecule of end A turns its
// frame (φ_A += θ) and its site (R⃗ −= θ × ρ_A; end B: φ_B += θ, R⃗ += θ × ρ_B); strain e_m moves
// the molecule centres, R⃗ += Δ_m = ε_m D, D = ρ_A + R⃗ − ρ_B (centres follow the cell, offsets,
// frames and translations do not). The assembly already forms, from the site blocks this file
// puts into AMAT and from the site gradients, every term in which only sites move: the
// translation–translation block, the site parts of translation–rotation and rotation–rotation
// and the second-order turn of the sites under the central gradient GCEN. What is added to WMAT
// here is the rest of each block: the frame turns, the second-order turn of the sites under the
// orientation gradient GORI (which the assembly leaves out of its second-order term), and the
// whole translation–strain, rotation–strain and strain–strain blocks.
#include <cmath>

#include "crystal/capacities.hpp"
#include "crystal/molecule_blocks.hpp"
#include "crystal/basis_blocks.hpp"
#include "crystal/run_model.hpp"
#include "evaluation/energy_terms.hpp"
#include "evaluation/evaluation_record.hpp"
#include "logical.hpp"
#include "multipoles/kernel_contract.hpp"
#include "multipoles/multipole_kernels.hpp"

namespace kalmort {
namespace {

using shared::ltrue;

struct V3 {
  double x[3];
  double operator[](int i) const { return x[i]; }
  double& operator[](int i) { return x[i]; }
};

inline V3 cross3(const V3& a, const V3& b) {
  return {{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}};
}
inline double dot3(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The molecular bookkeeping of one end of a pair.
struct End {
  int slot = 0;        // site-layout slot (0: held fixed, receives nothing)
  int molecule = 0;
  bool takes = false;  // the end is free and has a slot
  bool turns = false;  // its molecule has rotation variables
  bool frame = false;  // ... and its frame turns with it (a molecule with axes)
};

// Molecules 1..nrot rotate (free ions come last); those with axes carry turning frames. The slot
// is the atom's in the site map SITMAP of the evaluation.
End end_of(const RunModel& model, const SiteMap& sitmap, int atom, bool free_species) {
  End e;
  e.slot = sitmap.slot(atom);
  e.molecule = model.atom_records(atom).molecule;
  e.takes = free_species && e.slot > 0;
  const int nrot = model.molecule_counts.molecules - model.molecule_counts.free_ions;
  e.turns = e.takes && e.molecule >= 1 && e.molecule <= nrot;
  e.frame = e.turns && e.molecule <= model.molecule_frames.highest_explicit && e.molecule <= kMaxMolecules;
  return e;
}

// Rows of the molecular layout: translation c of molecule m, rotation c, strain k; the
// translations of all N molecules come first, then the turns of those that are not free ions.
inline int trow(int m, int c) { return MoleculeCounts::translation_row(m, c); }
inline int rrow(const MoleculeCounts& n, int m, int c) { return n.rotation_row(m, c); }
inline int srow(const MoleculeCounts& n, int k) { return n.strain_row(k); }

// The strain move Δ_m = ε_m D of a centre separation D for the unit strains xx, yy, zz, yz,
// zx, xy (off-diagonal strain elements halved).
inline void strain_moves(const V3& d, V3 u[6]) {
  for (int m = 0; m < 6; ++m) u[m] = {{0.0, 0.0, 0.0}};
  u[0][0] = d[0];
  u[1][1] = d[1];
  u[2][2] = d[2];
  u[3][1] = 0.5 * d[2];
  u[3][2] = 0.5 * d[1];
  u[4][0] = 0.5 * d[2];
  u[4][2] = 0.5 * d[0];
  u[5][0] = 0.5 * d[1];
  u[5][1] = 0.5 * d[0];
}

// One pair of a batch: geometry and which pair variables are in play.
struct PairGeometry {
  V3 r;        // R⃗ = R e
  V3 a[3];     // frame of A (columns)
  V3 b[3];     // frame of B
  V3 rho_a, rho_b;
  bool za = false, zb = false, cosines = false;
};

PairGeometry geometry(int l, FView<double, 1> rr, FView<double, 2> er, FView<double, 2> raaa,
                      FView<double, 2> rbbb, FView<double, 4> frames, bool za, bool zb,
                      bool cosines) {
  PairGeometry g;
  for (int c = 0; c < 3; ++c) {
    g.r[c] = rr(l) * er(c + 1, l);
    g.rho_a[c] = raaa(c + 1, l);
    g.rho_b[c] = rbbb(c + 1, l);
    for (int k = 0; k < 3; ++k) {
      g.a[k][c] = frames(c + 1, k + 1, 1, l);
      g.b[k][c] = frames(c + 1, k + 1, 2, l);
    }
  }
  g.za = za;
  g.zb = zb;
  g.cosines = cosines;
  return g;
}

// The energy's Hessian of one pair in its nine local coordinates y = (R⃗, φ_A, φ_B), by blocks:
// r[c] is the row of R_c (columns R, φ_A, φ_B), aa, ab, bb the frame–frame blocks (aa and bb
// symmetric, ab[i][j] = ∂²E/∂φ_A,i∂φ_B,j).
struct PairHessian {
  double r[3][9];
  double aa[3][3], ab[3][3], bb[3][3];
};

// Hyy = Jᵀ SEC J + Σ_u GRAD(u) ∂²w_u/∂y∂y of one pair, and the orientation part V = Va + Vb of
// ∂E/∂R⃗. The Jacobian is sparse by blocks and the code keeps only its non-zero blocks:
//   R_c:  (R_c, a_k,c (z_a,k), b_k,c (z_b,k), 0)
//   φ_A:  (0, Xa = a_k × R⃗ (z_a,k), 0, C = a_i × b_j (c_ij))
//   φ_B:  (0, 0, Xb = b_k × R⃗ (z_b,k), −C)
// First the rows of Jᵀ SEC (R: K; φ_A: Pa + Q; φ_B: Pb − Q, the cosine part Q = C·SEC shared by
// both frames) over fixed blocks of SEC, then each of them against the non-zero blocks of J
// only. ZA, ZB: the projections on A's, B's frame are in play; COS: the cosines are. Entries of
// SEC and GRAD for variables out of play never reach the result.
template <bool ZA, bool ZB, bool COS>
void pair_hessian(const PairGeometry& g, const double* packed, const double* gl, PairHessian& h, V3& v) {
  static_assert(!COS || (ZA && ZB), "cosines need both frames");
  // SEC as a full symmetric matrix; it holds the upper triangle row by row.
  alignas(64) double s[16][16];
  for (int u = 0; u < 16; ++u) {
    for (int w = u; w < 16; ++w) s[u][w] = s[w][u] = *packed++;
  }
  // The turned-frame blocks of J: xa[c][k] = (a_k × R⃗)_c, xb likewise, cx[c][3i + j] = (a_i × b_j)_c.
  double xa[3][3] = {}, xb[3][3] = {}, cx[3][9] = {};
  for (int k = 0; k < 3; ++k) {
    if constexpr (ZA) {
      const V3 x = cross3(g.a[k], g.r);
      for (int c = 0; c < 3; ++c) xa[c][k] = x[c];
    }
    if constexpr (ZB) {
      const V3 x = cross3(g.b[k], g.r);
      for (int c = 0; c < 3; ++c) xb[c][k] = x[c];
    }
  }
  if constexpr (COS) {
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        const V3 x = cross3(g.a[i], g.b[j]);
        for (int c = 0; c < 3; ++c) cx[c][3 * i + j] = x[c];
      }
    }
  }

  // Rows of Jᵀ SEC, column by column of SEC (SEC symmetric: its column u is its row u), so that
  // each entry of SEC is loaded once for all nine rows: K for R⃗, Ma = Pa + Q for φ_A and
  // Mb = Pb − Q for φ_B.
  alignas(64) double kr[3][16], ma[3][16], mb[3][16];
  for (int u = 0; u < 16; ++u) {
    for (int c = 0; c < 3; ++c) {
      double k = g.r[c] * s[0][u], pa = 0.0, pb = 0.0, q = 0.0;
      if constexpr (ZA) {
        k += g.a[0][c] * s[1][u] + g.a[1][c] * s[2][u] + g.a[2][c] * s[3][u];
        pa = xa[c][0] * s[1][u] + xa[c][1] * s[2][u] + xa[c][2] * s[3][u];
      }
      if constexpr (ZB) {
        k += g.b[0][c] * s[4][u] + g.b[1][c] * s[5][u] + g.b[2][c] * s[6][u];
        pb = xb[c][0] * s[4][u] + xb[c][1] * s[5][u] + xb[c][2] * s[6][u];
      }
      if constexpr (COS) {
        for (int p = 0; p < 9; ++p) q += cx[c][p] * s[7 + p][u];
      }
      kr[c][u] = k;
      ma[c][u] = pa + q;
      mb[c][u] = pb - q;
    }
  }

  // Those rows against the non-zero blocks of J's columns. The cosine columns of φ_A and φ_B
  // differ in sign only, so each row meets them once: T(m, i) = Σ_p m_c,p (a × b)_p,i.
  auto cosine_part = [&](const double* m, int i) {
    double t = 0.0;
    if constexpr (COS) {
      for (int p = 0; p < 9; ++p) t += m[7 + p] * cx[i][p];
    }
    return t;
  };
  auto za_part = [&](const double* m, int i) {  // m · the z_a rows of J's column φ_A,i
    if constexpr (ZA) return m[1] * xa[i][0] + m[2] * xa[i][1] + m[3] * xa[i][2];
    return 0.0;
  };
  auto zb_part = [&](const double* m, int i) {  // m · the z_b rows of J's column φ_B,i
    if constexpr (ZB) return m[4] * xb[i][0] + m[5] * xb[i][1] + m[6] * xb[i][2];
    return 0.0;
  };
  for (int c = 0; c < 3; ++c) {
    // R–R (upper triangle, mirrored): columns R_x of J are (R_x, a_k,x, b_k,x, 0).
    for (int x = c; x < 3; ++x) {
      double t = kr[c][0] * g.r[x];
      if constexpr (ZA) t += kr[c][1] * g.a[0][x] + kr[c][2] * g.a[1][x] + kr[c][3] * g.a[2][x];
      if constexpr (ZB) t += kr[c][4] * g.b[0][x] + kr[c][5] * g.b[1][x] + kr[c][6] * g.b[2][x];
      h.r[c][x] = h.r[x][c] = t;
    }
    for (int i = 0; i < 3; ++i) {
      const double t = cosine_part(kr[c], i);
      h.r[c][3 + i] = za_part(kr[c], i) + t;
      h.r[c][6 + i] = zb_part(kr[c], i) - t;
    }
  }
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      const double t = cosine_part(ma[i], j);
      if (j >= i) h.aa[i][j] = h.aa[j][i] = za_part(ma[i], j) + t;
      h.ab[i][j] = zb_part(ma[i], j) - t;
    }
    for (int j = i; j < 3; ++j) h.bb[i][j] = h.bb[j][i] = zb_part(mb[i], j) - cosine_part(mb[i], j);
  }

  // + Σ GRAD(u) ∂²w_u/∂y∂y. With Va = Σ GRAD(z_a,k) a_k, Vb = Σ GRAD(z_b,k) b_k and
  // C = Σ GRAD(c_ij) a_i b_jᵀ:
  //   RR: GRAD(1) I;  R φ_A: ∂/∂φ_i of Va = ê_i × Va;  R φ_B: ê_i × Vb;
  //   φ_A φ_A: sym(R Vaᵀ) − (R·Va) I + sym(C) − tr C I;  φ_B φ_B: the same with Vb;
  //   φ_A,i φ_B,j: tr C δ_ij − C_ji.
  V3 va{{0.0, 0.0, 0.0}}, vb{{0.0, 0.0, 0.0}};
  for (int k = 0; k < 3; ++k) {
    for (int c = 0; c < 3; ++c) {
      if constexpr (ZA) va[c] += gl[1 + k] * g.a[k][c];
      if constexpr (ZB) vb[c] += gl[4 + k] * g.b[k][c];
    }
  }
  double cm[3][3] = {};
  if constexpr (COS) {
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        const double gij = gl[7 + 3 * i + j];
        for (int x = 0; x < 3; ++x) {
          for (int y = 0; y < 3; ++y) cm[x][y] += gij * g.a[i][x] * g.b[j][y];
        }
      }
    }
  }
  const double trc = cm[0][0] + cm[1][1] + cm[2][2];
  const double rva = dot3(g.r, va), rvb = dot3(g.r, vb);
  for (int c = 0; c < 3; ++c) h.r[c][c] += gl[0];
  for (int i = 0; i < 3; ++i) {
    V3 ei{{0.0, 0.0, 0.0}};
    ei[i] = 1.0;
    const V3 xva = cross3(ei, va), xvb = cross3(ei, vb);
    for (int c = 0; c < 3; ++c) {
      h.r[c][3 + i] += xva[c];
      h.r[c][6 + i] += xvb[c];
    }
    for (int j = 0; j < 3; ++j) {
      const double sym_c = 0.5 * (cm[i][j] + cm[j][i]) - (i == j ? trc : 0.0);
      h.aa[i][j] += 0.5 * (g.r[i] * va[j] + g.r[j] * va[i]) - (i == j ? rva : 0.0) + sym_c;
      h.bb[i][j] += 0.5 * (g.r[i] * vb[j] + g.r[j] * vb[i]) - (i == j ? rvb : 0.0) + sym_c;
      h.ab[i][j] += (i == j ? trc : 0.0) - cm[j][i];
    }
  }
  for (int c = 0; c < 3; ++c) v[c] = va[c] + vb[c];
}

using PairHessianFn = void (*)(const PairGeometry&, const double*, const double*, PairHessian&, V3&);

PairHessianFn pair_hessian_for(bool za, bool zb, bool cosines) {
  if (cosines) return pair_hessian<true, true, true>;
  if (za && zb) return pair_hessian<true, true, false>;
  if (za) return pair_hessian<true, false, false>;
  if (zb) return pair_hessian<false, true, false>;
  return pair_hessian<false, false, false>;
}

// What the consecutive pairs of one atom pair (the translations of one molecule pair, which the
// pair sum lists one after the other) add to the matrices. Every entry they reach is linear in
// the pair's Hyy, V and strain columns HD, and the ends, offsets and turns are the same for all
// of them, so their sums are scattered once per run rather than once per pair.
struct AtomPairRun {
  int atom_a = 0, atom_b = 0;
  V3 rho_a, rho_b;
  End ea, eb;
  PairHessian h;   // Σ Hyy
  V3 v;            // Σ V
  double hd[6][9];  // Σ HD: HD[m][y] = ∂²E/∂y∂R⃗ · Δ_m

  bool holds(int a, int b, const PairGeometry& g) const {
    if (a != atom_a || b != atom_b) return false;
    for (int c = 0; c < 3; ++c) {
      if (g.rho_a[c] != rho_a[c] || g.rho_b[c] != rho_b[c]) return false;
    }
    return true;
  }
  void start(const RunModel& model, const SiteMap& sitmap, int a, int b, const PairGeometry& g, bool free_a,
             bool free_b) {
    atom_a = a;
    atom_b = b;
    rho_a = g.rho_a;
    rho_b = g.rho_b;
    ea = end_of(model, sitmap, a, free_a);
    eb = end_of(model, sitmap, b, free_b);
    h = PairHessian{};
    v = {{0.0, 0.0, 0.0}};
    for (auto& row : hd) {
      for (double& x : row) x = 0.0;
    }
  }
  void add(const PairHessian& p, const V3& pv) {
    double* to = &h.r[0][0];
    const double* from = &p.r[0][0];
    for (int k = 0; k < 54; ++k) to[k] += from[k];
    for (int c = 0; c < 3; ++c) v[c] += pv[c];
  }
};
static_assert(sizeof(PairHessian) == 54 * sizeof(double), "the blocks are summed as one array");

// The run's sums into AMAT and WMAT. Site–site block H = ∂²E/∂R⃗∂R⃗ into AMAT: −H at (A, B) with
// both ends free (the completion mirrors it and forms the own blocks from it). With one end
// free, +H on that end's own block, upper triangle only: the completion adds each off-diagonal
// pair of an own block into both of its entries. The rest goes to WMAT at WEIGHT.
void scatter_run(const AtomPairRun& run, const MoleculeCounts& counts, FView<double, 2> amat, FView<double, 2> wmat,
                 int kind, double weight, bool strains) {
  const End& ea = run.ea;
  const End& eb = run.eb;
  const PairHessian& h = run.h;
  if (kind != 2) {
    if (ea.takes && eb.takes) {
      for (int x = 0; x < 3; ++x) {
        for (int y = 0; y < 3; ++y) amat(3 * (ea.slot - 1) + x + 1, 3 * (eb.slot - 1) + y + 1) -= h.r[x][y];
      }
    } else if (ea.takes || eb.takes) {
      const int s = ea.takes ? ea.slot : eb.slot;
      for (int x = 0; x < 3; ++x) {
        for (int y = x; y < 3; ++y) amat(3 * (s - 1) + x + 1, 3 * (s - 1) + y + 1) += h.r[x][y];
      }
    }
  }
  if (!ea.takes && !eb.takes) return;

  // How a turn of each end moves y: the R⃗ rows by ∓ ê_i × ρ (TURN), the frame rows of its own
  // end by the identity when its frame turns.
  const End* ends[2] = {&ea, &eb};
  double turn[2][3][3];  // turn[e][c][i]: R⃗ component c for a turn about axis i
  for (int e = 0; e < 2; ++e) {
    const V3& rho = e == 0 ? run.rho_a : run.rho_b;
    const double sign = e == 0 ? -1.0 : 1.0;
    for (int i = 0; i < 3; ++i) {
      V3 ei{{0.0, 0.0, 0.0}};
      ei[i] = 1.0;
      const V3 x = cross3(ei, rho);
      for (int c = 0; c < 3; ++c) turn[e][c][i] = sign * x[c];
    }
  }
  // The frame–frame block of ends e and f: hff(e, f, i, j) = ∂²E/∂φ_e,i∂φ_f,j.
  auto hff = [&](int e, int f, int i, int j) {
    if (e == 0) return f == 0 ? h.aa[i][j] : h.ab[i][j];
    return f == 0 ? h.ab[j][i] : h.bb[i][j];
  };

  // Rotation–rotation blocks, every combination of the two ends: the whole block less the
  // products of site moves (formed by the assembly from the site blocks), that is the
  // site–frame, frame–site and frame–frame parts of Hyy.
  for (int e = 0; e < 2; ++e) {
    if (!ends[e]->turns) continue;
    for (int f = 0; f < 2; ++f) {
      if (!ends[f]->turns) continue;
      double blk[3][3] = {};
      const int fe = 3 + 3 * e, ff = 3 + 3 * f;
      if (ends[f]->frame) {
        for (int i = 0; i < 3; ++i) {
          for (int j = 0; j < 3; ++j) {
            blk[i][j] += turn[e][0][i] * h.r[0][ff + j] + turn[e][1][i] * h.r[1][ff + j] + turn[e][2][i] * h.r[2][ff + j];
          }
        }
      }
      if (ends[e]->frame) {
        for (int i = 0; i < 3; ++i) {
          for (int j = 0; j < 3; ++j) {
            blk[i][j] += h.r[0][fe + i] * turn[f][0][j] + h.r[1][fe + i] * turn[f][1][j] + h.r[2][fe + i] * turn[f][2][j];
            if (ends[f]->frame) blk[i][j] += hff(e, f, i, j);
          }
        }
      }
      if (e == f) {
        // V · (second-order turn of the site): for A R⃗ moves by −, for B by +.
        const V3& rho = e == 0 ? run.rho_a : run.rho_b;
        const double sign = e == 0 ? -1.0 : 1.0;
        const double vr = dot3(run.v, rho);
        for (int i = 0; i < 3; ++i) {
          for (int j = 0; j < 3; ++j) {
            blk[i][j] += sign * (0.5 * (run.v[i] * rho[j] + run.v[j] * rho[i]) - (i == j ? vr : 0.0));
          }
        }
      }
      for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
          wmat(rrow(counts, ends[e]->molecule, i + 1), rrow(counts, ends[f]->molecule, j + 1)) += weight * blk[i][j];
        }
      }
    }
  }

  // Translation–rotation: the frame part (the site part comes from the site blocks).
  for (int e = 0; e < 2; ++e) {
    if (!ends[e]->takes) continue;
    const double sign = e == 0 ? -1.0 : 1.0;
    for (int f = 0; f < 2; ++f) {
      if (!ends[f]->frame) continue;
      for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < 3; ++i) {
          const double val = weight * sign * h.r[c][3 + 3 * f + i];
          wmat(trow(ends[e]->molecule, c + 1), rrow(counts, ends[f]->molecule, i + 1)) += val;
          wmat(rrow(counts, ends[f]->molecule, i + 1), trow(ends[e]->molecule, c + 1)) += val;
        }
      }
    }
  }

  if (!strains) return;
  // Translation–strain and rotation–strain: the centres move by Δ_m under the strains.
  for (int e = 0; e < 2; ++e) {
    if (!ends[e]->takes) continue;
    const int mol = ends[e]->molecule;
    const double sign = e == 0 ? -1.0 : 1.0;
    for (int m = 0; m < 6; ++m) {
      for (int c = 0; c < 3; ++c) {
        const double val = weight * sign * run.hd[m][c];
        wmat(trow(mol, c + 1), srow(counts, m + 1)) += val;
        wmat(srow(counts, m + 1), trow(mol, c + 1)) += val;
      }
      if (!ends[e]->turns) continue;
      for (int i = 0; i < 3; ++i) {
        double s = turn[e][0][i] * run.hd[m][0] + turn[e][1][i] * run.hd[m][1] + turn[e][2][i] * run.hd[m][2];
        if (ends[e]->frame) s += run.hd[m][3 + 3 * e + i];
        wmat(rrow(counts, mol, i + 1), srow(counts, m + 1)) += weight * s;
        wmat(srow(counts, m + 1), rrow(counts, mol, i + 1)) += weight * s;
      }
    }
  }
}
}  // namespace

void essg(const ChainRuleBatch& batch, FView<double, 2> grad, FView<double, 3> field,
          const SiteGradients& out, int pass, int mode, const EvaluationRecord& record) {
  const FView<double, 1> &rr = batch.rr, &gcen = out.gcen, &gori = out.gori, &fsite = out.fsite,
                         &gvec = out.gvec;
  const FView<double, 2> &er = batch.er, &raaa = batch.raaa, &rbbb = batch.rbbb;
  const FView<double, 4>& frames = batch.frames;
  const FView<int, 2>& inc = batch.inc;
  const MoleculeCounts& counts = batch.model->molecule_counts;
  const int n = batch.n, la = batch.la, lb = batch.lb, cross_terms = batch.cross_terms;
  const bool za = la >= 1, zb = lb >= 1;
  const bool cosines = ltrue(cross_terms) && za && zb;
  const double f = pass == 2 ? 0.5 : 1.0;
  for (int l = 1; l <= n; ++l) {
    const PairGeometry g = geometry(l, rr, er, raaa, rbbb, frames, za, zb, cosines);
    const End ea = end_of(*batch.model, record.site_map, inc(1, l), true);
    const End eb = end_of(*batch.model, record.site_map, inc(2, l), true);

    // ∂E/∂R⃗ = P + V: the central part through R²/2, the orientation part through the projections.
    V3 p, v{{0.0, 0.0, 0.0}};
    for (int c = 0; c < 3; ++c) p[c] = grad(1, l) * g.r[c];
    for (int k = 0; k < 3; ++k) {
      for (int c = 0; c < 3; ++c) {
        if (za) v[c] += grad(2 + k, l) * g.a[k][c];
        if (zb) v[c] += grad(5 + k, l) * g.b[k][c];
      }
    }
    // Site gradients: moving A moves R⃗ by minus its displacement, B by plus. The orientation
    // part is kept apart for a site of a turning molecule, whose torque and second-order turn
    // treat it apart; a site that never turns (a free ion, whose induced dipole or anisotropy
    // frame is fixed in the crystal axes) has no orientation, and all of ∂E/∂R⃗ is the
    // derivative by its position: its site force.
    for (int c = 0; c < 3; ++c) {
      if (ea.slot > 0) {
        gcen(3 * (ea.slot - 1) + c + 1) -= ea.turns ? p[c] : p[c] + v[c];
        if (ea.turns) gori(3 * (ea.slot - 1) + c + 1) -= v[c];
      }
      if (eb.slot > 0) {
        gcen(3 * (eb.slot - 1) + c + 1) += eb.turns ? p[c] : p[c] + v[c];
        if (eb.turns) gori(3 * (eb.slot - 1) + c + 1) += v[c];
      }
    }

    // Gradients of the electrostatic potential of each site's multipoles at the other site;
    // a site with its own images collects them at half weight.
    V3 fb, fa;
    for (int c = 0; c < 3; ++c) {
      fb[c] = field(1, l, 1) * g.r[c];
      fa[c] = field(1, l, 2) * g.r[c];
      for (int k = 0; k < 3; ++k) {
        if (za) fb[c] += field(2 + k, l, 1) * g.a[k][c];
        if (zb) fa[c] += field(5 + k, l, 2) * g.b[k][c];
      }
    }
    for (int c = 0; c < 3; ++c) {
      if (eb.slot > 0) fsite(3 * (eb.slot - 1) + c + 1) += f * fb[c];
      if (ea.slot > 0) fsite(3 * (ea.slot - 1) + c + 1) -= f * fa[c];
    }

    // Turns of the frames (the turns of the sites reach the rotations through the site
    // gradients). A site with its own images: the turn of the projections on A's frame at full
    // weight, the images being listed with both signs.
    V3 ta{{0.0, 0.0, 0.0}}, tb{{0.0, 0.0, 0.0}};
    for (int k = 0; k < 3; ++k) {
      if (za) {
        const V3 x = cross3(g.a[k], g.r);
        for (int c = 0; c < 3; ++c) ta[c] += grad(2 + k, l) * x[c];
      }
      if (pass != 2 && zb) {
        const V3 x = cross3(g.b[k], g.r);
        for (int c = 0; c < 3; ++c) tb[c] += grad(5 + k, l) * x[c];
      }
    }
    if (pass != 2 && cosines) {
      for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
          const double gij = grad(8 + 3 * i + j, l);
          const V3 x = cross3(g.a[i], g.b[j]);
          for (int c = 0; c < 3; ++c) {
            ta[c] += gij * x[c];
            tb[c] -= gij * x[c];
          }
        }
      }
    }
    if (ea.frame) {
      for (int c = 0; c < 3; ++c) gvec(rrow(counts, ea.molecule, c + 1)) += ta[c];
    }
    if (pass != 2 && eb.frame) {
      for (int c = 0; c < 3; ++c) gvec(rrow(counts, eb.molecule, c + 1)) += tb[c];
    }

    // Strain derivatives with the molecule centres following the cell.
    if (mode >= 2) {
      V3 d;
      for (int c = 0; c < 3; ++c) d[c] = g.rho_a[c] + g.r[c] - g.rho_b[c];
      const StrainPositions& nsind = record.strain_positions;
      auto add_strains = [&](FView<double, 1> target, const V3& q) {
        target(nsind.position(1)) += f * q[0] * d[0];
        target(nsind.position(2)) += f * q[1] * d[1];
        target(nsind.position(3)) += f * q[2] * d[2];
        target(nsind.position(4)) += 0.5 * f * (q[1] * d[2] + q[2] * d[1]);
        target(nsind.position(5)) += 0.5 * f * (q[2] * d[0] + q[0] * d[2]);
        target(nsind.position(6)) += 0.5 * f * (q[0] * d[1] + q[1] * d[0]);
      };
      add_strains(gcen, p);
      add_strains(gori, v);
    }
  }
}

void essw(const ChainRuleBatch& batch, FView<double, 2> grad, FView<double, 2> sec,
          FView<double, 2> amat, FView<double, 2> wmat, int kind, int free_a, int free_b, int mode,
          const EvaluationRecord& record) {
  const FView<double, 1>& rr = batch.rr;
  const FView<double, 2> &er = batch.er, &raaa = batch.raaa, &rbbb = batch.rbbb;
  const FView<double, 4>& frames = batch.frames;
  const FView<int, 2>& inc = batch.inc;
  const MoleculeCounts& counts = batch.model->molecule_counts;
  const int n = batch.n, la = batch.la, lb = batch.lb, cross_terms = batch.cross_terms;
  if (n < 1) return;
  const bool za = la >= 1, zb = lb >= 1;
  const bool cosines = ltrue(cross_terms) && za && zb;
  const PairHessianFn hessian = pair_hessian_for(za, zb, cosines);
  // A site with its own images: half the pair energy (the images come with both signs).
  const double weight = kind == 2 ? 0.5 : 1.0;
  const bool strains = mode >= 2;

  AtomPairRun run;
  bool open = false;
  double ss[6][6] = {};  // strain–strain block of the batch (upper triangle), unweighted
  for (int l = 1; l <= n; ++l) {
    const PairGeometry g = geometry(l, rr, er, raaa, rbbb, frames, za, zb, cosines);
    if (!open || !run.holds(inc(1, l), inc(2, l), g)) {
      if (open) scatter_run(run, batch.model->molecule_counts, amat, wmat, kind, weight, strains);
      run.start(*batch.model, record.site_map, inc(1, l), inc(2, l), g, ltrue(free_a), ltrue(free_b));
      open = true;
    }
    PairHessian h;
    V3 v;
    hessian(g, &sec(1, l), &grad(1, l), h, v);
    run.add(h, v);
    if (!strains) continue;

    // Strains move the centres: Δ_m = ε_m D (strain_moves), and HD[m][y] = Σ_c Hyy(y, R_c) Δ_m,c
    // is the column of Hyy along Δ_m. The strain–strain entry of m and k is Δ_m · HD[k][R⃗].
    V3 d;
    for (int c = 0; c < 3; ++c) d[c] = g.rho_a[c] + g.r[c] - g.rho_b[c];
    V3 delta[6];
    strain_moves(d, delta);
    double hd[6][9];
    for (int m = 0; m < 6; ++m) {
      for (int y = 0; y < 9; ++y) {
        hd[m][y] = h.r[0][y] * delta[m][0] + h.r[1][y] * delta[m][1] + h.r[2][y] * delta[m][2];
        run.hd[m][y] += hd[m][y];
      }
    }
    for (int m = 0; m < 6; ++m) {
      for (int k = m; k < 6; ++k) ss[m][k] += hd[k][0] * delta[m][0] + hd[k][1] * delta[m][1] + hd[k][2] * delta[m][2];
    }
  }
  scatter_run(run, batch.model->molecule_counts, amat, wmat, kind, weight, strains);
  if (strains) {
    for (int m = 0; m < 6; ++m) {
      for (int k = m; k < 6; ++k) wmat(srow(counts, m + 1), srow(counts, k + 1)) += weight * ss[m][k];
    }
  }
}

}  // namespace kalmort
