// minimiser/bonded/bonded_accumulators.cpp — site and strain derivatives of bonded terms from
// their reduced distance derivatives.
//
// A term's energy V depends on its pair distances r_p; the kernels report e_p = ∂V/∂(r_p²/2)
// and f_pq = ∂²V/∂(r_p²/2)∂(r_q²/2). With R_p = x_plus − x_minus the separation vector of pair
// p, g_pa = ∂(r_p²/2)/∂x_a = σ_pa R_p (σ = +1 for the atom at the head of R_p, −1 at its tail,
// 0 for an atom outside the pair), so
//   ∂V/∂x_a = Σ_p e_p g_pa,
//   ∂²V/∂x_a ∂x_b = Σ_pq f_pq g_pa g_qbᵀ − e_(ab) 1   (a ≠ b, (ab) the pair joining them).
// Site blocks are written once per pair of atoms; the energy driver's completion mirrors them and
// forms every self block from the translational sum rule, which also takes care of two atoms
// that are images of one site (their cross block cancels in that site's own block, so nothing
// is written for them). Every atom is a site of the layout, held fixed (FIX) or not: the
// assembly clears the held molecules' rows afterwards.
//
// Homogeneous strain ε (e1..e6 = xx, yy, zz, yz, zx, xy; off-diagonal elements of ε halved)
// moves every separation to (1 + ε) R, so ∂(r_p²/2)/∂e_s = Rᵀ E_s R = G_p,s, the product of the
// two components strain s names, and ∂²(r_p²/2)/∂e_s∂e_t = (E_s R)·(E_t R). Hence
//   ∂V/∂e_s = Σ_p e_p G_p,s,
//   ∂²V/∂e_s∂e_t = Σ_pq G_p,s f_pq G_q,t + Σ_p e_p (E_s R_p)·(E_t R_p),
// the last sum being a combination of the first derivatives (written out in add_strain_pairs).
// The assembly forms the molecular blocks of translations and rotations with strains from
// nothing in the site layout, so the strain members add them to the molecular matrix when the
// energy driver lends it: for a translation of the molecule of atom a (Cartesian, the centre
// following the strain) ∂²V/∂x_a∂e_s = Σ_p σ_pa (R_p Σ_q f_pq G_q,s + e_p E_s R_p), and a
// rotation of it turns that force change by ρ_a ×.
#include "bonded/bonded_energy.hpp"

#include "bonded/bonded_blocks.hpp"
#include "crystal/basis_blocks.hpp"
#include "crystal/bond_tables.hpp"
#include "crystal/lattice_block.hpp"
#include "crystal/molecule_blocks.hpp"
#include "crystal/run_model.hpp"
#include "crystal/multipole_blocks.hpp"
#include "crystal/species_blocks.hpp"
#include "evaluation/contacts.hpp"
#include "evaluation/energy_terms.hpp"
#include "evaluation/evaluation_record.hpp"
#include "evaluation/sum_constants.hpp"
#include "logical.hpp"
#include "run_settings/cutoffs.hpp"
#include "run_settings/print_control.hpp"
#include "run_settings/run_control.hpp"

namespace kalmort {
namespace {

// Atoms and pairs of a term: pair p joins atom head[p] (plus) to atom tail[p] (minus), its
// vector R_p = x_head − x_tail; pair_of[a][b] is the pair joining atoms a and b.
struct TermLayout {
  int atoms;
  int pairs;
  int head[6];
  int tail[6];
  int pair_of[4][4];

