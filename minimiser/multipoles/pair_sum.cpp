// minimiser/multipoles/pair_sum.cpp — the direct-space multipole pair sum: every pair of atoms
// and every lattice translation of their molecules within the multipole cut-off, collected in
// batches of one species pair, one pass and one kind, with the energy broken down by class.
#include "multipoles/pair_sum.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "crystal/basis_blocks.hpp"
#include "crystal/capacities.hpp"
#include "crystal/lattice_block.hpp"
#include "crystal/molecule_axes.hpp"
#include "crystal/molecule_blocks.hpp"
#include "crystal/multipole_blocks.hpp"
#include "fortio/format.hpp"
#include "fortio/stop.hpp"
#include "evaluation/energy_terms.hpp"
#include "logical.hpp"
#include "multipoles/class_breakdown.hpp"
#include "multipoles/kernel_contract.hpp"
#include "multipoles/pair_batch.hpp"
#include "potentials/potential_blocks.hpp"
#include "run_settings/print_control.hpp"

namespace kalmort {
namespace {

using shared::ltrue;

constexpr double kCoulombEv = 14.3997584;  // e²/4πε₀, eV·Å
constexpr double kEvToKjMol = 96.484552;

// Cosines and cross products of the local axes of every ordered pair of molecules with axes
// (`XX`, `XXCROS`): xx(i + 3(j − 1), M1, M2) = a_i(M1)·a_j(M2) and
// xxcros(m + 3(i − 1) + 9(j − 1), M1, M2) = component m of a_i(M1) × a_j(M2). Built once per
// evaluation, so that a batch slot only copies them.
// The tables grow with the number of molecules with axes and are kept between evaluations. They
// hold 36 doubles per molecule pair, so above kMaxTabulatedAxes molecules (72 MB) the cosines and
// cross products are formed per batch instead of being looked up.
constexpr int kMaxTabulatedAxes = 500;
struct AxisTables {
  FArray<double, 3> xx;
  FArray<double, 3> xxcros;
};
AxisTables axis_tables;

using Frame = std::array<std::array<double, 3>, 3>;  // frame[k][c]: component c of axis k

// The local axes of molecule M of CRYSTAL; an atom without molecular axes (M above the highest
// molecule with axes) gets the crystal frame.
Frame frame_of(const Crystal& crystal, int m, int naxes) {
  Frame f{};
  for (int k = 0; k < 3; ++k) {
    for (int c = 0; c < 3; ++c) f[k][c] = m <= naxes ? crystal.rotation(c + 1, k + 1, m) : (k == c ? 1.0 : 0.0);
  }
  return f;
}

// Cosines (i fastest) and cross products (component fastest, then i, then j) of two frames.
void cosines_and_crosses(const Frame& a, const Frame& b, double* xx, double* cross) {
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 3; ++i) {
      xx[i + 3 * j] = a[i][0] * b[j][0] + a[i][1] * b[j][1] + a[i][2] * b[j][2];
      double* x = cross + 3 * i + 9 * j;
      x[0] = a[i][1] * b[j][2] - a[i][2] * b[j][1];
      x[1] = a[i][2] * b[j][0] - a[i][0] * b[j][2];
      x[2] = a[i][0] * b[j][1] - a[i][1] * b[j][0];
    }
  }
}

// Both tables for molecules 1..M: computed for M1 <= M2; the other order by transposing the
// cosines and by the sign change of the swapped cross product.
void build_axis_tables(const Crystal& crystal, int naxes) {
  if (naxes > kMaxTabulatedAxes) return;
  if (axis_tables.xx.size() == 0 || axis_tables.xx.extent(2) < naxes) {
    axis_tables.xx.resize(9, naxes, naxes);
    axis_tables.xxcros.resize(27, naxes, naxes);
  }
  for (int m1 = 1; m1 <= naxes; ++m1) {
    const Frame a = frame_of(crystal, m1, naxes);
    for (int m2 = m1; m2 <= naxes; ++m2) {
      const Frame b = frame_of(crystal, m2, naxes);
      cosines_and_crosses(a, b, &axis_tables.xx(1, m1, m2), &axis_tables.xxcros(1, m1, m2));
      if (m2 == m1) continue;
      for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) {
          axis_tables.xx(1 + j + 3 * i, m2, m1) = axis_tables.xx(1 + i + 3 * j, m1, m2);
          for (int c = 0; c < 3; ++c)
            axis_tables.xxcros(1 + c + 3 * j + 9 * i, m2, m1) = -axis_tables.xxcros(1 + c + 3 * i + 9 * j, m1, m2);
        }
      }
    }
  }
}

