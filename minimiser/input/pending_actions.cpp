// minimiser/input/pending_actions.cpp — placeholders for directive actions not written yet.
#include "pending_actions.hpp"

#include "crystal/basis_blocks.hpp"
#include "crystal/bond_tables.hpp"
#include "crystal/lattice_block.hpp"
#include "crystal/molecule_blocks.hpp"
#include "crystal/multipole_blocks.hpp"
#include "crystal/polarisability_blocks.hpp"
#include "crystal/species_blocks.hpp"
#include "fortio/format.hpp"
#include "fortio/stop.hpp"
#include "input/input_blocks.hpp"
#include "run_settings/cutoffs.hpp"
#include "run_settings/print_control.hpp"
#include "run_settings/run_control.hpp"

namespace kalmort {

// Writes to unit 6 even when output is switched off, so the message always appears. It then stops
// with the fatal status and never returns.
void not_available(const char* what) {
  fortio::write(6, R"(/," ERROR - ",A," is not available yet in this version of KALMORT",/)", what);
  fortio::stop(fortio::kFatal);
}

}  // namespace kalmort
