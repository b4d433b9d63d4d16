// tests/vestromal/test_centres.cpp — centres of mass, their equivalent sets, Z and its three
// outcomes, the unit limits, and distinct serials for symmetry copies inside a molecule.
#include <map>
#include <set>

#include "crystal_fixture.hpp"
#include "structure/atom_labels.hpp"
#include "structure/atom_types.hpp"
#include "support/vestromal_test_run.hpp"

namespace {

using namespace xtal;

const std::vector<MoleculeAtom> kWater = {{"O1", "O_", {0, 0, 0}}, {"H1", "H_", {0.96, 0, 0}}, {"H2", "H_", {-0.24, 0.93, 0}}};

// Hydroxyl radical: a diatomic whose hydrogen is foreshortened.
TEST(Centres, DiatomicCentreOfMassByHand) {
  reset_crystal();
  const auto out = symtest::run_in_scratch("centres_diatomic", [] {
    set_group({10, 11, 12, 90, 90, 90}, 'P', kP1);
    set_sites(molecule_sites({{"O1", "O_", {0, 0, 0}}, {"H1", "H_", {0.97, 0, 0}}}, {0.98, 0.5, 0.5}));
    run(test_run());
    set_bond_table(kOrganicBonds);
    run_pipeline({false, true, true, false});
  });
  ASSERT_FALSE(out.stopped) << out.listing;
  ASSERT_EQ(test_run().neigh_tables.nmol, 1);
  const double mo = 15.9994, mh = 1.00794;
  const Atom& o = test_run().system.atoms(1);
  const Atom& h = test_run().system.atoms(2);
  const Atom& centre = test_run().system.centres_of_mass(1);
  EXPECT_EQ(centre.element, 1);
  EXPECT_EQ(centre.label, "COFM           ");
  for (int k = 0; k < 3; ++k) {
    const std::size_t i = static_cast<std::size_t>(k);
    EXPECT_NEAR(centre.position[i], (mo * o.position[i] + mh * h.position[i]) / (mo + mh), 1e-15);
    EXPECT_NEAR(centre.foreshortened[i], (mo * o.position[i] + mh * h.foreshortened[i]) / (mo + mh), 1e-15);
  }
  // The whole molecule crosses the a face; its centre stays where the whole molecule puts it,
  // the copy handed to the equivalence check is in the home cell.
  EXPECT_GT(primitive_fractional(h.position)[0], 1.0);
  const Vec3 f = primitive_fractional(test_run().system.centres_of_mass_crys(1).position);
  EXPECT_GE(f[0], -1e-6);
  EXPECT_LT(f[0], 1.0);
  EXPECT_EQ(test_run().atom_indices_types.ncofm, 1);
  EXPECT_EQ(test_run().centre_of_mass.n_inequiv_cofm, 1);
}

struct ZCase {
  const char* name;
  std::array<double, 6> cell;
  char centring;
  std::vector<std::string> ops;
  std::vector<Site> sites;
  int zcount;
};

std::vector<ZCase> z_cases() {
  std::vector<ZCase> cases;
  {
    reset_crystal();
    set_group({7, 8, 9, 90, 100, 90}, 'P', kP21c);
    cases.push_back({"P21/c water", {7, 8, 9, 90, 100, 90}, 'P', kP21c, molecule_sites(kWater, {0.2, 0.2, 0.2}), 4});
  }
  {
    // Hydrogen peroxide on the twofold axis of C2/c: two molecules per primitive cell.
    reset_crystal();
    set_group({9, 8, 10, 90, 105, 90}, 'C', kC2c);
    const Vec3 axis = {0.0, 0.3, 0.25};
    std::vector<Site> s = {{"O1", "O_", frac_at(axis, {0.72, 0.0, 0.15})}, {"H1", "H_", frac_at(axis, {0.95, 0.90, 0.20})}};
    cases.push_back({"C2/c peroxide", {9, 8, 10, 90, 105, 90}, 'C', kC2c, s, 4});
  }
  {
    // A salt: two ions of different mass, two of each per primitive cell.
    cases.push_back({"P-1 salt", {5, 6, 7, 90, 90, 90}, 'P', kPm1, {{"NA1", "Na", {0.1, 0.2, 0.3}}, {"CL1", "Cl", {0.6, 0.7, 0.8}}}, 2});
  }
  return cases;
}

// Z from the formula units the composition allows, times the lattice points; the file's Z
// compared with it: set when the file gave none, a warning when it differs, silence when equal.
TEST(Centres, ZCountedAndComparedWithTheFile) {
  for (const ZCase& c : z_cases()) {
    for (int file_z : {0, c.zcount, c.zcount + 2}) {
      reset_crystal();
      const auto out = symtest::run_in_scratch("centres_z", [&] {
        set_group(c.cell, c.centring, c.ops);
        set_sites(c.sites);
        run(test_run());
        set_bond_table(kOrganicBonds);
        test_run().fdat_store.cicsd(kFdatZ) = file_z;
        run_pipeline();
      });
      SCOPED_TRACE(c.name);
      ASSERT_FALSE(out.stopped) << out.listing;
      char line[80];
      std::snprintf(line, sizeof line, "\nNumber of asymmetric units  in primitive cell %3d\n", test_run().symmi.nsym);
      EXPECT_NE(out.listing.find(line), std::string::npos);
      char count[16];
      std::snprintf(count, sizeof count, "%8d", c.zcount);
      if (file_z == 0) {
        EXPECT_EQ(test_run().fdat_store.cicsd(kFdatZ), c.zcount);
        EXPECT_NE(out.listing.find(std::string(" Z value (number of formula units per cell)\n has not been read from input FDAT or SHELX file\n Value has been set to ") + count),
                  std::string::npos);
      } else if (file_z == c.zcount) {
        EXPECT_EQ(out.listing.find(" Z value"), std::string::npos);
        EXPECT_EQ(out.listing.find("Warning - Z value"), std::string::npos);
      } else {
        char file[16];
        std::snprintf(file, sizeof file, "%8d", file_z);
        EXPECT_NE(out.listing.find(std::string(" Warning - Z value (number of formula units per cell) read from file = ") + file +
                                   "\n Differs from number counted by neighbours = " + count + "\n Value read from file will be used"),
                  std::string::npos);
        EXPECT_EQ(test_run().fdat_store.cicsd(kFdatZ), file_z);
      }
    }
  }
}

TEST(Centres, UnitLimitsRefused) {
  struct Case {
    int ions;
    const char* message;
  };
  const Case cases[] = {
      {62, nullptr},
      {63, " Error - cell holds more inequivalent molecules and free ions than VESTROMAL takes (   62)"},
      {251, " Error - cell holds more molecules and free ions than VESTROMAL takes (  250)"},
  };
  for (const auto& c : cases) {
    reset_crystal();
    const auto out = symtest::run_in_scratch("centres_limits", [&] {
      set_group({40, 40, 40, 90, 90, 90}, 'P', kP1);
      std::vector<Site> s;
      for (int i = 0; i < c.ions; ++i) s.push_back({"NA" + std::to_string(i), "Na", {(i % 7) / 7.0, ((i / 7) % 7) / 7.0, (i / 49) / 7.0}});
      set_sites(s);
      test_run().prcntl.lattice = -1;
      run(test_run());
      set_bond_table(kOrganicBonds);
      run_pipeline();
    });
    if (!c.message) {
      ASSERT_FALSE(out.stopped) << out.listing.substr(0, 1000);
      EXPECT_EQ(test_run().centre_of_mass.n_inequiv_cofm, 62);
    } else {
      ASSERT_TRUE(out.stopped);
      EXPECT_EQ(out.status, 1);
      EXPECT_NE(out.listing.find(c.message), std::string::npos) << c.ions;
    }
  }
}

// The label of an atom's inverted copy: mark toggled, serial moved by the asymmetric unit.
std::string flipped(const std::string& label) {
  std::string l = label + "     ";
  const int v = label_serial(l);
  const bool image = l[4] == 'I';
  l[4] = image ? '_' : 'I';
  put_label_serial(l, image ? v - test_run().system.n_inequiv : v + test_run().system.n_inequiv);
  return l.substr(0, 10);
}

// Labels unique within every molecule; a molecule that a proper operator relates to the set's
// first molecule has the same labels, one related by an improper operator the inverted ones.
void expect_renumbered_pattern(int sets_expected) {
  std::map<int, std::multiset<std::string>> labels;
  for (int a = 1; a <= test_run().system.natoms; ++a) {
    if (test_run().system.atoms(a).molecule > 0) labels[test_run().system.atoms(a).molecule].insert(label10(a));
  }
  for (const auto& [m, l] : labels) {
    EXPECT_EQ(std::set<std::string>(l.begin(), l.end()).size(), l.size()) << "molecule " << m;
  }
  const auto& e = test_run().atom_indices.e_cofm_ptr;
  int sets = 0;
  for (int k = test_run().atom_indices.in_cofm_ptr(2, 1); k <= test_run().atom_indices.in_cofm_ptr(3, 1); ++k) {
    const int first = test_run().system.centres_of_mass_crys(e(1, k)).element;
    if (first > test_run().neigh_tables.nmol) continue;
    ++sets;
    for (int j = e(1, k) + 1; j <= e(2, k); ++j) {
      const int other = test_run().system.centres_of_mass_crys(j).molecule;
      // The operators taking the first centre to this one.
      bool proper = false, improper = false;
      for (int op = 1; op <= test_run().symmi.nsym; ++op) {
        if (periodic_distance(image_under(op, test_run().system.centres_of_mass(first).position), test_run().system.centres_of_mass(other).position) < 1e-6) {
          (test_run().symmf.det_sign(op) == 1 ? proper : improper) = true;
        }
      }
      std::multiset<std::string> expected;
      for (const auto& l : labels[first]) expected.insert(proper ? l : flipped(l));
      EXPECT_TRUE(proper || improper);
      EXPECT_EQ(labels[other], expected) << "molecules " << first << " and " << other;
    }
  }
  EXPECT_EQ(sets, sets_expected);
}

// Hydrogen peroxide on a twofold axis of C2/c (Z' = 1/2): each molecule holds two copies of each
// asymmetric-unit atom with one inversion flag; the copy takes serial + M (M = 100 here).
TEST(Centres, MoleculeOnATwofoldAxisGetsDistinctSerials) {
  const ZCase c = z_cases()[1];
  reset_crystal();
  const auto out = symtest::run_in_scratch("centres_twofold", [&] {
    set_group(c.cell, c.centring, c.ops);
    set_sites(c.sites);
    run(test_run());
    set_bond_table(kOrganicBonds);
    run_pipeline();
  });
  ASSERT_FALSE(out.stopped) << out.listing;
  ASSERT_EQ(test_run().system.natoms, 8);
  ASSERT_EQ(test_run().neigh_tables.nmol, 2);
  std::set<std::string> first;
  for (int a : molecule_atoms(1)) first.insert(label10(a));
  EXPECT_EQ(first, (std::set<std::string>{"O_W2_1____", "O_W2_101__", "H_W2_1____", "H_W2_101__"}));
  expect_renumbered_pattern(1);
}

// The ligand dimers NCS-S-S-SCN of ags4.res (P-4, on the twofold axis) and the AsF6 anion on
// the -4 site: copies inside a molecule renumbered, the same pattern in both ligands.
// Cell, operators and coordinates as published in that file (drawxtl example).
TEST(Centres, LigandDimersOfAgs4) {
  reset_crystal();
  const auto out = symtest::run_in_scratch("centres_ags4", [] {
    set_group({8.381, 8.381, 6.661, 90, 90, 90}, 'P', {"x,y,z", "-x,-y,z", "y,-x,-z", "-y,x,-z"});
    set_sites({{"AG", "Ag", {0.0, 0.0, 0.0}},
               {"AS", "As", {0.5, 0.5, 0.0}},
               {"S1", "S_", {0.36841, 0.20638, 0.51588}},
               {"S2", "S_", {0.61496, 0.96558, 0.73656}},
               {"C", "C_", {0.27765, 0.09650, 0.33812}},
               {"N", "N_", {0.20990, 0.02981, 0.21421}},
               {"F1", "F_", {0.59553, 0.32484, -0.00405}},
               {"F2", "F_", {0.5, 0.5, 0.24619}}});
    run(test_run());
    set_bond_table({{"C_", "N_", 1.3}, {"C_", "S_", 1.9}, {"S_", "S_", 2.2}, {"As", "F_", 1.9}});
    run_pipeline();
  });
  ASSERT_FALSE(out.stopped) << out.listing;
  ASSERT_EQ(test_run().system.natoms, 24);
  EXPECT_EQ(test_run().neigh_tables.nmol, 3);  // two ligands and the anion; silver is a free ion
  EXPECT_EQ(test_run().neigh_tables.nunit, 4);
  // A ligand: N C S1 S2 S2' S1' C' N', the primed atoms serial + 100.
  const int s1 = [] {
    for (int a = 1; a <= test_run().system.natoms; ++a)
      if (test_run().system.atoms(a).input_label == "S1     ") return a;
    return 0;
  }();
  std::multiset<std::string> ligand;
  for (int a : molecule_atoms(test_run().system.atoms(s1).molecule)) ligand.insert(label10(a).substr(0, 2) + label10(a).substr(4));
  EXPECT_EQ(ligand.size(), 8u);
  EXPECT_EQ(std::set<std::string>(ligand.begin(), ligand.end()).size(), 8u);
  EXPECT_EQ(ligand.count("S__1____") + ligand.count("S__101__"), 2u);
  expect_renumbered_pattern(2);
}

// A ring of six carbons (1.39 Å from its centre) around `centre` (conventional fractional
// coordinates), its first `count` atoms; with an ion at the centre it stands for a cryptate.
std::vector<Site> carbon_ring(const Vec3& centre, int count) {
  std::vector<Site> ring;
  for (int k = 0; k < count; ++k) {
    const double phi = k * std::acos(-1.0) / 3.0;
    ring.push_back({"C" + std::to_string(k + 1), "C_", frac_at(centre, {1.39 * std::cos(phi), 1.39 * std::sin(phi), 0.0})});
  }
  return ring;
}

// An ion at the centre of mass of a molecule is a unit of its own, however its centre coincides
// with the molecule's: every unit of the cell keeps its centre (the interface file's centres
// number the molecules and ions of the directive file), and a set of equivalent centres holds
// units of one kind only. The cases: one ring and its ion in P1; a ring on the inversion centre
// with its ion and a second ion of the element on the other inversion centre (a cryptate salt
// whose free ions of one element sit on two special positions); a ring with its ion on a
// general position of P-1, where each ion's centre also coincides with an image of the ring's.
TEST(Centres, AnIonAtAMoleculesCentreKeepsACentreOfItsOwn) {
  struct Case {
    const char* name;
    std::vector<std::string> ops;
    Vec3 centre;
    int ring_atoms;        // in the asymmetric unit
    bool second_ion;       // an ion at (1/2, 1/2, 1/2) too
    int units;             // molecules and free ions of the cell
    int sets;              // inequivalent centres
    int z;
  };
  const Case cases[] = {
      {"P1", kP1, {0.3, 0.4, 0.5}, 6, false, 2, 2, 1},
      {"P-1 special", kPm1, {0.0, 0.0, 0.0}, 3, true, 3, 3, 1},
      {"P-1 general", kPm1, {0.3, 0.2, 0.25}, 6, false, 4, 2, 2},
  };
  // The atoms of unit u: molecules come first, then one unit per free ion.
  const auto unit_size = [](int u) {
    return u <= test_run().neigh_tables.nmol ? molecule_atoms(u).size() : std::size_t{1};
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_crystal();
    const auto out = symtest::run_in_scratch("centres_cryptate", [&] {
      set_group({8, 9, 10, 90, 90, 90}, 'P', c.ops);
      std::vector<Site> sites = carbon_ring(c.centre, c.ring_atoms);
      sites.push_back({"NA1", "Na", c.centre});
      if (c.second_ion) sites.push_back({"NA2", "Na", {0.5, 0.5, 0.5}});
      set_sites(sites);
      run(test_run());
      set_bond_table(kOrganicBonds);
      run_pipeline();
    });
    ASSERT_FALSE(out.stopped) << out.listing;
    const auto& e = test_run().atom_indices.e_cofm_ptr;
    const auto& cell_centres = test_run().system.centres_of_mass_crys;
    const int ncofm = test_run().atom_indices_types.ncofm;
    ASSERT_EQ(test_run().neigh_tables.nunit, c.units);
    EXPECT_EQ(ncofm, c.units);
    EXPECT_EQ(test_run().centre_of_mass.n_inequiv_cofm, c.sets);
    EXPECT_EQ(test_run().fdat_store.cicsd(kFdatZ), c.z);

    // Each centre of the cell names the unit whose centre lies there, each unit once.
    std::set<int> named;
    for (int j = 1; j <= ncofm; ++j) {
      const int u = cell_centres(j).molecule;
      ASSERT_GE(u, 1);
      ASSERT_LE(u, c.units);
      named.insert(u);
      EXPECT_LT(periodic_distance(test_run().system.centres_of_mass(u).position, cell_centres(j).position), 1e-6) << j;
    }
    EXPECT_EQ(static_cast<int>(named.size()), c.units);

    // A set holds units of one kind (the ring's atoms or one ion) and its molecule word is the
    // unit of its first member, a unit of the cell.
    for (int k = test_run().atom_indices.in_cofm_ptr(2, 1); k <= test_run().atom_indices.in_cofm_ptr(3, 1); ++k) {
      const int first = cell_centres(e(1, k)).molecule;
      EXPECT_EQ(e(4, k), first);
      for (int j = e(1, k); j <= e(2, k); ++j) EXPECT_EQ(unit_size(cell_centres(j).molecule), unit_size(first)) << k << " " << j;
    }
  }
}

// Molecules on general positions and on inversion centres need no renumbering.
TEST(Centres, GeneralPositionsAndInversionCentresUnchanged) {
  struct Case {
    std::vector<std::string> ops;
    std::vector<Site> sites;
  };
  reset_crystal();
  set_group({7, 8, 9, 90, 100, 90}, 'P', kPm1);
  // Trans-planar hydrogen peroxide on the inversion centre at the origin.
  const std::vector<Site> centred = {{"O1", "O_", frac_at({0, 0, 0}, {0.72, 0.1, 0.0})}, {"H1", "H_", frac_at({0, 0, 0}, {0.95, 1.0, 0.2})}};
  reset_crystal();
  set_group({7, 8, 9, 90, 100, 90}, 'P', kP21c);
  const std::vector<Site> general = molecule_sites(kWater, {0.2, 0.2, 0.2});
  const Case cases[] = {{kPm1, centred}, {kP21c, general}};
  for (const auto& c : cases) {
    reset_crystal();
    const auto out = symtest::run_in_scratch("centres_general", [&] {
      set_group({7, 8, 9, 90, 100, 90}, 'P', c.ops);
      set_sites(c.sites);
      run(test_run());
      set_bond_table(kOrganicBonds);
      run_pipeline();
    });
    ASSERT_FALSE(out.stopped) << out.listing;
    for (int a = 1; a <= test_run().system.natoms; ++a) {
      const int v = label_serial(test_run().system.atoms(a).label);
      EXPECT_LE(v, 2 * test_run().system.n_inequiv) << a;
    }
    expect_renumbered_pattern(1);
  }
}

}  // namespace
