// minimiser/bonded/bonded_energy.cpp — the bond-angle and torsion sums of one evaluation.
//
// Both drivers place every term from the current atom positions and cell (a term's atoms sit at
// their stored positions plus whole-cell translations, so only separations enter), evaluate it
// with its kernel and hand the reduced distance derivatives to the accumulators the energy
// driver passes in. A term's atoms are numbered by their slots in the energy driver's site
// layout: free-atom numbers under FIX (relaxation modes 3 and 4), atom numbers otherwise.
#include "bonded/bonded_energy.hpp"

#include <cmath>

#include "bonded/bonded_blocks.hpp"
#include "bonded/three_body_kernel.hpp"
#include "bonded/torsion_kernel.hpp"
#include "crystal/basis_blocks.hpp"
#include "crystal/bond_tables.hpp"
#include "crystal/lattice_block.hpp"
#include "crystal/molecule_blocks.hpp"
#include "crystal/multipole_blocks.hpp"
#include "crystal/species_blocks.hpp"
#include "fortio/format.hpp"
#include "fortio/stop.hpp"
#include "evaluation/energy_terms.hpp"
#include "logical.hpp"
#include "potentials/potential_blocks.hpp"
#include "run_settings/cutoffs.hpp"
#include "run_settings/print_control.hpp"
#include "run_settings/run_control.hpp"

