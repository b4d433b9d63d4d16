// tests/vestromal/symmetry_fixture.hpp — running the symmetry analysis in-process: fresh
// blocks, a unit frame or a real cell, operators in crystal form, the listing file and the
// standard-error text of the run, and checks of the group tables against the operators.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "fortio/stop.hpp"
#include "fortio/units.hpp"
#include "structure/structure_blocks.hpp"
#include "support/capture.hpp"
#include "support/vestromal_frame.hpp"
#include "structure/symmetry_blocks.hpp"
#include "support/vestromal_test_run.hpp"

namespace symtest {

using testsupport::CrystalOp;

// Every table the analysis writes back to its start-up state.
inline void reset_symmetry_blocks() {
  test_run().symmf = vestromal::SymmetryOperators{};
  test_run().symmi = vestromal::GroupTables{};
  test_run().crrep.char_re.fill(0.0);
  test_run().crrep.char_im.fill(0.0);
  test_run().prcntl = vestromal::PrintControl{};
}

// A cubic cell of edge 1 in the lattice unit: M, M⁻¹, lattice and reciprocal vectors are all
// exactly the identity, so orthonormal and crystal forms coincide to the last bit.
inline void set_unit_frame() {
  for (int i = 1; i <= 3; ++i) {
    for (int j = 1; j <= 3; ++j) {
      const double v = i == j ? 1.0 : 0.0;
      test_run().latice.to_orthonormal(i, j) = v;
      test_run().latice.to_fractional(i, j) = v;
      test_run().lattis.vectors(i, j) = v;
      test_run().lattis.reciprocal(i, j) = v;
    }
  }
  test_run().lattis.volume = 1.0;
}

// An operator from its rotation rows and its translation.
inline CrystalOp op(std::array<std::array<double, 3>, 3> rot, std::array<double, 3> tran = {}) {
  CrystalOp o;
  o.rot = rot;
  o.tran = tran;
  return o;
}
inline CrystalOp identity_op() { return op({{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}); }
inline CrystalOp inversion_op(std::array<double, 3> tran = {}) {
  return op({{{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}}}, tran);
}

struct Outcome {
  bool stopped = false;
  int status = 0;
  std::string listing;  // fort.21
  std::string errors;   // standard error stream
};

// Runs body in a fresh working directory and collects fort.21, the standard error text and
// how the run ended.
inline Outcome run_in_scratch(const std::string& name, const std::function<void()>& body) {
  testsupport::ScratchDir dir(name);
  Outcome out;
  testing::internal::CaptureStderr();
  try {
    body();
  } catch (const fortio::ProgramStop& s) {
    out.stopped = true;
    out.status = s.status;
  }
  out.errors = testing::internal::GetCapturedStderr();
  fortio::flush_all();
  out.listing = dir.read_file("fort.21");
  return out;
}

inline std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// The product of operators i and j (j applied first) equals operator k up to a lattice
// translation: same rotation, translations differing by an integer combination of the
// primitive vectors.
inline bool product_is(int i, int j, int k) {
  const auto& s = test_run().symmf.sym_op;
  double p[4][4] = {};
  for (int r = 1; r <= 4; ++r)
    for (int c = 1; c <= 4; ++c)
      for (int l = 1; l <= 4; ++l) p[r - 1][c - 1] += s(r, l, i) * s(l, c, j);
  for (int r = 1; r <= 3; ++r)
    for (int c = 1; c <= 3; ++c)
      if (std::abs(p[r - 1][c - 1] - s(r, c, k)) > 1e-9) return false;
  for (int v = 1; v <= 3; ++v) {
    double f = 0.0;  // difference of translations along primitive vector v
    for (int r = 1; r <= 3; ++r) f += (p[r - 1][3] - s(r, 4, k)) * test_run().lattis.reciprocal(r, v);
    if (std::abs(f - std::round(f)) > 1e-6) return false;
  }
  return true;
}

// Checks every invariant of the group and character tables that does not depend on which
// group it is. `where` names the case in failure messages.
void check_group_invariants(const std::string& where);

}  // namespace symtest
