// minimiser/multipoles/class_breakdown.cpp — the printed breakdown of an electrostatic energy by
// interaction class.
#include "multipoles/class_breakdown.hpp"

#include <string>

#include "fortio/format.hpp"

namespace kalmort {

void write_breakdown_heading(std::string_view scope, int z) {
  const std::string layout = "/,' Contributions to " + std::string(scope) +
                             "-molecular electrostatics',/,' (eV per unit cell [kJ/mol])',/,' Z = ',I8";
  fortio::write(6, layout, z);
}

void write_breakdown_row(std::string_view label, double ev, double kj_per_mol, int z) {
  if (z != 0) {
    fortio::write(6, R"(A10,4X,F12.4,4X,'(',2X,F12.4,2X,')')", label, ev, kj_per_mol);
  } else {
    // Without formula units there is no energy per mole.
    fortio::write(6, R"(A10,4X,F12.4,4X,'(',2X,A12,2X,')')", label, ev, "         n/a");
  }
}

}  // namespace kalmort
