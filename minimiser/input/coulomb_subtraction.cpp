// minimiser/input/coulomb_subtraction.cpp — intramolecular Coulomb subtraction potentials.
#include "input/coulomb_subtraction.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "crystal/lattice_block.hpp"
#include "crystal/species_blocks.hpp"
#include "fortio/format.hpp"
#include "fortio/stop.hpp"
#include "potentials/pair_forms.hpp"
#include "potentials/potential_blocks.hpp"
#include "run_settings/print_control.hpp"

namespace kalmort {
namespace {

// COUL acting on bonded pairs only, bond label 0
constexpr int kBondedCoulomb = pairform::kCoul * pairform::kBondedCode;
constexpr int kNone = pairform::kNone;
constexpr int kFirstBonded = pairform::kBondedCode;  // codes from here on act on bonded pairs only

bool listing_on() { return output_on() && prcntl.mole >= 1; }

// The next free potential number. A chain head is found through the species-pair table, which
// holds it modulo 1000, so a head may not be number 1000.
int new_number(RunModel& model, bool head) {
  const int y = model.pair_potentials.npot + 1;
  if (y > kMaxPotentials || (head && y == kMaxPotentials)) {
    if (output_on()) {
      fortio::write(6, R"(/," ERROR - MAXIMUM OF ",I8," POTENTIALS EXCEEDED"," IN SUBROUTINE TWOBIN",/)", kMaxPotentials);
    }
    fortio::stop(fortio::kFatal);
  }
  model.pair_potentials.npot = y;
  return y;
}

void set_head(RunModel& model, int a, int b, int y) {
  model.species_pair_potentials.ident(a, b) = y;
  model.species_pair_potentials.ident(b, a) = y;
}

void print_pair(const RunModel& model, int a, int b) {
  if (listing_on()) {
    fortio::write(6, "1X,A10,9X,A10", model.species_names.name[static_cast<std::size_t>(a - 1)],
                  model.species_names.name[static_cast<std::size_t>(b - 1)]);
  }
}

}  // namespace

void coulomb_subtraction(RunModel& model, FView<int, 2> candidates, int count, double cutm) {
  if (listing_on()) {
    fortio::write(6, R"(/," POTENTIAL FUNCTIONS WILL BE MODIFIED TO REMOVE"," INTRAMOLECULAR COULOMB TERMS",/," COULOMB SUBTRACTED BETWEEN SPECIES ",/)");
  }
  const double cutm_angstrom = cutm * model.lattice.unit;
  for (int r = 1; r <= count; ++r) {
    if (candidates(6, r) == 0) continue;
    const int a = std::abs(model.atom_species.species(candidates(1, r)));
    const int b = std::abs(model.atom_species.species(candidates(5, r)));
    if (a < 1 || b < 1 || a > kMaxSpecies || b > kMaxSpecies) continue;  // no potential species
    const int x = model.species_pair_potentials.ident(a, b) % 1000;
    const double qq = model.species_data.charge(a) * model.species_data.charge(b);
    if (x == 0) {
      // No potential between a and b: the subtraction for bonded pairs, then a NONE term that
      // the non-bonded pairs of the species pair fall into.
      const int y = new_number(model, true);
      set_head(model, a, b, y);
      model.pair_potentials.p1(1, y) = -qq;
      model.pair_potentials.itype(1, y) = kBondedCoulomb;
      model.pair_potentials.nrange(y) = 1;
      model.pair_potentials.range(1, y) = cutm_angstrom;
      model.pair_potentials.next(y) = y + 1;
      print_pair(model, a, b);
      const int z = new_number(model, false);
      model.pair_potentials.itype(1, z) = kNone;
      model.pair_potentials.nrange(z) = 1;
      model.pair_potentials.range(1, z) = cutm_angstrom;
    } else if (model.pair_potentials.itype(1, x) < kFirstBonded) {
      // A general potential: the subtraction becomes the head, over the same ranges, so that
      // every range of the pair keeps its own form for the non-bonded pairs.
      const int n = std::max(1, model.pair_potentials.nrange(x));
      const int y = new_number(model, true);
      for (int s = 1; s <= n; ++s) {
        model.pair_potentials.itype(s, y) = kBondedCoulomb;
        model.pair_potentials.p1(s, y) = -qq;
        model.pair_potentials.range(s, y) = model.pair_potentials.range(s, x);
      }
      model.pair_potentials.nrange(y) = n;
      set_head(model, a, b, y);
      model.pair_potentials.next(y) = x;
      print_pair(model, a, b);
    } else if (model.pair_potentials.next(x) == 0) {
      // The head acts on bonded pairs only (the subtraction made for an earlier candidate, or a
      // bonded potential of the input): a NONE successor for the non-bonded pairs.
      const int y = new_number(model, false);
      model.pair_potentials.next(x) = y;
      for (int s = 1; s <= model.pair_potentials.nrange(x); ++s) {
        model.pair_potentials.itype(s, y) = kNone;
        model.pair_potentials.range(s, y) = cutm_angstrom;
      }
      model.pair_potentials.nrange(y) = model.pair_potentials.nrange(x);
    }
  }
}

}  // namespace kalmort
