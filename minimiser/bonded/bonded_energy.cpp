// minimiser/bonded/bonded_energy.cpp — the bond-angle and torsion sums of one evaluation.
//
// Both drivers place every term from the current atom positions and cell (a term's atoms sit at
// their stored positions plus whole-cell translations, so only separations enter), evaluate it
// with its kernel and hand the reduced distance derivatives to the accumulators the energy
// driver passes in. A term's atoms are numbered by their slots in the energy driver's site
// layout: free-atom numbers under FIX (relaxation modes 3 and 4), atom numbers otherwise.
#include "bonded/bonded_energy.hpp"

#include <array>
#include <cmath>

#include "bonded/bonded_blocks.hpp"
#include "bonded/three_body_kernel.hpp"
#include "bonded/torsion_kernel.hpp"
#include "fortio/format.hpp"
#include "fortio/stop.hpp"
#include "input_blocks.hpp"
#include "logical.hpp"
#include "potentials/potential_blocks.hpp"
#include "relaxation/stage_blocks.hpp"

namespace kalmort {
namespace {

using shared::lword;

// Slot of basis atom A in the derivative layout of the evaluation; 0 for an atom held fixed.
int site_slot(int a, bool free_numbers) { return free_numbers ? fixbas.free_position(a) : a; }

// Position of basis atom A translated by T1 a + T2 b + T3 c (current cell), lattice units.
std::array<double, 3> image(int a, int t1, int t2, int t3) {
  const auto& r = system::atoms(a).position;
  std::array<double, 3> p{};
  for (int c = 0; c < 3; ++c) {
    p[static_cast<std::size_t>(c)] = r[static_cast<std::size_t>(c)] + t1 * lattis.vectors(c + 1, 1) +
                                     t2 * lattis.vectors(c + 1, 2) + t3 * lattis.vectors(c + 1, 3);
  }
  return p;
}

// Per-term records of the bond-angle driver (one process-wide set).
struct AngleScratch {
  FTable<double, 3, 3> r1;   // I − J, I − K, J − K
  FTable<double, 3> rdist;   // their lengths
  FTable<double, 6, 3> r2;   // the strain products of each separation (xx yy zz yz xz xy)
  FTable<double, 3> ed1;
  FTable<double, 6> ed2;
  FTable<int, 3> labc;       // I ≠ J, I ≠ K, J ≠ K as basis sites (logical words)
  FTable<double, 1> eterm;
};
AngleScratch as;

// Block records of the torsion driver.
struct TorsionScratch {
  FTable<double, kBondedBlock, 18> r1;  // J−I, K−I, L−J, K−J, L−I, L−K per term
  FTable<double, kBondedBlock> k4, s, cosphi, e;
  FTable<double, kBondedBlock, 6> ed1;
  FTable<double, kBondedBlock, 21> ed2;
};
TorsionScratch ts;

[[noreturn]] void angle_became_linear() {
  if (output_on()) {
    fortio::write(6, R"(/," ERROR - A THREE BODY BOND HAS BECOME LINEAR"," DURING THE PERFECT LATTICE RELAXATION",/)");
  }
  fortio::stop(fortio::kFatal);
}

}  // namespace

void thbvec(FView<double, 2> a, FView<double, 1> d, int n, double& esum, FView<int, 2> list3,
            int iorder, int mode, ThreeBodyStrainAccumulator strain, ThreeBodySiteAccumulator site) {
  esum = 0.0;
  const int nbas = system_parameters::nbas;
  const bool free_numbers = itcntl.mode >= 3;
  // Under FIX at constant volume a term among fixed atoms is a constant and is left out; with a
  // variable cell (mode 4) the strain still moves it, so it keeps its energy and strain part.
  const bool skip_all_fixed = itcntl.mode == 3;
  FView<double, 2> r1(as.r1.data(), {3, 3});
  FView<double, 2> rdist(as.rdist.data(), {3, 1});
  FView<double, 2> r2(as.r2.data(), {6, 3});
  FView<double, 1> ed1v(as.ed1.data(), {3});
  FView<double, 1> ed2v(as.ed2.data(), {6});
  FView<double, 2> ed1m(as.ed1.data(), {3, 1});
  FView<double, 2> ed2m(as.ed2.data(), {6, 1});
  FView<int, 1> labc(as.labc.data(), {3});
  FView<double, 1> eterm(as.eterm.data(), {1});

  for (int i = 1; i <= nbas; ++i) {
    if (thbod.ifirst(i) == 0) continue;
    for (int rec = thbod.ifirst(i); rec <= thbod.ilast(i); ++rec) {
      const int j = list3(1, rec);
      const int k = list3(2, rec);
      const int index = list3(3, rec);
      const int ni = site_slot(i, free_numbers);
      const int nj = site_slot(j, free_numbers);
      const int nk = site_slot(k, free_numbers);
      if (skip_all_fixed && ni + nj + nk <= 0) continue;
      naind.site(1, 1) = ni;
      naind.site(1, 2) = nj;
      naind.site(1, 3) = nk;
      naind.atom(1, 1) = i;
      naind.atom(1, 2) = j;
      naind.atom(1, 3) = k;
      labc(1) = lword(i != j);
      labc(2) = lword(i != k);
      labc(3) = lword(j != k);

      const auto pi = image(i, 0, 0, 0);
      const auto pj = image(j, list3(4, rec), list3(5, rec), list3(6, rec));
      const auto pk = image(k, list3(7, rec), list3(8, rec), list3(9, rec));
      for (int c = 0; c < 3; ++c) {
        const auto cc = static_cast<std::size_t>(c);
        r1(c + 1, 1) = pi[cc] - pj[cc];
        r1(c + 1, 2) = pi[cc] - pk[cc];
        r1(c + 1, 3) = pj[cc] - pk[cc];
      }
      for (int p = 1; p <= 3; ++p) {
        rdist(p, 1) = std::sqrt(r1(1, p) * r1(1, p) + r1(2, p) * r1(2, p) + r1(3, p) * r1(3, p));
      }

      double angle = 0.0;
      int status = 1;
      thbsca(rdist, thbod.theta0(index), index, angle, eterm, ed1m, ed2m, iorder, 1, status);
      if (status == 2) angle_became_linear();
      esum += eterm(1);

      if (iorder > 0) {
        for (int p = 1; p <= 3; ++p) {
          for (int s = 0; s < 6; ++s) r2(s + 1, p) = r1(INDSTR[0][s], p) * r1(INDSTR[1][s], p);
        }
        if (mode >= 2) strain(a, d, n, r1, r2, ed1v, ed2v, iorder);
        if (mode < 3) site(a, d, n, r1, ed1v, ed2v, labc, iorder);
      }
    }
  }
}

void torvec(double& esum, FView<double, 1> d, FView<double, 2> a, int n, FView<int, 2> list4,
            int iorder, int mode, FourBodyAccumulator site, FourBodyAccumulator strain) {
  esum = 0.0;
  const bool free_numbers = itcntl.mode >= 3;
  const bool skip_all_fixed = itcntl.mode == 3;  // as for the bond angles
  FView<double, 2> r1(ts.r1.data(), {kBondedBlock, 18});
  FView<double, 1> k4(ts.k4.data(), {kBondedBlock});
  FView<double, 1> s(ts.s.data(), {kBondedBlock});
  FView<double, 1> cosphi(ts.cosphi.data(), {kBondedBlock});
  FView<double, 1> e(ts.e.data(), {kBondedBlock});
  FView<double, 2> ed1(ts.ed1.data(), {kBondedBlock, 6});
  FView<double, 2> ed2(ts.ed2.data(), {kBondedBlock, 21});

  for (int period = 1; period <= kMaxBondedConstants; ++period) {
    if (torbod.ifirst(period) == 0) continue;
    int nb = 0;
    auto flush = [&] {
      if (nb == 0) return;
      torsca(r1, k4, s, period, cosphi, e, ed1, ed2, nb, iorder);
      if (iorder >= 1) {
        if (mode < 3) site(a, d, n, r1, ed1, ed2, iorder, nb);
        if (mode >= 2) strain(a, d, n, r1, ed1, ed2, iorder, nb);
      }
      for (int t = 1; t <= nb; ++t) esum += e(t);
      nb = 0;
    };
    for (int rec = torbod.ifirst(period); rec <= torbod.ilast(period); ++rec) {
      const int atoms[4] = {list4(1, rec), list4(2, rec), list4(3, rec), list4(4, rec)};
      int slots[4];
      int sum = 0;
      for (int q = 0; q < 4; ++q) {
        slots[q] = site_slot(atoms[q], free_numbers);
        sum += slots[q];
      }
      if (skip_all_fixed && sum <= 0) continue;
      const int t = ++nb;
      for (int q = 0; q < 4; ++q) {
        naind.site(t, q + 1) = slots[q];
        naind.atom(t, q + 1) = atoms[q];
      }
      const auto pi = image(atoms[0], 0, 0, 0);
      const auto pj = image(atoms[1], list4(5, rec), list4(6, rec), list4(7, rec));
      const auto pk = image(atoms[2], list4(8, rec), list4(9, rec), list4(10, rec));
      const auto pl = image(atoms[3], list4(11, rec), list4(12, rec), list4(13, rec));
      for (int c = 0; c < 3; ++c) {
        const auto cc = static_cast<std::size_t>(c);
        r1(t, 1 + c) = pj[cc] - pi[cc];
        r1(t, 4 + c) = pk[cc] - pi[cc];
        r1(t, 7 + c) = pl[cc] - pj[cc];
        r1(t, 10 + c) = pk[cc] - pj[cc];
        r1(t, 13 + c) = pl[cc] - pi[cc];
        r1(t, 16 + c) = pl[cc] - pk[cc];
      }
      const int index = list4(14, rec);
      k4(t) = torbod.k4(index);
      s(t) = torbod.s(index);
      if (nb == kBondedBlock) flush();
    }
    flush();
  }
}

}  // namespace kalmort
