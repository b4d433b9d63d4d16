// minimiser/input/lattice.cpp — lattice vectors and their dual basis.
#include "input/lattice.hpp"

#include <cmath>

#include "crystal/lattice_block.hpp"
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

// Reciprocal vectors b_i = (a_j × a_k)/V with the signed volume, so that a_i·b_j = δ_ij also
// for a left-handed set; the stored volume is |V|.
void reciprocal_and_volume(int iprint) {
  auto& a = lattis.vectors;
  if (iprint > 0 && output_on()) {
    fortio::write(6, R"(" THE LATTICE VECTORS ARE AS FOLLOWS.",/)");
    print_vectors(a);
  }
  auto cross = [&](int j, int k, int c) {
    const int c1 = c % 3 + 1, c2 = (c + 1) % 3 + 1;
    return a(c1, j) * a(c2, k) - a(c2, j) * a(c1, k);
  };
  double t[3];
  for (int c = 1; c <= 3; ++c) t[c - 1] = cross(2, 3, c);
  const double v = a(1, 1) * t[0] + a(2, 1) * t[1] + a(3, 1) * t[2];
  if (std::fabs(v) <= lattis.accuracy) {
    if (output_on()) fortio::write(6, R"(" ERROR - LATTICE VECTORS ARE COPLANAR.")");
    fortio::stop(fortio::kFatal);
  }
  const int pairs[3][2] = {{2, 3}, {3, 1}, {1, 2}};
  for (int i = 1; i <= 3; ++i) {
    for (int c = 1; c <= 3; ++c) {
      lattis.reciprocal(c, i) = cross(pairs[i - 1][0], pairs[i - 1][1], c) / v;
    }
  }
  lattis.volume = std::fabs(v);
  if (iprint > 0 && output_on() && (prcntl.dump_level > 0 || prcntl.latt != 0)) {
    fortio::write(6, R"(" THE RECIPROCAL LATTICE VECTORS ARE AS FOLLOWS.",/)");
    print_vectors(lattis.reciprocal);
  }
}

}  // namespace

void latice(int iprint) {
  if (output_on()) fortio::write(6, R"(/,/,/,/," START OF LATTICE VECTOR PROCESSING.")");
  for (int i = 1; i <= 3; ++i) {
    int status = 0, pos = 0;
    input(5, status, pos);
    for (int c = 1; c <= 3; ++c) shared::inpf(lattis.vectors(c, i));
  }
  reciprocal_and_volume(iprint);
}

void rcplat(int iprint) { reciprocal_and_volume(iprint); }

}  // namespace kalmort
