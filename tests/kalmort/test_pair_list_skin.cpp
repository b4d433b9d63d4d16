// The real-space sum does not depend on the pairs its candidate list holds beyond the cut-offs:
// a list built with room for moves (a skin a tenth of the cut-off wide) and one built for a
// single structure (no skin to speak of) give the same energy and the same derivatives to the
// last bit, also where a site has more partners than one call of the charge kernel takes. So a
// single point prints what the first cycle of a relaxation of the same structure prints, and a
// structure evaluated with a list kept from earlier steps prints what a fresh build prints.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lattice_sums/pair_search.hpp"
#include "lattice_sums/real_space_sum.hpp"
#include "lattice_sums/screened_kernel.hpp"
#include "test_ewald_sum_fixture.hpp"

namespace {

using namespace ewaldtest;

class PairListSkin : public EwaldTest {
 protected:
  struct Result {
    double energy = 0.0;
    std::vector<double> grad;
    long candidates = 0, kept = 0;
    double skin = 0.0;
  };
  // One evaluation with a request for moving structures or for this one alone, its list built
  // afresh (FRESH) or the one the last evaluation left.
  Result run(int order, int terms, bool moves, bool fresh = true) {
    RealSpaceWorkspace& rs = testsupport::stage().workspace->real_space;
    if (fresh) rs.list.forget();
    EnergyRequest r = request(order, 2, terms);
    r.structure_moves = moves;
    EnergyOutputs out = outputs();
    frcnst(run_crystal(testsupport::model(), testsupport::coanis()), list2.view(), list3.view(), list4.view(), r, out);
    return {out.etot, std::vector<double>(grad.data(), grad.data() + nvar), rs.counts.candidates, rs.counts.kept,
            rs.list.skin()};
  }
};

// A triclinic crystal of free ions; with POTENTIALS, Buckingham terms summed with the charges.
IonCrystal ions(double cutoff, bool potentials) {
  IonCrystal c = ionic_crystal(1e10);
  c.cutoff = cutoff;
  if (potentials) {
    c.potentials = "BUCK NA_1 CL_1\n 1254.0 0.3078 6.0 " + std::to_string(cutoff * c.unit) +
                   "\nENDS\nBUCK CL_1 CL_1\n 3488.0 0.3078 40.0 " + std::to_string(cutoff * c.unit) + "\nENDS\n";
  }
  return c;
}

// Rock salt in N x N x N conventional cubes (the cube edge the lattice unit), Ewald parameters
// of the program's choosing.
IonCrystal rock_salt_cubes(int n) {
  IonCrystal c;
  c.unit = 5.64;
  c.cell = {{{1.0 * n, 0, 0}, {0, 1.0 * n, 0}, {0, 0, 1.0 * n}}};
  const double fcc[4][3] = {{0, 0, 0}, {0, 0.5, 0.5}, {0.5, 0, 0.5}, {0.5, 0.5, 0}};
  for (int ion = 0; ion < 2; ++ion) {
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) {
        for (int k = 0; k < n; ++k) {
          for (const auto& p : fcc) {
            c.sites.push_back({ion == 0 ? "NA_core" : "CL_core", i + p[0] + 0.5 * ion, j + p[1], k + p[2], ion == 0 ? 1.0 : -1.0});
          }
        }
      }
    }
  }
  return c;
}

// The chloride ions within CUT (lattice units) of a sodium ion of rock salt.
int chlorides_within(double cut) {
  int count = 0;
  const int reach = static_cast<int>(cut) + 2;
  for (int x = -2 * reach; x <= 2 * reach; ++x) {
    for (int y = -2 * reach; y <= 2 * reach; ++y) {
      for (int z = -2 * reach; z <= 2 * reach; ++z) {
        // Half-integer points with x + y + z odd: the chloride sublattice of the cube of edge 1.
        if ((x + y + z) % 2 == 0) continue;
        if (0.25 * (x * x + y * y + z * z) < cut * cut) ++count;
      }
    }
  }
  return count;
}

// The free ions with the screened terms and the potentials tapered (SPLI, widths in Å).
IonCrystal tapered_ions() {
  IonCrystal c = ions(1.6, true);
  c.spli = "SPLI 0.5 0.6\n";
  return c;
}

TEST_F(PairListSkin, SumsAreTheSameWithAndWithoutRoomForMoves) {
  struct Case {
    const char* name;
    IonCrystal crystal;
    int terms;
  };
  const Case cases[] = {
      {"rock salt, 3 x 3 x 3 cubes: more partners per site than one kernel call takes", rock_salt_cubes(3), kEwaldOnly},
      {"free ions, charges alone", ions(1.6, false), kEwaldOnly},
      {"free ions, charges and Buckingham beyond the Ewald cut-off", ions(7.5, true), kEwaldAndShort},
      {"molecules with charges and dipoles (the batch procedure)", molecular_crystal(1e10), kEwaldOnly},
      {"free ions, tapered", tapered_ions(), kEwaldAndShort},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load_crystal(c.crystal);
    ASSERT_EQ(shared::ltrue(testsupport::settings().cutoffs.taper), !c.crystal.spli.empty());
    if (&c == &cases[0]) {
      ASSERT_GT(chlorides_within(testsupport::settings().cutoffs.ewald_cutoff), 256);
      ASSERT_EQ(kChargeChunk, 256);
    }
    for (int order : {0, 1}) {
      SCOPED_TRACE(order);
      const Result moving = run(order, c.terms, true);
      const Result still = run(order, c.terms, false);
      EXPECT_LT(still.skin, 1e-4 * moving.skin);
      // The same pairs kept, fewer tested.
      EXPECT_EQ(still.kept, moving.kept);
      EXPECT_LT(still.candidates, moving.candidates);
      EXPECT_EQ(still.energy, moving.energy);
      ASSERT_EQ(still.grad.size(), moving.grad.size());
      for (std::size_t k = 0; k < still.grad.size(); ++k) EXPECT_EQ(still.grad[k], moving.grad[k]) << "variable " << k + 1;
    }
    testsupport::reset_kalmort();
  }
}

// A list built for one structure is built again as soon as anything moves, and gives what a
// fresh list for moving structures gives there.
TEST_F(PairListSkin, ListForOneStructureIsBuiltAgainAfterAMove) {
  load_crystal(ions(1.6, false));
  RealSpaceWorkspace& rs = testsupport::stage().workspace->real_space;
  run(1, kEwaldOnly, false);
  const long builds = rs.counts.builds;
  run(1, kEwaldOnly, false, false);
  EXPECT_EQ(rs.counts.builds, builds);  // the same structure: the list holds
  std::vector<double> x = zero();
  x[0] = 1e-4;  // the first ion along x
  place(x);
  const Result moved = run(1, kEwaldOnly, false, false);
  EXPECT_EQ(rs.counts.builds, builds + 1);
  const Result fresh = run(1, kEwaldOnly, true);
  EXPECT_EQ(moved.energy, fresh.energy);
  for (std::size_t k = 0; k < moved.grad.size(); ++k) EXPECT_EQ(moved.grad[k], fresh.grad[k]) << "variable " << k + 1;
  testsupport::reset_kalmort();
}

}  // namespace
