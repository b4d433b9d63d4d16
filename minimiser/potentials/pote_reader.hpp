// minimiser/potentials/pote_reader.hpp — the POTE section: species masses, two-body potential
// blocks, harmonic core-shell lines and three- and four-body constants, read into the potential
// store, printed and converted to internal units; and the line and message helpers that every
// reader of the section shares.
#pragma once

#include <string>

#include "physical_constants.hpp"

namespace kalmort {

struct PoteReaderState;  // the POTE reader's state (potentials/potential_blocks.hpp)
struct RunModel;         // the run's model (crystal/run_model.hpp)
struct RunSettings;

// e²/4πε₀ in eV·Å: the energy unit of the lattice sums is this divided by the lattice unit.
using shared::kCoulombEvAngstrom;

// Reads one POTE section up to its final ENDS (from unit 13 under PT13), fills the potential
// store of the run's MODEL, prints it and maps the basis atoms to their species. Stops the run
// when the section had errors or when the cell is charged and CHGC was not given. SETTINGS say
// whether PT13 and CHGC were given, and take the cell's total charge; the section's SPEC types
// and the multipoles in atomic units go into MODEL.
void potent(RunModel& model, RunSettings& settings);

// Keyword positions of the section's table (1 SPEC, 2 ENDS, ..., 16 HARM, 17-35 the two-body
// types, kPoteHarm + t for the form of type code t); 0 for a word that is not in the table.
inline constexpr int kPoteSpec = 1;
inline constexpr int kPoteEnds = 2;
inline constexpr int kPoteHarm = 16;
int pote_keyword(const std::string& word);

// Unit the section is read from: 13 when PT13 was given, else the directive file.
int pote_unit(const PoteReaderState& potin);

// Reads the next line of the section that holds a word into the tokenizer. A line without words
// is skipped: it never repeats the keyword of the line before.
void read_pote_line(const PoteReaderState& potin);

// The first word of the current line (four characters); the words after it are read next.
std::string pote_first_word();

// Echo of the current input line before a message (record length, 80 characters a line).
void echo_pote_line();

// Output switch on.
bool pote_output_on();
// POTE print level of SETTINGS 0 or more and the output switch on.
bool pote_printing_on(const RunSettings& settings);

}  // namespace kalmort
