// minimiser/bonded/three_body_kernel.hpp — energies of bond-angle terms and their derivatives
// with respect to the three distances of the triangle I–J–K.
#pragma once

#include "crystal/bond_tables.hpp"
#include "farray.hpp"

namespace kalmort {

// Bond-angle forms as `BondAngleConstants::form` holds them (0: the index has no three-body form).
namespace angle_form {
inline constexpr int kBoha = 1;  // ½K3(θ − θ0)²
inline constexpr int kTrid = 2;  // triple dipole
inline constexpr int kMold = 3;  // BOHA damped by exp(−ρ1 r1 − ρ2 r2)
inline constexpr int kQart = 4;  // quartic double well with a maximum at π
inline constexpr int kSixt = 5;  // sixth-degree polynomial, flat at 0 and π
inline constexpr int kBohz = 6;  // BOHA about a linear equilibrium
inline constexpr int kKuma = 7;  // K3[1 − cos 2(θ − θ0)] times Fermi factors of r1, r2
}  // namespace angle_form

// Evaluates NTERM terms of force-constant INDEX (form, K3 and the extra parameters from
// CONSTANTS, the model's three-body constants) with equilibrium angle THETA0 (radians). RDIST(1..3, n) = RIJ, RIK, RJK of term n,
// lattice units (I the centre). Returns ETERM(n) = V (internal units, 14.3997584/L eV) and, for
// IORDER >= 1, ED1(k, n) = (1/r_k)·∂V/∂r_k; for IORDER >= 2, ED2(·, n) = (1/r_a)·∂ED1(b)/∂r_a
// packed 11 12 13 22 23 33. THETA is the angle at I of the last term (order 0).
// ISTAT = 2 when a term lies in the band its form refuses (nearly linear or, for KUMA with a
// derivative, exactly linear where the energy has a cusp); 1 otherwise. An index without a
// form gives zero energy and derivatives; a negative order or NTERM < 1 computes nothing.
void thbsca(const BondAngleConstants& constants, FView<double, 2> rdist, double theta0, int index,
            double& theta, FView<double, 1> eterm, FView<double, 2> ed1, FView<double, 2> ed2, int iorder,
            int nterm, int& istat);

}  // namespace kalmort
