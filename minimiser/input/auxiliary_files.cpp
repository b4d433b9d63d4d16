// minimiser/input/auxiliary_files.cpp — the archive frames of the structure and the matrix
// copies through unit 14 or a packed array.
#include "input/auxiliary_files.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "crystal/lattice_block.hpp"
#include "crystal/molecule_blocks.hpp"
#include "crystal/species_blocks.hpp"
#include "fortio/format.hpp"
#include "fortio/stop.hpp"
#include "fortio/units.hpp"
#include "potentials/potential_blocks.hpp"
#include "run_settings/print_control.hpp"

namespace kalmort {
namespace {

constexpr double kDegreesPerRadian = 57.29577951;

// Length of lattice vector K, taken from column K of the lattice vectors, in lattice units.
double norm(const RunModel& model, int k) {
  double s = 0.0;
  for (int c = 1; c <= 3; ++c) s += model.lattice.vectors(c, k) * model.lattice.vectors(c, k);
  return std::sqrt(s);
}

double angle(const RunModel& model, int i, int j) {
  double d = 0.0;
  for (int c = 1; c <= 3; ++c) d += model.lattice.vectors(c, i) * model.lattice.vectors(c, j);
  return std::acos(d / (norm(model, i) * norm(model, j))) * kDegreesPerRadian;
}

// One frame: every atom of every molecule, MARK 1 on the first frame and 0 on later ones.
void frame(const RunModel& model, int mark) {
  const double unit = model.lattice.unit;
  for (int m = 1; m <= model.molecule_counts.molecules; ++m) {
    // The atoms of molecule M are entries start(M)+1 through start(M+1) of the molecule list.
    for (int q = model.molecule_lists.start(m) + 1; q <= model.molecule_lists.start(m + 1); ++q) {
      const int a = model.molecule_lists.list(q);
      const int s = std::abs(model.atom_species.species(a));
      // A species number below 1 leaves the name blank; the name is then padded or cut to four
      // characters.
      std::string name = s >= 1 ? model.species_names.name[static_cast<std::size_t>(s - 1)] : std::string();
      name.resize(4, ' ');
      const std::string type = name.substr(0, 1) + (name[0] == 'H' ? " " : "2");
      double x[3];
      // Position in Å: the molecule's centre plus the atom's offset, both in lattice units, times
      // the lattice unit.
      for (int c = 1; c <= 3; ++c) x[c - 1] = (model.molecule_pairs.centre(c, m) + model.molecule_data.relative_position(c, q)) * unit;
      fortio::write(kGraphicUnit, R"(A4,3X,3(F13.9,2X),4X,"FRAG",2X,I1,1X,A2,4X,A1,1X,"0.0000")", name, x[0], x[1],
                    x[2], mark, type, name.substr(0, 1));
    }
  }
}

// Prints the record number and the file name only when output is on, but stops the run in every
// case.
[[noreturn]] void matrix_file_error(int record) {
  if (output_on()) {
    fortio::write(6, R"(/," ERROR - record",I8," of the matrix file ",A," is missing or short",/)", record,
                  fortio::unit_file_name(kMatrixUnit));
  }
  fortio::stop(fortio::kFatal);
}

}  // namespace

void video(const RunModel& model, int mode) {
  if (mode != 1 && mode != 3) return;
  if (mode == 1) {
    fortio::open_replace(kGraphicUnit, "graphic");
    fortio::write_record(kGraphicUnit, "!archive 1");
    fortio::write_record(kGraphicUnit, "PBC=ON");
    fortio::write_record(kGraphicUnit, "Title");
    fortio::write_record(kGraphicUnit, "date: 29-Jan-90 time: 07:10:33");
    // The archive's axes are this program's c, a and b.
    const double unit = model.lattice.unit;
    // With the archive's axes being c, a and b, the angles angle(1,2), angle(2,3) and angle(3,1)
    // are those between its second and third, first and third, and first and second axes.
    fortio::write(kGraphicUnit, R"fmt("PBC    ",6(F8.4,3X),"(P 1)")fmt", norm(model, 3) * unit, norm(model, 1) * unit,
                  norm(model, 2) * unit, angle(model, 1, 2), angle(model, 2, 3), angle(model, 3, 1));
    frame(model, 1);
    fortio::write_record(kGraphicUnit, "end");
    return;
  }
  // MODE 3 closes the frame and then the file with two "end" records.
  frame(model, 0);
  fortio::write_record(kGraphicUnit, "end");
  fortio::write_record(kGraphicUnit, "end");
  fortio::close_unit(kGraphicUnit);
}

void wcopy(FView<double, 2> a, FView<double, 1> p, int n, int mode) {
  if (mode == 2) {
    long k = 0;
    for (int j = 1; j <= n; ++j) {
      // K runs from 1 to N(N+1)/2; for N = 3, P holds A(1,1), A(1,2), A(2,2), A(1,3), A(2,3),
      // A(3,3).
      for (int i = 1; i <= j; ++i) p(++k) = a(i, j);
    }
    return;
  }
  if (output_on()) {
    for (int j = 1; j <= n; ++j) fortio::write_unformatted(kMatrixUnit, &a(1, j), sizeof(double) * static_cast<std::size_t>(j));
  }
  fortio::rewind_unit(kMatrixUnit);
}

void wread(FView<double, 2> a, FView<double, 1> p, int i1, int i2, int /*lda*/, int mode) {
  if (mode == 2) {
    // Columns before I1 fill I1(I1−1)/2 packed values: for I1 = 3, K starts at 3 and column 3
    // begins at P(4).
    long k = static_cast<long>(i1) * (i1 - 1) / 2;
    for (int j = i1; j <= i2; ++j) {
      for (int i = 1; i <= j; ++i) {
        a(i, j) = p(++k);
        a(j, i) = a(i, j);
      }
    }
    return;
  }
  std::vector<char> bytes;
  // Skips records 1 to I1−1; this relies on the unit having been rewound by the previous wcopy or
  // wread.
  for (int r = 1; r < i1; ++r) {
    if (fortio::read_unformatted(kMatrixUnit, bytes) != 0) matrix_file_error(r);
  }
  for (int j = i1; j <= i2; ++j) {
    const std::size_t need = sizeof(double) * static_cast<std::size_t>(j);
    // Record j must hold at least j doubles, the upper part of column j.
    if (fortio::read_unformatted(kMatrixUnit, bytes) != 0 || bytes.size() < need) matrix_file_error(j);
    for (int i = 1; i <= j; ++i) {
      double v = 0.0;
      std::memcpy(&v, bytes.data() + sizeof(double) * static_cast<std::size_t>(i - 1), sizeof v);
      a(i, j) = v;
      a(j, i) = v;
    }
  }
  // The rewind leaves the next call reading from record 1, as the skip loop expects.
  fortio::rewind_unit(kMatrixUnit);
}

}  // namespace kalmort