namespace kalmort {
namespace {

using shared::lword;

// The lattice vectors and sites of the crystal under evaluation, the vectors read once.
struct Cell {
  double v[3][3];  // v[k][c]: component c of lattice vector k
  const Crystal& crystal;
  explicit Cell(const Crystal& evaluated) : crystal(evaluated) {
    for (int k = 0; k < 3; ++k) {
      for (int c = 0; c < 3; ++c) v[k][c] = crystal.lattice.vectors(c + 1, k + 1);
    }
  }
  // Position of atom A translated by T1 a + T2 b + T3 c, lattice units.
  void image(int a, int t1, int t2, int t3, double p[3]) const {
    for (int c = 0; c < 3; ++c) p[c] = crystal.position(c + 1, a) + t1 * v[0][c] + t2 * v[1][c] + t3 * v[2][c];
  }
};

// Per-term records of the bond-angle driver, one set per driver call.
struct AngleScratch {
  FTable<double, 3, 3> r1;   // I − J, I − K, J − K
  FTable<double, 3> rdist;   // their lengths
  FTable<double, 6, 3> r2;   // the strain products of each separation (xx yy zz yz xz xy)
  FTable<double, 3> ed1;
  FTable<double, 6> ed2;
  FTable<int, 3> labc;       // I ≠ J, I ≠ K, J ≠ K as basis sites (logical words)
  FTable<double, 1> eterm;
};

// Block records of the torsion driver, one set per driver call (on its stack: 25 kB).
struct TorsionScratch {
  FTable<double, kBondedBlock, 18> r1;  // J−I, K−I, L−J, K−J, L−I, L−K per term
  FTable<double, kBondedBlock> k4, s, cosphi, e;
  FTable<double, kBondedBlock, 6> ed1;
  FTable<double, kBondedBlock, 21> ed2;
};

[[noreturn]] void angle_became_linear() {
  if (output_on()) {
    fortio::write(6, R"(/," ERROR - A THREE BODY BOND HAS BECOME LINEAR"," DURING THE PERFECT LATTICE RELAXATION",/)");
  }
  fortio::stop(fortio::kFatal);
}

}  // namespace

void thbvec(const RunModel& model, const Crystal& crystal, const EvaluationRecord& record,
            const BondedMolecularMatrix& matrix, FView<double, 2> a, FView<double, 1> d, int n, double& esum,
            FView<int, 2> list3, int iorder, int mode, ThreeBodyStrainAccumulator strain,
            ThreeBodySiteAccumulator site) {
  esum = 0.0;
  const BondAngleConstants& constants = model.bond_angle_constants;
  const int nbas = model.basis_atoms;
  AngleScratch as;
  BondedBlock block(model, record, matrix);
  BondedTermAtoms& naind = block.atoms;
  FView<double, 2> r1(as.r1.data(), {3, 3});
  FView<double, 2> rdist(as.rdist.data(), {3, 1});
  FView<double, 2> r2(as.r2.data(), {6, 3});
  FView<double, 1> ed1v(as.ed1.data(), {3});
  FView<double, 1> ed2v(as.ed2.data(), {6});
  FView<double, 2> ed1m(as.ed1.data(), {3, 1});
  FView<double, 2> ed2m(as.ed2.data(), {6, 1});
  FView<int, 1> labc(as.labc.data(), {3});
  FView<double, 1> eterm(as.eterm.data(), {1});
  const Cell cell(crystal);

  for (int i = 1; i <= nbas; ++i) {
    if (constants.ifirst(i) == 0) continue;
    for (int rec = constants.ifirst(i); rec <= constants.ilast(i); ++rec) {
      const int j = list3(1, rec);
      const int k = list3(2, rec);
      const int index = list3(3, rec);
      // Every atom is a site of the layout, its slot its number.
      naind.site(1, 1) = i;
      naind.site(1, 2) = j;
      naind.site(1, 3) = k;
      naind.atom(1, 1) = i;
      naind.atom(1, 2) = j;
      naind.atom(1, 3) = k;
      labc(1) = lword(i != j);
      labc(2) = lword(i != k);
      labc(3) = lword(j != k);

      double pi[3], pj[3], pk[3];
      cell.image(i, 0, 0, 0, pi);
      cell.image(j, list3(4, rec), list3(5, rec), list3(6, rec), pj);
      cell.image(k, list3(7, rec), list3(8, rec), list3(9, rec), pk);
      double sep[3][3];  // I − J, I − K, J − K
      for (int c = 0; c < 3; ++c) {
        sep[0][c] = pi[c] - pj[c];
        sep[1][c] = pi[c] - pk[c];
        sep[2][c] = pj[c] - pk[c];
      }
      for (int p = 0; p < 3; ++p) {
        for (int c = 0; c < 3; ++c) r1(c + 1, p + 1) = sep[p][c];
        rdist(p + 1, 1) = std::sqrt(sep[p][0] * sep[p][0] + sep[p][1] * sep[p][1] + sep[p][2] * sep[p][2]);
      }

      double angle = 0.0;
      int status = 1;
      thbsca(constants, rdist, constants.theta0(index), index, angle, eterm, ed1m, ed2m, iorder, 1, status);
      if (status == 2) angle_became_linear();
      esum += eterm(1);

      if (iorder > 0) {
        for (int p = 0; p < 3; ++p) {
          for (int s = 0; s < 6; ++s) r2(s + 1, p + 1) = sep[p][INDSTR[0][s] - 1] * sep[p][INDSTR[1][s] - 1];
        }
        if (mode >= 2) strain(block, crystal, a, d, n, r1, r2, ed1v, ed2v, iorder);
        if (mode < 3) site(block, a, d, n, r1, ed1v, ed2v, labc, iorder);
      }
    }
  }
}

void torvec(const RunModel& model, const Crystal& crystal, const EvaluationRecord& record,
            const BondedMolecularMatrix& matrix, double& esum, FView<double, 1> d, FView<double, 2> a, int n,
            FView<int, 2> list4, int iorder, int mode, FourBodyAccumulator site, FourBodyAccumulator strain) {
  esum = 0.0;
  const TorsionConstants& constants = model.torsion_constants;
  TorsionScratch ts;
  BondedBlock block(model, record, matrix);
  BondedTermAtoms& naind = block.atoms;
  FView<double, 2> r1(ts.r1.data(), {kBondedBlock, 18});
  FView<double, 1> k4(ts.k4.data(), {kBondedBlock});
  FView<double, 1> s(ts.s.data(), {kBondedBlock});
  FView<double, 1> cosphi(ts.cosphi.data(), {kBondedBlock});
  FView<double, 1> e(ts.e.data(), {kBondedBlock});
  FView<double, 2> ed1(ts.ed1.data(), {kBondedBlock, 6});
  FView<double, 2> ed2(ts.ed2.data(), {kBondedBlock, 21});
  const Cell cell(crystal);

  for (int period = 1; period <= kMaxBondedConstants; ++period) {
    if (constants.ifirst(period) == 0) continue;
    int nb = 0;
    auto flush = [&] {
      if (nb == 0) return;
      torsca(r1, k4, s, period, cosphi, e, ed1, ed2, nb, iorder);
      if (iorder >= 1) {
        if (mode < 3) site(block, crystal, a, d, n, r1, ed1, ed2, iorder, nb);
        if (mode >= 2) strain(block, crystal, a, d, n, r1, ed1, ed2, iorder, nb);
      }
      for (int t = 1; t <= nb; ++t) esum += e(t);
      nb = 0;
    };
    for (int rec = constants.ifirst(period); rec <= constants.ilast(period); ++rec) {
      const int atoms[4] = {list4(1, rec), list4(2, rec), list4(3, rec), list4(4, rec)};
      const int t = ++nb;
      for (int q = 0; q < 4; ++q) {
        naind.site(t, q + 1) = atoms[q];  // every atom is a site of the layout
        naind.atom(t, q + 1) = atoms[q];
      }
      double p[4][3];
      cell.image(atoms[0], 0, 0, 0, p[0]);
      cell.image(atoms[1], list4(5, rec), list4(6, rec), list4(7, rec), p[1]);
      cell.image(atoms[2], list4(8, rec), list4(9, rec), list4(10, rec), p[2]);
      cell.image(atoms[3], list4(11, rec), list4(12, rec), list4(13, rec), p[3]);
      // Pairs (I,J), (I,K), (J,L), (J,K), (I,L), (K,L), each as the second atom less the first.
      constexpr int kPair[6][2] = {{0, 1}, {0, 2}, {1, 3}, {1, 2}, {0, 3}, {2, 3}};
      for (int q = 0; q < 6; ++q) {
        for (int c = 0; c < 3; ++c) r1(t, 3 * q + c + 1) = p[kPair[q][1]][c] - p[kPair[q][0]][c];
      }
      const int index = list4(14, rec);
      k4(t) = constants.k4(index);
      s(t) = constants.s(index);
      if (nb == kBondedBlock) flush();
    }
    flush();
  }
}

}  // namespace kalmort
