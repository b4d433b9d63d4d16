// minimiser/crystal/potential_tables.hpp — the potentials of the model: short-range two-body
// potentials of every species pair, the anisotropic repulsion, the harmonic core-shell terms with
// their ellipsoid constants, the bond labels and the charges of the basis species. The POTE
// section and the pair-potential readers fill them; the lattice sums read them.
#pragma once

#include <array>
#include <string>

#include "crystal/capacities.hpp"
#include "farray.hpp"
#include "logical.hpp"

namespace kalmort {

inline constexpr int kMaxPotentials = 1000;  // potential numbers
inline constexpr int kMaxRanges = 10;        // range slots per potential number
inline constexpr int kMaxHarmonic = 20;      // harmonic core-shell entries

// Two-body potentials (`ptial`). Potential number p is a column, range slot s a row. The meaning
// of P1..P8 depends on the slot's type code (BUCK: A, 1/rho, C, ...).
struct PairPotentials {
  FTable<double, kMaxRanges, kMaxPotentials> p1, p2, p3, p4, p5, p6, p7, p8;
  FTable<double, kMaxRanges, kMaxPotentials> range;  // upper limit of slot s (head of a chain)
  FTable<double, 3, kMaxHarmonic> hk;                // K1, K2, K3 of harmonic entry h
  // 1/2, 1/24, 1/720, 1/6, 1/120, 1/3, 1/30: the divisors of the harmonic series, to 15 digits
  std::array<double, 7> hser{0.5, 0.041666666666667, 0.001388888888889, 0.166666666666667,
                             0.008333333333333, 0.333333333333333, 0.033333333333333};
  FTable<int, kMaxPotentials> nrange;                // range slots of the chain headed by p
  FTable<int, kMaxRanges, kMaxPotentials> itype;     // term code of slot s of number p
  int npot = 0;                                      // potential numbers in use
  int pote_count = 0;  // numbers the last POTE section made; the MOLE section appends after them
  int nharm = 0;                                     // harmonic entries in use
  FTable<int, kMaxPotentials> next;                  // chain link; -h attaches harmonic entry h
  // Numbers 1..p2_opened have had P2 of every slot set to 1, the empty store's value, since the
  // store was emptied: a number gets it as it comes into use (add_number), so that emptying the
  // store writes nothing into the pages of numbers a run never uses.
  int p2_opened = 0;

  // Potential number NPOT + 1 comes into use; returns it.
  int add_number() {
    ++npot;
    for (; p2_opened < npot; ++p2_opened) {
      for (int s = 1; s <= kMaxRanges; ++s) p2(s, p2_opened + 1) = 1.0;
    }
    return npot;
  }

  // P1..P8 by number (k = 1..8).
  FTable<double, kMaxRanges, kMaxPotentials>& param(int k) {
    FTable<double, kMaxRanges, kMaxPotentials>* params[8] = {&p1, &p2, &p3, &p4, &p5, &p6, &p7, &p8};
    return *params[k - 1];
  }
  const FTable<double, kMaxRanges, kMaxPotentials>& param(int k) const {
    return const_cast<PairPotentials*>(this)->param(k);
  }
};

// Species-pair table (`ident`): head of the pair's chain, +1000 when given with the labels in
// the other order (always for a like pair); 0 none. Readers take the value modulo 1000.
struct SpeciesPairPotentials {
  FTable<int, kMaxPotentials, kMaxPotentials> ident;
};

// Bond labels in order of first use (`potlit`); their count is `bond_label_count`.
struct BondLabels {
  std::array<std::string, kMaxPotentials> label;  // 4 characters each
  int bond_label_count = 0;                       // last word of `twbod`
};

// Anisotropic repulsion (`potani`): coefficient of S-function k held by potential number p.
struct AnisotropyCoefficients {
  FTable<double, 5, kMaxPotentials> aniso;
  FTable<int, 5, kMaxPotentials> ianiso;  // logical: S-function k given for p
};

// Accepted S-functions of the anisotropic repulsion (`engani` ISFTAB): column k holds
// (K1, K2, L1, L2, J).
struct AnisotropyFunctions {
  FTable<int, 5, 5> isftab;
};

// Ellipsoid constants of the harmonic entries (`elpot`).
struct EllipsoidConstants {
  FTable<double, 2, kMaxPotentials> kel;   // KEL1, KEL2, internal units
  FTable<double, 2, kMaxPotentials> ranh;  // RANH1, RANH2, dimensionless
};

// Charge and signed species of every basis species (`beqlst`).
struct SpeciesCharges {
  FTable<double, kMaxSpecies> qspec;  // QSPEC: charge of basis species s
  FTable<int, kMaxSpecies> ispcas;    // ISPCAS: signed species index of its last atom
};

}  // namespace kalmort
