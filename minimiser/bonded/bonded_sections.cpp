// minimiser/bonded/bonded_sections.cpp — the THBO and TORS section readers.
#include "bonded/bonded_sections.hpp"

#include "pending_actions.hpp"

namespace kalmort {

// Each of the four readers only passes the name of its section and the kind of term it holds to
// not_available; the two THBO readers pass the same text, as do the two TORS readers.
void thboin1(FView<int, 2>, FView<int, 2>, int) { not_available("the THBO section (three-body terms)"); }
void thboin2(FView<int, 2>, FView<int, 2>, int) { not_available("the THBO section (three-body terms)"); }
void torsin1(FView<int, 2>, FView<int, 2>, int) { not_available("the TORS section (torsion terms)"); }
void torsin2(FView<int, 2>, FView<int, 2>, int) { not_available("the TORS section (torsion terms)"); }

}  // namespace kalmort
