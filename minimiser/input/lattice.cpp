// minimiser/input/lattice.cpp — lattice vectors and their dual basis.
#include "input/lattice.hpp"

#include <cmath>

#include "crystal/crystal.hpp"
#include "crystal/lattice_block.hpp"
#include "crystal/run_model.hpp"
#include "fortio/format.hpp"
#include "fortio/stop.hpp"
#include "run_settings/record_reader.hpp"
#include "run_settings/print_control.hpp"
#include "run_settings/stage_settings.hpp"
#include "tokenizer.hpp"

namespace kalmort {
namespace {

// A crystal's cell is a few lattice units across. A component beyond this many lattice units
// describes no crystal, and the cell indices and image counts of the sums would no longer fit
// their integers: such a lattice is refused as it is read.
constexpr double kMaxLatticeComponent = 1.0e6;

void print_vectors(const FTable<double, 3, 3>& v) {
  for (int i = 1; i <= 3; ++i) fortio::write(6, "1X,3F20.15", v(1, i), v(2, i), v(3, i));
}

// The reciprocal vectors and the volume of the lattice just read; coplanar vectors stop the run.
// RECIPROCAL_PRINTED: the print levels ask for the reciprocal vectors (DUMP or LATT).
void reciprocal_and_volume(CrystalLattice& lattice, int iprint, bool reciprocal_printed) {
  auto& a = lattice.vectors;
  if (iprint > 0 && output_on()) {
    fortio::write(6, R"(" THE LATTICE VECTORS ARE AS FOLLOWS.",/)");
    print_vectors(a);
  }
  const double v = set_reciprocal_cell(lattice);
  if (std::fabs(v) <= lattice.accuracy) {
    if (output_on()) fortio::write(6, R"(" ERROR - LATTICE VECTORS ARE COPLANAR.")");
    fortio::stop(fortio::kFatal);
  }
  if (iprint > 0 && output_on() && reciprocal_printed) {
    fortio::write(6, R"(" THE RECIPROCAL LATTICE VECTORS ARE AS FOLLOWS.",/)");
    print_vectors(lattice.reciprocal);
  }
}

// The DUMP and LATT print levels ask for the reciprocal vectors.
bool reciprocal_printed(const RunSettings& settings) {
  return settings.print_levels.dump_level > 0 || settings.print_levels.latt != 0;
}

}  // namespace

void latice(RunModel& model, const RunSettings& settings, int iprint) {
  if (output_on()) fortio::write(6, R"(/,/,/,/," START OF LATTICE VECTOR PROCESSING.")");
  auto& a = model.lattice.vectors;
  bool beyond = false;
  for (int i = 1; i <= 3; ++i) {
    input_line_with_words(5);
    for (int c = 1; c <= 3; ++c) {
      shared::inpf(a(c, i));
      if (std::fabs(a(c, i)) <= kMaxLatticeComponent) continue;
      if (output_on()) {
        fortio::write(6, R"(1X,"ERROR - LATT vector",I2," has the component ",1P,E12.4," along axis",I2,)"
                         R"("; the limit is ",I0," lattice units")",
                      i, a(c, i), c, static_cast<int>(kMaxLatticeComponent));
      }
      beyond = true;
    }
  }
  if (beyond) fortio::stop(fortio::kFatal);
  reciprocal_and_volume(model.lattice, iprint, reciprocal_printed(settings));
}

void rcplat(RunModel& model, const RunSettings& settings, int iprint) {
  reciprocal_and_volume(model.lattice, iprint, reciprocal_printed(settings));
}

void rcplat(CrystalLattice& cell) { reciprocal_and_volume(cell, 0, false); }

}  // namespace kalmort
