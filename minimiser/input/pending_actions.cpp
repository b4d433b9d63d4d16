// minimiser/input/pending_actions.cpp — placeholders for directive actions not written yet.
#include "pending_actions.hpp"

#include "input_blocks.hpp"

namespace kalmort {

void latice(int) {}
void crybas() {}
void potent() {}
void sncut() {}
void inpalph() {}
void clear_induced_moments() {}
void interf() {}
void mark_symmetry_input(bool) {}
void mole_section() {}
void thbo_section() {}
void tors_section() {}
void star_directive() {}
void free_bonded_lists() {}
void stored_directive(int) {}
void set_startup_defaults() {
  const int output = prcntl.output_on;
  prcntl = Prcntl{};
  prcntl.output_on = output;
  cancel = Cancel{};
}

}  // namespace kalmort