[[noreturn]] void linear_flag_error() {
  if (output_on()) fortio::write(6, R"(/,' ERROR - LINEAR MOLECULE FLAG ERROR',/)");
  fortio::stop(fortio::kFatal);
}

// One end of a site pair: its atom, molecule, position in its whole molecule and frame.
struct End {
  int atom = 0, molecule = 0;
  std::array<double, 3> rset{};
  Frame frame{};
};

End end_of(const Crystal& crystal, int atom, int naxes) {
  End e;
  e.atom = atom;
  e.molecule = system::atoms(atom).molecule;
  for (int c = 1; c <= 3; ++c) {
    double p = crystal.position(c, atom);
    for (int k = 1; k <= 3; ++k) p += rtable.cell_offset(k, atom) * crystal.lattis.vectors(c, k);
    e.rset[static_cast<std::size_t>(c - 1)] = p;
  }
  e.frame = frame_of(crystal, e.molecule, naxes);
  return e;
}

// The batch being collected and everything its flush needs (`pairtab`'s pass-through
// arguments).
class Collector {
 public:
  Collector(const PairSumTargets& t, int naxes) : t_(t), naxes_(naxes) {}

  std::array<double, kClasses>& contrb = pair_sum_totals.contrb;
  int& pair_count = pair_sum_totals.pair_count;
  SpeciesPairBatch s;

  bool empty() const { return n_ == 0; }
  void flush() {
    if (n_ > 0) pairvec(n_, s, contrb, pair_batch, t_, pair_count);
  }

  // The linear-molecule flag of end K (0 for A, 1 for B) from its molecule: an atom without
  // axes counts as linear, save a free ion, whose dipole (induced in the crystal axes) keeps all
  // three components; a batch holding pairs keeps its flag, and a molecule that disagrees with it
  // stops the run.
  void set_linear(int k, int atom, int molecule) {
    int& flag = s.linvec[static_cast<std::size_t>(k)];
    if (molecule > naxes_) {
      flag = ltrue(ldma.free_ion(atom)) ? shared::kFalse : shared::kTrue;
    } else if (n_ == 0) {
      flag = dmamol.axis_type(molecule);
    } else if ((dmamol.axis_type(molecule) & 1) != (flag & 1)) {
      linear_flag_error();
    }
  }

  // `pairtab`: the translations FIRST..LAST of the molecule pair of A and B, those within the
  // cut-off taken into the batch, a full batch flushed.
  void collect(const End& a, const End& b, int first, int last) {
    PairBatch& p = pair_batch;
    const CrystalLattice& lattis = t_.crystal->lattis;
    const FArray<int, 2>& translation = t_.crystal->pairs.translation;
    fill_pair_constants(a, b);
    const double rc = rtable.taper_end;
    const double rc2 = rc * rc;
    double base[3];
    for (int c = 0; c < 3; ++c) base[c] = b.rset[static_cast<std::size_t>(c)] - a.rset[static_cast<std::size_t>(c)];
    for (int tr = first; tr <= last; ++tr) {
      const int t1 = translation(1, tr), t2 = translation(2, tr), t3 = translation(3, tr);
      const int slot = n_ + 1;
      double r2 = 0.0;
      for (int c = 1; c <= 3; ++c) {
        const double x = base[c - 1] + t1 * lattis.vectors(c, 1) + t2 * lattis.vectors(c, 2) + t3 * lattis.vectors(c, 3);
        p.er(c, slot) = x;
        r2 += x * x;
      }
      p.rr(slot) = r2;
      if (r2 > rc2) continue;  // the slot is overwritten by the next candidate
      n_ = slot;
      copy_pair_constants(slot);
      if (n_ == kPairBatch) flush();
    }
  }

