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
#include "tokenizer.hpp"

namespace kalmort {
namespace {

void print_vectors(const FTable<double, 3, 3>& v) {
  for (int i = 1; i <= 3; ++i) fortio::write(6, "1X,3F20.15", v(1, i), v(2, i), v(3, i));
}

// The reciprocal vectors and the volume of the lattice just read; coplanar vectors stop the run.
void reciprocal_and_volume(CrystalLattice& lattice, int iprint) {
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
  if (iprint > 0 && output_on() && (prcntl.dump_level > 0 || prcntl.latt != 0)) {
    fortio::write(6, R"(" THE RECIPROCAL LATTICE VECTORS ARE AS FOLLOWS.",/)");
    print_vectors(lattice.reciprocal);
  }
}

}  // namespace

void latice(RunModel& model, int iprint) {
  if (output_on()) fortio::write(6, R"(/,/,/,/," START OF LATTICE VECTOR PROCESSING.")");
  for (int i = 1; i <= 3; ++i) {
    int status = 0, pos = 0;
    input(5, status, pos);
    for (int c = 1; c <= 3; ++c) shared::inpf(model.lattice.vectors(c, i));
  }
  reciprocal_and_volume(model.lattice, iprint);
}

void rcplat(RunModel& model, int iprint) { reciprocal_and_volume(model.lattice, iprint); }

void rcplat(CrystalLattice& cell) { reciprocal_and_volume(cell, 0); }

}  // namespace kalmort