  // σ_pa: +1 at the head of R_p, −1 at its tail, 0 for an atom outside the pair.
  constexpr double sigma(int p, int a) const { return head[p] == a ? 1.0 : (tail[p] == a ? -1.0 : 0.0); }
};
// Bond angle (I, J, K): R1 = I − J, I − K, J − K.
constexpr TermLayout kAngleLayout{3, 3, {0, 0, 1}, {1, 2, 2},
                                  {{-1, 0, 1, -1}, {0, -1, 2, -1}, {1, 2, -1, -1}, {-1, -1, -1, -1}}};
// Torsion (I, J, K, L): R1 = J − I, K − I, L − J, K − J, L − I, L − K.
constexpr TermLayout kTorsionLayout{4, 6, {1, 2, 3, 2, 3, 3}, {0, 0, 1, 1, 0, 2},
                                    {{-1, 0, 1, 4}, {0, -1, 3, 2}, {1, 3, -1, 5}, {4, 2, 5, -1}}};

// One term as the accumulators see it (only the parts the derivative order needs are filled).
struct Term {
  double r[6][3];   // separation vectors
  double e[6];      // e_p
  double f[6][6];   // f_pq, full symmetric (order 2)
  double g[6][6];   // G_p,s (strain part)
  int site[4];      // slots in the site layout
  int atom[4];      // basis-atom numbers
};

// The strain products G_p,s of every pair.
template <const TermLayout& l>
void strain_products(Term& t) {
  for (int p = 0; p < l.pairs; ++p) {
    for (int s = 0; s < 6; ++s) t.g[p][s] = t.r[p][INDSTR[0][s] - 1] * t.r[p][INDSTR[1][s] - 1];
  }
}

// Site part of one term: first derivatives, and at order 2 the blocks of its pairs of atoms.
// SAME_SITE(a, b) tells whether atoms a and b are images of one basis site.
template <const TermLayout& l, typename SameSite>
void site_part(const Term& t, FView<double, 2> a, FView<double, 1> d, int order, SameSite same_site) {
  for (int at = 0; at < l.atoms; ++at) {
    const int v = t.site[at];
    for (int c = 0; c < 3; ++c) {
      double sum = 0.0;
      for (int p = 0; p < l.pairs; ++p) sum += l.sigma(p, at) * t.e[p] * t.r[p][c];
      d(3 * (v - 1) + c + 1) += sum;
    }
  }
  if (order < 2) return;
  // F[a][q] = Σ_p f_pq g_pa: how the derivative of r_q²/2 enters atom a's force.
  double fa[4][6][3] = {};
  for (int at = 0; at < l.atoms; ++at) {
    for (int q = 0; q < l.pairs; ++q) {
      for (int p = 0; p < l.pairs; ++p) {
        const double sg = l.sigma(p, at);
        if (sg == 0.0) continue;
        for (int c = 0; c < 3; ++c) fa[at][q][c] += sg * t.f[p][q] * t.r[p][c];
      }
    }
  }
  for (int x = 0; x < l.atoms; ++x) {
    for (int y = x + 1; y < l.atoms; ++y) {
      if (same_site(x, y)) continue;
      const int vx = t.site[x], vy = t.site[y];
      const double exy = t.e[l.pair_of[x][y]];
      double b[3][3];
      for (int c = 0; c < 3; ++c) {
        for (int dd = 0; dd < 3; ++dd) {
          double sum = c == dd ? -exy : 0.0;
          for (int q = 0; q < l.pairs; ++q) sum += fa[x][q][c] * l.sigma(q, y) * t.r[q][dd];
          b[c][dd] = sum;
        }
      }
      for (int c = 0; c < 3; ++c) {
        for (int dd = 0; dd < 3; ++dd) a(3 * (vx - 1) + c + 1, 3 * (vy - 1) + dd + 1) += b[c][dd];
      }
    }
  }
}

// E_s R: the change of a vector R under unit strain s (off-diagonal elements halved).
void strained(const double r[3], int s, double out[3]) {
  out[0] = out[1] = out[2] = 0.0;
  switch (s) {
    case 0: out[0] = r[0]; break;
    case 1: out[1] = r[1]; break;
    case 2: out[2] = r[2]; break;
    case 3: out[1] = 0.5 * r[2]; out[2] = 0.5 * r[1]; break;
    case 4: out[0] = 0.5 * r[2]; out[2] = 0.5 * r[0]; break;
    default: out[0] = 0.5 * r[1]; out[1] = 0.5 * r[0]; break;
  }
}

// Strain part of one term, at the strain positions of the layout of BLOCK's record. X collects
// Σ_p e_p G_p,s for the strain–strain terms in e_p.
template <const TermLayout& l>
void strain_part(const BondedBlock& block, const Crystal& crystal, const Term& t,
                 FView<double, 2> a, FView<double, 1> d, int order, double x[6]) {
  int e[6];
  const BondedMolecularMatrix& matrix = block.matrix;
  const EvaluationRecord& record = block.record;
  for (int s = 0; s < 6; ++s) e[s] = record.strain_positions.position(s + 1);
  for (int s = 0; s < 6; ++s) {
    double sum = 0.0;
    for (int p = 0; p < l.pairs; ++p) sum += t.e[p] * t.g[p][s];
    d(e[s]) += sum;
    x[s] += sum;
  }
  if (order < 2) return;
  // H[p][s] = Σ_q f_pq G_q,s = ∂e_p/∂e_s.
  double h[6][6];
  for (int p = 0; p < l.pairs; ++p) {
    for (int s = 0; s < 6; ++s) {
      double sum = 0.0;
      for (int q = 0; q < l.pairs; ++q) sum += t.f[p][q] * t.g[q][s];
      h[p][s] = sum;
    }
  }
  // Strain–strain, upper triangle.
  for (int s = 0; s < 6; ++s) {
    for (int u = s; u < 6; ++u) {
      double sum = 0.0;
      for (int p = 0; p < l.pairs; ++p) sum += t.g[p][u] * h[p][s];
      a(e[s], e[u]) += sum;
    }
  }
  // Site–strain rows of the atoms.
  const bool molecular = matrix.lent;
  const MoleculeCounts& counts = block.model.molecule_counts;
  const int nrot = counts.rotating();
  for (int at = 0; at < l.atoms; ++at) {
    const int v = t.site[at];
    double w[3][6] = {};  // ∂²V/∂x_a,c ∂e_s with the atom moved in the lab frame
    for (int c = 0; c < 3; ++c) {
      for (int s = 0; s < 6; ++s) {
        double sum = 0.0;
        for (int p = 0; p < l.pairs; ++p) sum += l.sigma(p, at) * t.r[p][c] * h[p][s];
        a(3 * (v - 1) + c + 1, e[s]) += sum;
        w[c][s] = sum;
      }
    }
    if (!molecular) continue;
    for (int p = 0; p < l.pairs; ++p) {
      const double sg = l.sigma(p, at);
      if (sg == 0.0) continue;
      for (int s = 0; s < 6; ++s) {
        double er[3];
        strained(t.r[p], s, er);
        for (int c = 0; c < 3; ++c) w[c][s] += sg * t.e[p] * er[c];
      }
    }
    FView<double, 2> fcm = matrix.fcm;
    const int atom = t.atom[at];
    const int m = block.model.atom_records(atom).molecule;
    auto add = [&](int row, int s, double value) {
      fcm(row, counts.strain_row(s + 1)) += value;
      fcm(counts.strain_row(s + 1), row) += value;
    };
    for (int s = 0; s < 6; ++s) {
      for (int c = 0; c < 3; ++c) add(counts.translation_row(m, c + 1), s, w[c][s]);
    }
    if (m > nrot) continue;
    const int q = record.site_map.list_position(atom);
    const double rho[3] = {crystal.relative_position(1, q), crystal.relative_position(2, q),
                           crystal.relative_position(3, q)};
    for (int s = 0; s < 6; ++s) {
      const double turn[3] = {rho[1] * w[2][s] - rho[2] * w[1][s], rho[2] * w[0][s] - rho[0] * w[2][s],
                              rho[0] * w[1][s] - rho[1] * w[0][s]};
      for (int c = 0; c < 3; ++c) add(counts.rotation_row(m, c + 1), s, turn[c]);
    }
  }
}

// The strain–strain terms in e_p, Σ_p e_p (E_s R_p)·(E_t R_p), from X_k = Σ_p e_p G_p,k;
// upper triangle, at the strain positions NSIND.
void add_strain_pairs(FView<double, 2> a, const StrainPositions& nsind, const double x[6]) {
  int e[6];
  for (int s = 0; s < 6; ++s) e[s] = nsind.position(s + 1);
  a(e[0], e[0]) += x[0];
  a(e[1], e[1]) += x[1];
  a(e[2], e[2]) += x[2];
  a(e[3], e[3]) += 0.25 * (x[1] + x[2]);
  a(e[4], e[4]) += 0.25 * (x[0] + x[2]);
  a(e[5], e[5]) += 0.25 * (x[0] + x[1]);
  a(e[0], e[4]) += 0.5 * x[4];
  a(e[0], e[5]) += 0.5 * x[5];
  a(e[1], e[3]) += 0.5 * x[3];
  a(e[1], e[5]) += 0.5 * x[5];
  a(e[2], e[3]) += 0.5 * x[3];
  a(e[2], e[4]) += 0.5 * x[4];
  a(e[3], e[4]) += 0.25 * x[5];
  a(e[3], e[5]) += 0.25 * x[4];
  a(e[4], e[5]) += 0.25 * x[3];
}

// A bond-angle term from the driver's records.
Term angle_term(const BondedTermAtoms& naind, FView<double, 2> r1, FView<double, 1> ed1, FView<double, 1> ed2, int order) {
  Term t;
  for (int p = 0; p < 3; ++p) {
    for (int c = 0; c < 3; ++c) t.r[p][c] = r1(c + 1, p + 1);
    t.e[p] = ed1(p + 1);
  }
  if (order >= 2) {
    for (int p = 0; p < 3; ++p) {
      for (int q = 0; q < 3; ++q) t.f[p][q] = ed2(kAngleBond[p][q]);
    }
  }
  for (int k = 0; k < 3; ++k) {
    t.site[k] = naind.site(1, k + 1);
    t.atom[k] = naind.atom(1, k + 1);
  }
  return t;
}

// Torsion term N of the block.
Term torsion_term(const BondedTermAtoms& naind, FView<double, 2> r1, FView<double, 2> ed1, FView<double, 2> ed2, int order, int n) {
  Term t;
  for (int p = 0; p < 6; ++p) {
    for (int c = 0; c < 3; ++c) t.r[p][c] = r1(n, 3 * p + c + 1);
    t.e[p] = ed1(n, p + 1);
  }
  if (order >= 2) {
    for (int p = 0; p < 6; ++p) {
      for (int q = 0; q < 6; ++q) t.f[p][q] = ed2(n, KBOND[p][q]);
    }
  }
  for (int k = 0; k < 4; ++k) {
    t.site[k] = naind.site(n, k + 1);
    t.atom[k] = naind.atom(n, k + 1);
  }
  return t;
}

}  // namespace

void thbvbk(const BondedBlock& block, const Crystal& crystal, FView<double, 2> a, FView<double, 1> d,
            int /*n*/, FView<double, 2> r1, FView<double, 2> r2, FView<double, 1> ed1,
            FView<double, 1> ed2, int iorder) {
  if (iorder < 1) return;
  Term t = angle_term(block.atoms, r1, ed1, ed2, iorder);
  for (int p = 0; p < 3; ++p) {
    for (int s = 0; s < 6; ++s) t.g[p][s] = r2(s + 1, p + 1);
  }
  double x[6] = {};
  strain_part<kAngleLayout>(block, crystal, t, a, d, iorder, x);
  if (iorder >= 2) add_strain_pairs(a, block.record.strain_positions, x);
}

void thbvbs(const BondedBlock& block, FView<double, 2> a, FView<double, 1> d, int /*n*/,
            FView<double, 2> r1, FView<double, 1> ed1, FView<double, 1> ed2, FView<int, 1> labc,
            int iorder) {
  if (iorder < 1) return;
  const Term t = angle_term(block.atoms, r1, ed1, ed2, iorder);
  // LABC(p) is false when the two atoms of pair p are images of one site.
  site_part<kAngleLayout>(t, a, d, iorder,
                          [&](int x, int y) { return !shared::ltrue(labc(kAngleLayout.pair_of[x][y] + 1)); });
}

void torvbs(const BondedBlock& block, const Crystal& /*crystal*/, FView<double, 2> a,
            FView<double, 1> d, int /*n*/, FView<double, 2> r1, FView<double, 2> ed1,
            FView<double, 2> ed2, int iorder, int nterms) {
  if (iorder < 1) return;
  for (int k = 1; k <= nterms; ++k) {
    const Term t = torsion_term(block.atoms, r1, ed1, ed2, iorder, k);
    site_part<kTorsionLayout>(t, a, d, iorder, [&](int x, int y) { return t.atom[x] == t.atom[y]; });
  }
}

void torvbk(const BondedBlock& block, const Crystal& crystal, FView<double, 2> a,
            FView<double, 1> d, int /*n*/, FView<double, 2> r1, FView<double, 2> ed1,
            FView<double, 2> ed2, int iorder, int nterms) {
  if (iorder < 1) return;
  double x[6] = {};
  for (int k = 1; k <= nterms; ++k) {
    Term t = torsion_term(block.atoms, r1, ed1, ed2, iorder, k);
    strain_products<kTorsionLayout>(t);
    strain_part<kTorsionLayout>(block, crystal, t, a, d, iorder, x);
  }
  if (iorder >= 2) add_strain_pairs(a, block.record.strain_positions, x);
}

}  // namespace kalmort
