// minimiser/input/pending_actions.hpp — directive actions whose readers are not part of the
// program yet. Each is accepted and does nothing until its reader is written.
#pragma once

namespace kalmort {

void latice(int mode);               // LATT section
void crybas();                       // BASI section
void potent();                       // POTE section
void sncut();                        // cut-offs after POTE
void inpalph();                      // POLZ section
void clear_induced_moments();        // after POLZ
void interf();                       // SYMM / FDAT interface file
void mark_symmetry_input(bool full); // SYMM (full) or FDAT flags of the symmetry block
void mole_section();                 // MOLE
void thbo_section();                 // THBO
void tors_section();                 // TORS
void star_directive();               // STAR
void free_bonded_lists();            // end of the run
void stored_directive(int entry);    // settings stored by the loop
void set_startup_defaults();         // defaults before the first line

}  // namespace kalmort
