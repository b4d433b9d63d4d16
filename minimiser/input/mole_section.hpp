// minimiser/input/mole_section.hpp — the MOLE section: bond cut-offs, the intramolecular pair
// search, the bond network and the two-body list, the Coulomb subtraction, the MOLX and ANIS
// axis definitions, and the molecule geometry built from them.
#pragma once

#include "farray.hpp"

namespace kalmort {

// Reads the MOLE section (READ = 1: from standard input, up to its ENDS line) and runs its end
// sequence. The work tables: L7 (7, CAP) receives the two-body list (ntwar records), W6
// (6, CAP) and SEP (3, CAP) the candidates of the pair search; FX, FY, FZ, DX, DY, DZ
// (nbas, COLUMNS) and JLIST (nbas) are the search's scratch. COLUMNS is set to CAP / nbas.
// Every failure prints its message and stops the run (status 1).
void twobin1(FView<int, 2> l7, FView<int, 2> w6, FView<double, 2> sep, FView<double, 2> fx,
             FView<double, 2> fy, FView<double, 2> fz, FView<double, 2> dx, FView<double, 2> dy,
             FView<double, 2> dz, FView<int, 1> jlist, int cap, int& columns, int read);

// Every site's anisotropy frame (`coanis`) the crystal frame, no site with axes of its own: what
// an ANIS block starts from, and what the sites of a cluster without one take.
void crystal_frame_anisotropy();

// End-sequence step for the higher-multipole cut-offs (`rtable` words 1..3), from the largest
// intramolecular distance D (Ångström): with the taper on, word 1 grows by D/2 and the reach is
// printed; otherwise word 3 = word 1 + D.
void multipole_reach(double largest_distance);

}  // namespace kalmort
