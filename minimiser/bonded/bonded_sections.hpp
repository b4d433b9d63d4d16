// minimiser/bonded/bonded_sections.hpp — the THBO and TORS section readers.
#pragma once

#include "farray.hpp"

namespace kalmort {

// THBO: reads the bond-angle section into RECORDS (9, CAP), SCRATCH (10, CAP); sets nbar.
void thboin1(FView<int, 2> records, FView<int, 2> scratch, int cap);
// Completes the three-body set-up on the list the directive loop keeps.
void thboin2(FView<int, 2> list, FView<int, 2> scratch, int cap);
// TORS: reads the torsion section into RECORDS (14, CAP), SCRATCH (14, CAP); sets ntar.
void torsin1(FView<int, 2> records, FView<int, 2> scratch, int cap);
// Prints the torsion list the directive loop keeps.
void torsin2(FView<int, 2> list, FView<int, 2> scratch, int cap);

}  // namespace kalmort
