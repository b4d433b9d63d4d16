// tests/vestromal/test_cell_generation.cpp — the cell from the asymmetric unit: orbits, labels,
// inversion images, basis symmetry types and their operator tables, against an independent
// expansion of the space-group table's operators.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "crystal_fixture.hpp"
#include "numchar.hpp"
#include "structure/orbits.hpp"
#include "support/vestromal_test_run.hpp"

namespace {

using namespace xtal;


// The member of every operator's image: op_member(k, type) is the member of the image under k
// of the atom's first member, for every atom of the cell.
void expect_members_are_images(const std::string& where) {
  SCOPED_TRACE(where);
  const auto& ap = test_run().atom_indices.atom_pointer;
  for (int c = 1; c <= test_run().system.n_inequiv; ++c) {
    const int f = ap.inequivalent(1, c);
    const int l = ap.inequivalent(2, c);
    const int t = ap.inequivalent(3, c);
    ASSERT_EQ(test_run().basrep.type_members(t), l - f + 1);
    for (int k = 1; k <= test_run().symmi.nsym; ++k) {
      const Vec3 y = image_under(k, test_run().system.atoms(f).position);
      const int member = f + test_run().symmf.op_member(k, t) - 1;
      EXPECT_LT(periodic_distance(y, test_run().system.atoms(member).position), 1e-9) << "atom " << c << " operator " << k;
    }
  }
}

// Every operator maps the cell onto itself, atom for atom of the same species.
void expect_cell_invariant() {
  for (int k = 1; k <= test_run().symmi.nsym; ++k) {
    for (int a = 1; a <= test_run().system.natoms; ++a) {
      const Vec3 y = image_under(k, test_run().system.atoms(a).position);
      bool found = false;
      for (int b = 1; b <= test_run().system.natoms && !found; ++b) {
        found = test_run().system.atoms(b).input_label == test_run().system.atoms(a).input_label &&
                periodic_distance(y, test_run().system.atoms(b).position) < 1e-9;
      }
      EXPECT_TRUE(found) << "operator " << k << " atom " << a;
    }
  }
}

TEST(CellGeneration, P21cGeneralPositionsFourMembersImagesByImproperOperators) {
  reset_crystal();
  const auto out = symtest::run_in_scratch("cellgen_p21c", [] {
    set_group({7.5, 9.1, 8.2, 90, 101.3, 90}, 'P', kP21c);
    set_sites({{"C1", "C_", {0.11, 0.23, 0.37}}, {"H1", "H_", {0.21, 0.31, 0.43}}, {"O1", "O_", {0.61, 0.17, 0.29}}});
    run(test_run());
  });
  ASSERT_FALSE(out.stopped) << out.listing;
  EXPECT_EQ(test_run().system.natoms, 12);
  EXPECT_EQ(test_run().basrep.nsymtype, 1);
  EXPECT_EQ(test_run().basrep.type_members(1), 4);
  EXPECT_EQ(test_run().basrep.max_members, 4);
  // Operators after closure: 1, 2₁ proper; -1, c improper. Members in operator order.
  for (int k = 1; k <= 4; ++k) EXPECT_EQ(test_run().symmf.op_member(k, 1), k);
  for (int k = 1; k <= 4; ++k) EXPECT_EQ(test_run().symmf.member_ops(k, 1), k);
  // Elements in the order of their first atom: C, H, O; labels with species serials.
  EXPECT_EQ(test_run().system.atoms(1).label, "C_  _1____1____");
  EXPECT_EQ(test_run().system.atoms(2).label, "C_  _1____4____");
  EXPECT_EQ(test_run().system.atoms(3).label, "C_  I4____5____");  // serial 1 + 3 inequivalent atoms
  EXPECT_EQ(test_run().system.atoms(4).label, "C_  I4____6____");
  EXPECT_EQ(test_run().system.atoms(5).label.substr(0, 10), "H_  _1____");
  for (int a = 1; a <= 12; ++a) EXPECT_EQ(shared::ltrue(test_run().system.atoms(a).inversion), (a - 1) % 4 >= 2) << a;
  expect_members_are_images("P21/c");
  expect_cell_invariant();
  EXPECT_NE(out.listing.find(" BASIS ATOMS. CORES"), std::string::npos);
  EXPECT_NE(out.listing.find(" BASIS ATOMS FOR ELEMENT C_"), std::string::npos);
  EXPECT_NE(out.listing.find(" POINTER FROM SYMMETRY MATRIX TO MEMBER IN CLASS "), std::string::npos);
  EXPECT_NE(out.listing.find("     1        4   1   2   3   4"), std::string::npos) << out.listing;
}

TEST(CellGeneration, SpecialPositionsOrbitSizeIsGroupOrderOverStabiliser) {
  reset_crystal();
  // P-1: an atom at the origin is its own inversion image; P2/m: mirror, axis and 2/m sites.
  struct Case {
    std::vector<std::string> ops;
    Vec3 frac;
    int members;
  };
  const Case cases[] = {
      {kPm1, {0, 0, 0}, 1},         {kPm1, {0.5, 0, 0.5}, 1},    {kPm1, {0.1, 0.2, 0.3}, 2},
      {kP2m, {0.1, 0.0, 0.3}, 2},   {kP2m, {0.0, 0.2, 0.0}, 2},  {kP2m, {0.5, 0.5, 0.0}, 1},
      {kP2m, {0.1, 0.2, 0.3}, 4},   {kC2c, {0.0, 0.3, 0.25}, 2}, {kC2c, {0.25, 0.25, 0.0}, 2},
  };
  for (const auto& c : cases) {
    reset_crystal();
    const auto out = symtest::run_in_scratch("cellgen_special", [&] {
      set_group({6.0, 7.0, 8.0, 90, 95, 90}, c.ops == kC2c ? 'C' : 'P', c.ops);
      set_sites({{"X1", "Na", c.frac}});
      run(test_run());
    });
    ASSERT_FALSE(out.stopped);
    EXPECT_EQ(test_run().system.natoms, c.members) << c.frac[0] << " " << c.frac[1] << " " << c.frac[2];
    int stabiliser = 0;
    for (int k = 1; k <= test_run().symmi.nsym; ++k)
      stabiliser += periodic_distance(image_under(k, test_run().system.atoms(1).position), test_run().system.atoms(1).position) < 1e-9;
    EXPECT_EQ(c.members * stabiliser, test_run().symmi.nsym);
    EXPECT_EQ(test_run().system.atoms(1).label[4], '_');  // the identity reaches the first member
    expect_members_are_images("special");
  }
}

// The cell equals, modulo the lattice, an expansion of every atom by the crystal-form
// operators of the space-group table, for a setting of every centring.
TEST(CellGeneration, CellEqualsIndependentExpansionOfTableSettings) {
  std::ifstream file(TEST_DATA_DIR "/space_group_table.txt");
  std::set<std::string> wanted = {"P_1_21/c_1", "C_1_2/c_1", "I_41/a_m_d:2", "F_d_d_d:2", "R_-3_c:H", "P_63/m_m_c",
                                  "P_m_-3_m", "F_m_-3_m", "A_b_a_2", "P_n_a_21", "P_4/n:2"};
  std::mt19937 rng(29);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  int tested = 0;
  for (std::string line; std::getline(file, line);) {
    std::istringstream in(line);
    std::string kind, serial, number, hall, name, system_name, axis, point_group;
    char centring = 'P';
    int nops = 0;
    in >> kind;
    if (kind != "setting") continue;
    in >> serial >> number >> hall >> name >> centring >> system_name >> axis >> point_group >> nops;
    if (!wanted.count(name)) continue;
    std::vector<testsupport::CrystalOp> ops(static_cast<std::size_t>(nops));
    for (auto& o : ops) {
      for (auto& row : o.rot)
        for (auto& v : row) in >> v;
      for (auto& t : o.tran) {
        int tw = 0;
        in >> tw;
        t = tw / 24.0;
      }
    }
    ASSERT_TRUE(in) << name;
    std::array<double, 6> cell = {7.0, 8.0, 9.0, 90, 90, 90};
    if (system_name == "monoclinic") cell = {7.0, 8.0, 9.0, 90, 104, 90};
    if (system_name == "tetragonal") cell = {7.0, 7.0, 9.0, 90, 90, 90};
    if (system_name == "hexagonal" || system_name == "trigonal") cell = {7.0, 7.0, 9.0, 90, 90, 120};
    if (system_name == "cubic") cell = {8.0, 8.0, 8.0, 90, 90, 90};

    // Random positions, each drawn again while one of its copies lies within 0.3 Å of it
    // without coinciding: a position that close to a special position is that special
    // position (the cell generation places it there), which the exact expansion below does not
    // know.
    auto near_special = [&](const Vec3& f) {
      const double d2r = std::acos(-1.0) / 180.0;
      const double ca = std::cos(cell[3] * d2r), cb = std::cos(cell[4] * d2r), cg = std::cos(cell[5] * d2r);
      const double g[3][3] = {{cell[0] * cell[0], cell[0] * cell[1] * cg, cell[0] * cell[2] * cb},
                              {cell[0] * cell[1] * cg, cell[1] * cell[1], cell[1] * cell[2] * ca},
                              {cell[0] * cell[2] * cb, cell[1] * cell[2] * ca, cell[2] * cell[2]}};
      for (const auto& o : ops) {
        double d[3];
        for (int i = 0; i < 3; ++i) {
          const auto& row = o.rot[static_cast<std::size_t>(i)];
          const double y = row[0] * f[0] + row[1] * f[1] + row[2] * f[2] + o.tran[static_cast<std::size_t>(i)];
          d[i] = y - f[static_cast<std::size_t>(i)] - std::round(y - f[static_cast<std::size_t>(i)]);
        }
        double r2 = 0.0;
        for (int i = 0; i < 3; ++i)
          for (int j = 0; j < 3; ++j) r2 += d[i] * g[i][j] * d[j];
        if (r2 > 1e-12 && r2 < 0.09) return true;
      }
      return false;
    };
    auto draw = [&](const std::function<Vec3()>& make) {
      Vec3 f = make();
      while (near_special(f)) f = make();
      return f;
    };
    std::vector<Site> sites = {{"A1", "C_", draw([&] { return Vec3{u(rng), u(rng), u(rng)}; })},
                               {"A2", "O_", {0, 0, 0}},
                               {"A3", "N_", draw([&] { return Vec3{0.5 * u(rng), 0.5 * u(rng), 0.0}; })},
                               {"A4", "H_", draw([&] { return Vec3{0.5 * u(rng), 0, 0}; })},
                               {"A5", "C_", draw([&] { return Vec3{u(rng), u(rng), 0}; })}};
    reset_crystal();
    const auto out = symtest::run_in_scratch("cellgen_table", [&] {
      testsupport::set_vestromal_frame(cell, centring);
      testsupport::load_vestromal_operators(ops);
      vestromal::matrix(test_run());
      set_sites(sites);
      run(test_run());
    });
    // Positions that coincide (two sites on one orbit) are allowed to stop the run; the
    // random ones never do, the special ones are distinct orbits in these groups.
    ASSERT_FALSE(out.stopped) << name << out.listing.substr(out.listing.size() > 2000 ? out.listing.size() - 2000 : 0);
    SCOPED_TRACE(name);
    // Independent expansion: every table operator on every site, modulo the centred lattice.
    for (const Site& s : sites) {
      std::vector<Vec3> expected;
      for (const auto& o : ops) {
        Vec3 f{};
        for (int i = 0; i < 3; ++i)
          f[static_cast<std::size_t>(i)] = o.rot[static_cast<std::size_t>(i)][0] * s.frac[0] +
                                           o.rot[static_cast<std::size_t>(i)][1] * s.frac[1] +
                                           o.rot[static_cast<std::size_t>(i)][2] * s.frac[2] + o.tran[static_cast<std::size_t>(i)];
        const Vec3 r = orthonormal_of_conventional(f);
        bool known = false;
        for (const Vec3& e : expected) known = known || periodic_distance(e, r) < 1e-8;
        if (!known) expected.push_back(r);
      }
      std::vector<Vec3> generated;
      for (int a = 1; a <= test_run().system.natoms; ++a)
        if (test_run().system.atoms(a).input_label == (s.name + "     ").substr(0, 7)) generated.push_back(test_run().system.atoms(a).position);
      ASSERT_EQ(generated.size(), expected.size()) << s.name;
      for (const Vec3& e : expected) {
        int matches = 0;
        for (const Vec3& g : generated) matches += periodic_distance(e, g) < 1e-8;
        EXPECT_EQ(matches, 1) << s.name;
      }
    }
    expect_members_are_images(name);
    ++tested;
  }
  EXPECT_EQ(tested, static_cast<int>(wanted.size()));
}

TEST(CellGeneration, PermutedInputGivesTheSameCell) {
  const std::vector<Site> sites = {{"C1", "C_", {0.11, 0.23, 0.37}}, {"H1", "H_", {0.21, 0.31, 0.43}},
                                   {"O1", "O_", {0.61, 0.17, 0.29}}, {"C2", "C_", {0.41, 0.13, 0.77}},
                                   {"H2", "H_", {0.0, 0.5, 0.5}}};
  std::map<std::string, std::vector<Vec3>> first;
  std::vector<int> order = {0, 1, 2, 3, 4};
  for (int trial = 0; trial < 4; ++trial) {
    std::vector<Site> s;
    for (int i : order) s.push_back(sites[static_cast<std::size_t>(i)]);
    reset_crystal();
    const auto out = symtest::run_in_scratch("cellgen_perm", [&] {
      set_group({7.5, 9.1, 8.2, 90, 101.3, 90}, 'P', kP21c);
      set_sites(s);
      run(test_run());
    });
    ASSERT_FALSE(out.stopped);
    std::map<std::string, std::vector<Vec3>> cell;
    for (int a = 1; a <= test_run().system.natoms; ++a) cell[test_run().system.atoms(a).input_label].push_back(test_run().system.atoms(a).position);
    if (trial == 0) {
      first = cell;
    } else {
      ASSERT_EQ(cell.size(), first.size());
      for (auto& [name, positions] : cell) {
        ASSERT_EQ(positions.size(), first[name].size()) << name;
        for (const Vec3& p : positions) {
          bool found = false;
          for (const Vec3& q : first[name]) found = found || periodic_distance(p, q) < 1e-12;
          EXPECT_TRUE(found) << name;
        }
      }
    }
    std::rotate(order.begin(), order.begin() + 2, order.end());
  }
}

TEST(CellGeneration, PositionsBroughtIntoTheHomeCell) {
  reset_crystal();
  const auto out = symtest::run_in_scratch("cellgen_home", [] {
    set_group({10, 12, 15, 90, 90, 90}, 'P', kP1);
    set_sites({{"A", "C_", {-0.2, 0.3, 0.4}}, {"B", "C_", {-1e-7, 0.5, 0.5}}, {"C", "C_", {-2.0, -1.0, 0.25}}});
    run(test_run());
  });
  ASSERT_FALSE(out.stopped);
  const Vec3 expected[] = {{0.8, 0.3, 0.4}, {-1e-7, 0.5, 0.5}, {0.0, 0.0, 0.25}};
  for (int a = 1; a <= 3; ++a) {
    const Vec3 f = primitive_fractional(test_run().system.atoms(a).position);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(f[static_cast<std::size_t>(k)], expected[a - 1][static_cast<std::size_t>(k)], 1e-12) << a;
    // P1: one member, one type, the fractional coordinates kept as read.
    EXPECT_EQ(test_run().system.atoms(a).label[4], '_');
  }
  EXPECT_EQ(test_run().basrep.nsymtype, 1);
  EXPECT_EQ(test_run().system.atoms(1).fractional[0], -0.2);
}

// Two inequivalent atoms on one site, whatever their species: the message, then the stop.
TEST(CellGeneration, CoincidentAtomsOfDifferentSpeciesStopTheRun) {
  reset_crystal();
  const auto out = symtest::run_in_scratch("cellgen_coincide", [] {
    set_group({7.5, 9.1, 8.2, 90, 101.3, 90}, 'P', kP21c);
    // O1's image under the inversion is C1's site.
    set_sites({{"C1", "C_", {0.11, 0.23, 0.37}}, {"O1", "O_", {-0.11, -0.23, -0.37}}});
    run(test_run());
  });
  ASSERT_TRUE(out.stopped);
  EXPECT_EQ(out.status, 1);
  EXPECT_NE(out.listing.find(" ERROR - BASIS ATOM WITH INEQUIVALENT BASIS NUMBER       2 COORDINATES "), std::string::npos)
      << out.listing;
  EXPECT_NE(out.listing.find(" IS THE SAME AS BASIS ATOM WITH INEQUIVALENT BASIS NUMBER        1 AND EQUIVALENT BASIS NUMBER        3"),
            std::string::npos);
  EXPECT_NE(out.listing.find(" EXECUTION TERMINATING BECAUSE OF ABOVE ERRORS"), std::string::npos);
}

// A cell of 10000 atoms is accepted; one more atom stops the run.
TEST(CellGeneration, TenThousandAtomsAcceptedOneMoreRefused) {
  const std::vector<std::string> pmmm = {"x,y,z", "-x,-y,z", "-x,y,-z", "x,-y,-z", "-x,-y,-z", "x,y,-z", "x,-y,z", "-x,y,z"};
  for (int extra = 0; extra <= 1; ++extra) {
    reset_crystal();
    std::vector<Site> sites;
    // 1250 general positions (8 members each) on a grid inside the asymmetric unit, plus one
    // atom on the 2/m site 0,0,0... replaced: an atom at the origin has 1 member.
    for (int i = 0; i < 1250; ++i) {
      const double x = 0.02 + 0.4 * ((i % 10) + 0.5) / 10.0;
      const double y = 0.02 + 0.4 * (((i / 10) % 10) + 0.5) / 10.0;
      const double z = 0.02 + 0.4 * ((i / 100) + 0.5) / 13.0;
      sites.push_back({"S" + std::to_string(i), "C_", {x, y, z}});
    }
    if (extra) sites.push_back({"Z", "O_", {0, 0, 0}});
    const auto out = symtest::run_in_scratch("cellgen_10000", [&] {
      set_group({30, 30, 30, 90, 90, 90}, 'P', pmmm);
      set_sites(sites);
      test_run().prcntl.lattice = -1;
      run(test_run());
    });
    if (extra == 0) {
      ASSERT_FALSE(out.stopped) << out.listing.substr(0, 2000);
      EXPECT_EQ(test_run().system.natoms, 10000);
    } else {
      ASSERT_TRUE(out.stopped);
      EXPECT_EQ(out.status, 1);
      EXPECT_NE(out.listing.find(" ERROR - TO0 MANY BASIS ATOMS GENERATED"), std::string::npos);
    }
  }
}

// The forty types the tables hold are kept; a forty-first that matches no type ends the run,
// while an orbit that matches one of the forty is still accepted. (No space group of at most
// 48 operators has that many distinct site stabilisers, so the columns are made up here, each
// with its own member count.)
TEST(CellGeneration, FortyBasisTypesAcceptedFortyFirstRefused) {
  reset_crystal();
  const auto out = symtest::run_in_scratch("cellgen_types", [] {
    set_group({7.5, 9.1, 8.2, 90, 101.3, 90}, 'P', kP21c);
    FView<Atom, 1> cell(test_run().system.atoms.data(), {kMaxCellAtoms});
    for (int t = 1; t <= 40; ++t) {
      for (int k = 1; k <= test_run().symmi.nsym; ++k) test_run().symmf.op_member(k, t) = k == 1 ? 1 : t;
      ASSERT_EQ(settle_basis_type(test_run(), test_run().basrep.nsymtype + 1, t, cell, 1), t);
    }
    ASSERT_EQ(test_run().basrep.nsymtype, 40);
    // The column of type 7 again: matched, no 41st type.
    for (int k = 1; k <= test_run().symmi.nsym; ++k) test_run().symmf.op_member(k, 41) = k == 1 ? 1 : 7;
    EXPECT_EQ(settle_basis_type(test_run(), 41, 7, cell, 1), 7);
    EXPECT_EQ(test_run().basrep.nsymtype, 40);
    // A new column: refused.
    for (int k = 1; k <= test_run().symmi.nsym; ++k) test_run().symmf.op_member(k, 41) = k;
    settle_basis_type(test_run(), 41, 41, cell, 1);
  });
  ASSERT_TRUE(out.stopped);
  EXPECT_EQ(out.status, 1);
  EXPECT_NE(out.listing.find(" ERROR - MORE THAN 40 BASIS SYMMETRY TYPES"), std::string::npos);
}

}  // namespace
