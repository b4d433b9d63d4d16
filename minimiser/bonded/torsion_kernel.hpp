// minimiser/bonded/torsion_kernel.hpp — torsion energies V = K4 (1 − S cos Nφ) of a block of
// terms with their derivatives with respect to the six distances of each term.
#pragma once

#include "farray.hpp"

namespace kalmort {

// A block of NB (at most 64) torsions K–I–J–L of one periodicity N. R1(n, 3(p − 1) + c) holds
// component c of the separation vector of pair p of term n (pairs 1 (I,J), 2 (I,K), 3 (J,L),
// 4 (J,K), 5 (I,L), 6 (K,L)); only pairs 1 to 3 are read, and either sign convention serves.
// K4 (internal units) and S of each term. Returns cos φ and V per term and, for ORDER >= 1,
// ED1(n, p) = (1/r_p) ∂V/∂r_p; for ORDER >= 2, ED2(n, KBOND(p, q)) = (1/r_q) ∂ED1(n, p)/∂r_q.
// A bond angle at I or J with |cos| > 0.999 makes the torsion undefined: cos φ = 0 and no
// derivatives. More than 64 terms stop the program.
void torsca(FView<double, 2> r1, FView<double, 1> k4, FView<double, 1> s, int n,
            FView<double, 1> cosphi, FView<double, 1> e, FView<double, 2> ed1, FView<double, 2> ed2,
            int nb, int order);

// V = K4 (1 − S T_N(c)) for c = cos φ (T_N the Chebyshev polynomial, T_N(cos φ) = cos Nφ) and,
// by ORDER, dV/dc and d²V/dc², for NB terms.
void torsen(FView<double, 1> cosphi, FView<double, 1> k4, FView<double, 1> s, int n,
            FView<double, 1> e, FView<double, 1> de, FView<double, 1> d2e, int nb, int order);

}  // namespace kalmort