 private:
  // What every translation of one atom pair shares: site offsets, frames, cosines, cross
  // products, anisotropy frames and the two atoms.
  struct PairConstants {
    double raaa[3], rbbb[3];
    double vedm[18];      // (3, 3, 2): axes of A's molecule, then B's
    double xxx[9];        // cosines, i fastest
    double xxxcro[27];    // cross products
    double vanedm[18];    // anisotropy frames of A and of B (B negated)
    int inc[2];
  } k_{};

  void fill_pair_constants(const End& a, const End& b) {
    const int qa = sitmap.list_position(a.atom), qb = sitmap.list_position(b.atom);
    const Crystal& crystal = *t_.crystal;
    for (int c = 1; c <= 3; ++c) {
      k_.raaa[c - 1] = crystal.relative_position(c, qa);
      k_.rbbb[c - 1] = crystal.relative_position(c, qb);
    }
    for (int k = 0; k < 3; ++k) {
      for (int c = 0; c < 3; ++c) {
        k_.vedm[c + 3 * k] = a.frame[static_cast<std::size_t>(k)][static_cast<std::size_t>(c)];
        k_.vedm[9 + c + 3 * k] = b.frame[static_cast<std::size_t>(k)][static_cast<std::size_t>(c)];
      }
    }
    if (naxes_ <= kMaxTabulatedAxes && a.molecule <= naxes_ && b.molecule <= naxes_) {
      std::copy_n(&axis_tables.xx(1, a.molecule, b.molecule), 9, k_.xxx);
      std::copy_n(&axis_tables.xxcros(1, a.molecule, b.molecule), 27, k_.xxxcro);
    } else {
      cosines_and_crosses(a.frame, b.frame, k_.xxx, k_.xxxcro);
    }
    // The anisotropic repulsion sees B's frame turned round, looking back at A.
    if (ltrue(coanis.given)) {
      for (int k = 1; k <= 3; ++k) {
        for (int c = 1; c <= 3; ++c) {
          k_.vanedm[c - 1 + 3 * (k - 1)] = crystal.aniso_axes(c, k, a.atom);
          k_.vanedm[9 + c - 1 + 3 * (k - 1)] = -crystal.aniso_axes(c, k, b.atom);
        }
      }
    }
    k_.inc[0] = a.atom;
    k_.inc[1] = b.atom;
  }

  void copy_pair_constants(int slot) {
    PairBatch& p = pair_batch;
    for (int c = 1; c <= 3; ++c) {
      p.raaa(c, slot) = k_.raaa[c - 1];
      p.rbbb(c, slot) = k_.rbbb[c - 1];
    }
    std::copy_n(k_.vedm, 18, &p.vedm(1, slot));
    std::copy_n(k_.xxx, 9, &p.xxx(1, slot));
    std::copy_n(k_.xxxcro, 27, &p.xxxcro(1, slot));
    if (ltrue(coanis.given)) std::copy_n(k_.vanedm, 18, &p.vanedm(1, slot));
    p.inc(1, slot) = k_.inc[0];
    p.inc(2, slot) = k_.inc[1];
  }

  const PairSumTargets& t_;
  int naxes_;
  int n_ = 0;
};

// The breakdown of the pair sum's electrostatics by class, and the pair count.
void print_breakdown(const std::array<double, kClasses>& contrb, int pair_count) {
  const int z = molcul.z;
  write_breakdown_heading("inter", z);
  // Slots 1, 4 and 11 stand alone; every other row adds a class and its mirror.
  for (int slot = 1; slot < 18;) {
    const bool alone = slot == 1 || slot == 4 || slot == 11;
    double sum = contrb[static_cast<std::size_t>(slot - 1)];
    if (!alone) sum += contrb[static_cast<std::size_t>(slot)];
    const double ev = sum * kCoulombEv / lattis.unit;
    write_breakdown_row(kContyp[static_cast<std::size_t>(slot - 1)], ev, z != 0 ? ev * kEvToKjMol / z : 0.0, z);
    slot += alone ? 1 : 2;
  }
  fortio::write(6, R"('Number of atom pairs calculated = ',I8,/)", pair_count);
}

}  // namespace

