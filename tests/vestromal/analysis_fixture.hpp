// tests/vestromal/analysis_fixture.hpp — crystals taken through the whole symmetry analysis of
// their group, the cell generation and the molecule pipeline (which ends with the
// symmetry-adapted displacement functions): a molecule placed about an origin and free ions,
// a few molecules, cells and groups the tests share.
#pragma once

#include <functional>

#include "crystal_fixture.hpp"
#include "structure/basis_function_block.hpp"
#include "structure/projection_block.hpp"
#include "symmetry/space_group.hpp"
#include "support/vestromal_test_run.hpp"

namespace afix {

using namespace xtal;

// A molecule (its atoms in Å about an origin given in fractional coordinates) and ions; the
// molecule's sites are worked out once the cell is set.
struct Molecule {
  std::vector<MoleculeAtom> atoms;
  Vec3 origin{};
};

struct Crystal {
  const char* name;
  std::array<double, 6> cell;
  char centring;
  std::vector<std::string> ops;  // generators are enough: the group is closed
  std::vector<Site> ions;
  Molecule molecule{};
};

// A fresh run value for the analysis and the molecule pipeline.
inline void reset_all() { reset_crystal(); }

// The crystal through the whole analysis of its group, the cell generation and the molecule
// pipeline, which ends with the displacement functions.
inline symtest::Outcome build(const Crystal& c, int print_level = 2) {
  return symtest::run_in_scratch("basrer", [&] {
    reset_all();
    set_group(c.cell, c.centring, c.ops);
    vestromal::defsym(test_run());
    test_run().prcntl.functions = print_level;
    std::vector<Site> sites = c.molecule.atoms.empty() ? std::vector<Site>{} : molecule_sites(c.molecule.atoms, c.molecule.origin);
    sites.insert(sites.end(), c.ions.begin(), c.ions.end());
    set_sites(sites);
    run(test_run());
    set_bond_table(kOrganicBonds);
    run_pipeline();
  });
}

// The group alone, analysed (from blocks at their start), then `then` on it.
inline symtest::Outcome analyse(const std::array<double, 6>& cell, const std::vector<std::string>& ops,
                                const std::function<void()>& then = [] {}) {
  return symtest::run_in_scratch("analysis", [&] {
    reset_all();
    set_group(cell, 'P', ops);
    vestromal::defsym(test_run());
    then();
  });
}

inline const std::vector<MoleculeAtom> kCarbonMonoxide = {{"C1", "C_", {0, 0, 0}}, {"O1", "O_", {1.13, 0, 0}}};
inline const std::vector<MoleculeAtom> kWater = {{"O1", "O_", {0, 0, 0}}, {"H1", "H_", {0.96, 0, 0}}, {"H2", "H_", {-0.24, 0.93, 0}}};
// Carbon dioxide with its carbon on an inversion centre: the second oxygen is the first one's
// image.
inline const std::vector<MoleculeAtom> kHalfCarbonDioxide = {{"C1", "C_", {0, 0, 0}}, {"O1", "O_", {1.16, 0, 0}}};

inline const std::array<double, 6> kMonoclinic = {7.0, 8.0, 9.0, 90, 100, 90};
inline const std::array<double, 6> kHexagonalCell = {7.0, 7.0, 9.0, 90, 90, 120};
inline const std::array<double, 6> kTetragonal = {7.0, 7.0, 9.0, 90, 90, 90};
inline const std::array<double, 6> kCubicCell = {8.0, 8.0, 8.0, 90, 90, 90};

inline const std::vector<std::string> kP3 = {"x,y,z", "-y,x-y,z"};
inline const std::vector<std::string> kP4 = {"x,y,z", "-y,x,z"};
inline const std::vector<std::string> kP6 = {"x,y,z", "x-y,x,z"};
inline const std::vector<std::string> kP4mm = {"x,y,z", "-y,x,z", "-x,y,z"};
inline const std::vector<std::string> kP213 = {"x,y,z", "-x+1/2,-y,z+1/2", "-x,y+1/2,-z+1/2", "z,x,y"};
inline const std::vector<std::string> kP6mmm = {"x,y,z", "-y,x-y,z", "-x,-y,z", "y,x,-z", "-x,-y,-z"};
inline const std::vector<std::string> kPmmm = {"x,y,z", "-x,-y,z", "-x,y,-z", "-x,-y,-z"};

}  // namespace afix