void pair(FView<double, 1> gcen, FView<double, 1> fsite, FView<double, 1> gori, FView<double, 2> amat,
          FView<double, 1> gvec, FView<double, 2> wmat, int ldw, int n, int cluster, const EnergyRequest& request) {
  const Crystal& crystal = crystal_of(request);
  PairSumTargets t{gcen, gori, fsite, amat, gvec, wmat, ldw, n, request.order, request.mode, ltrue(cluster),
                   request.no_contacts, &crystal};
  const int naxes = std::min({dmamol.highest_explicit, idma.molecules, kMaxCentres});
  const MoleculePairs& pairs = crystal.pairs;

  // 1, 2.
  dngs.pair_sum = 0.0;
  pair_sum_totals = PairSumTotals{};
  build_axis_tables(crystal, naxes);
  Collector col(t, naxes);

  // 3. Species pairs IA <= IB. Under FIX a pair of two species held fixed is a constant and is
  // left out; a pair with one free species is summed in full, its derivatives reaching the free
  // end only.
  const int nspecies = basis.species_count;
  for (int sa = 1; sa <= nspecies; ++sa) {
    const int set_a = std::abs(beqlst.ispcas(sa));
    if (set_a < 1) continue;
    const bool free_a = beqlst.ispcas(sa) > 0 || !request.fixed_sites;
    const int first_a = atom_indices::new_equiv_atom_pointer(1, sa), last_a = atom_indices::new_equiv_atom_pointer(2, sa);
    for (int sb = sa; sb <= nspecies; ++sb) {
      const int set_b = std::abs(beqlst.ispcas(sb));
      if (set_b < 1) continue;
      const bool free_b = beqlst.ispcas(sb) > 0 || !request.fixed_sites;
      if (!free_a && !free_b) continue;
      const int first_b = atom_indices::new_equiv_atom_pointer(1, sb), last_b = atom_indices::new_equiv_atom_pointer(2, sb);
      SpeciesPairBatch& s = col.s;
      s.set_a = set_a;
      s.set_b = set_b;
      s.la = dmas.level(set_a);
      s.lb = dmas.level(set_b);
      s.free_a = free_a;
      s.free_b = free_b;
      s.polwch = kernel_switches(s.la, s.lb);
      // Cosine derivatives come from every kernel with projections on both ends, the
      // dipole–dipole class among them (switches 5 to 7 leave out two sites of level 1).
      s.cross_terms = s.la >= 1 && s.lb >= 1;
      const int passes = sb == sa ? 2 : 1;
      for (int pass = 1; pass <= passes; ++pass) {
        s.pass = pass;
        s.kind = pass;
        for (int ia = first_a; ia <= last_a; ++ia) {
          const End a = end_of(crystal, ia, naxes);
          col.set_linear(0, ia, a.molecule);
          const int from = pass == 1 ? std::max(ia + 1, first_b) : ia;
          const int to = pass == 1 ? last_b : ia;
          for (int ib = from; ib <= to; ++ib) {
            const End b = end_of(crystal, ib, naxes);
            col.set_linear(1, ib, b.molecule);
            const int first = pairs.first(a.molecule, b.molecule), last = pairs.last(a.molecule, b.molecule);
            if (first > last) continue;
            if (a.molecule == b.molecule && s.kind != 2) {
              // Two atoms of one molecule: their images go into a batch of their own.
              col.flush();
              s.kind = 3;
              col.collect(a, b, first, last);
              col.flush();
              s.kind = pass;
            } else {
              col.collect(a, b, first, last);
            }
          }
        }
        col.flush();
      }
    }
  }

  // 4.
  if (request.print_ranges && output_on()) print_breakdown(col.contrb, col.pair_count);
}

}  // namespace kalmort
