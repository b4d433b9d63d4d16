// preprocessor/structure/orbits.cpp — orbits, member tables and basis symmetry types.
#include "structure/orbits.hpp"

#include <algorithm>
#include <cmath>

#include "fortio/format.hpp"
#include "fortio/stop.hpp"
#include "structure/screen.hpp"
#include "structure/symmetry_blocks.hpp"
#include "structure/vestromal_run.hpp"

namespace vestromal {

Vec3 apply_operator(VestromalRun& vrun, int k, const Vec3& x) {
  auto& symmf = vrun.symmf;
  const auto& s = symmf.sym_op;
  Vec3 y{};
  for (int i = 1; i <= 3; ++i) {
    // Columns 1-3 of sym_op(·,·,k) form the rotation and column 4 the translation.
    y[i - 1] = s(i, 1, k) * x[0] + s(i, 2, k) * x[1] + s(i, 3, k) * x[2] + s(i, 4, k);
  }
  return y;
}

int find_member(VestromalRun& vrun, FView<Atom, 1> cell, int first, int last, const Vec3& y) {
  auto& lattis = vrun.lattis;
  const double tol = lattis.tolerance;
  // A linear scan in which each component is tested separately, so the tolerance is a box rather
  // than a sphere; the first entry inside it is returned.
  for (int r = first; r <= last; ++r) {
    const Vec3& p = cell(r).position;
    if (std::abs(p[0] - y[0]) < tol && std::abs(p[1] - y[1]) < tol && std::abs(p[2] - y[2]) < tol) return r;
  }
  // Cell entries are numbered from 1, so 0 cannot name a member.
  return 0;
}

std::vector<bool> inversion_images(VestromalRun& vrun, int column, int m) {
  auto& symmf = vrun.symmf;
  auto& symmi = vrun.symmi;
  // Slot 0 is unused and false; members 1..m start true until a proper operator reaches them.
  std::vector<bool> image(static_cast<std::size_t>(m) + 1, true);
  image[0] = false;
  for (int k = 1; k <= symmi.nsym; ++k) {
    // Any operator with determinant sign 1 clears the member it maps to; members left true are
    // reached only by improper operators.
    if (symmf.det_sign(k) == 1) image[static_cast<std::size_t>(symmf.op_member(k, column))] = false;
  }
  return image;
}

namespace {

// Column b matches type t's column through h: the member of k·h in type t is the member of
// k here, for every operator k.
bool matches_through(VestromalRun& vrun, int t, int b, int h) {
  auto& symmf = vrun.symmf;
  auto& symmi = vrun.symmi;
  for (int k = 1; k <= symmi.nsym; ++k) {
    // h is rejected at the first operator whose image member differs between the two columns.
    if (symmf.op_member(symmf.mult_tab(k, h), t) != symmf.op_member(k, b)) return false;
  }
  return true;
}

// After a match through h: the image under k, now member op_member(k, b), moves to member
// op_member(k, t). Whenever the operators form a group, a match through h puts h in the
// orbit's stabiliser, which then equals the type's, so the identity matches first and this
// is never needed; for operators that do not form a group the move is made only when it is a
// permutation of the members (false otherwise, and the match is not taken).
bool reorder_members(VestromalRun& vrun, int t, int b, int m, FView<Atom, 1> cell, int first) {
  auto& symmf = vrun.symmf;
  auto& symmi = vrun.symmi;
  std::vector<int> target(static_cast<std::size_t>(m) + 1, 0);
  for (int k = 1; k <= symmi.nsym; ++k) {
    // target[u] is the member in type t for the image now at member u; two operators that put one
    // image at different targets make the move impossible.
    int& to = target[static_cast<std::size_t>(symmf.op_member(k, b))];
    if (to != 0 && to != symmf.op_member(k, t)) return false;
    to = symmf.op_member(k, t);
  }
  std::vector<bool> taken(static_cast<std::size_t>(m) + 1, false);
  for (int u = 1; u <= m; ++u) {
    const int to = target[static_cast<std::size_t>(u)];
    // The move must be a permutation: a member no operator reaches keeps 0, and a target hit twice
    // is refused.
    if (to < 1 || to > m || taken[static_cast<std::size_t>(to)]) return false;
    taken[static_cast<std::size_t>(to)] = true;
  }
  std::vector<Atom> moved(static_cast<std::size_t>(m));
  // Entry u goes to slot target[u]; for m = 2 with target = {2, 1} the two atoms swap.
  for (int u = 1; u <= m; ++u) moved[static_cast<std::size_t>(target[static_cast<std::size_t>(u)] - 1)] = cell(first + u - 1);
  for (int u = 1; u <= m; ++u) cell(first + u - 1) = moved[static_cast<std::size_t>(u - 1)];
  // After the move, column b equals column t, as the match requires.
  for (int k = 1; k <= symmi.nsym; ++k) symmf.op_member(k, b) = symmf.op_member(k, t);
  return true;
}

}  // namespace

int settle_basis_type(VestromalRun& vrun, int b, int m, FView<Atom, 1> cell, int first) {
  auto& basrep = vrun.basrep;
  auto& symmi = vrun.symmi;
  // max_members grows even when the orbit joins an earlier type.
  basrep.max_members = std::max(basrep.max_members, m);
  for (int t = 1; t < b; ++t) {
    if (basrep.type_members(t) != m) continue;
    for (int h = 1; h <= symmi.nsym; ++h) {
      if (!matches_through(vrun, t, b, h)) continue;
      // A match through h = 1 is taken as it stands; any other h needs the members reordered, and
      // if that fails the next h is tried.
      if (h != 1 && !reorder_members(vrun, t, b, m, cell, first)) continue;
      // The provisional type b is dropped by setting the type count back to b - 1.
      basrep.nsymtype = b - 1;
      return t;
    }
  }
  if (b > kMaxBasisTypes) {
    fatal(vrun.cact, R"(/," ERROR - MORE THAN 40 BASIS SYMMETRY TYPES",/)");
    fortio::stop(fortio::kFatal);
  }
  // No earlier type matched, so b becomes a new type with m members.
  basrep.nsymtype = b;
  basrep.type_members(b) = m;
  return b;
}

void finish_basis_types(VestromalRun& vrun) {
  auto& basrep = vrun.basrep;
  auto& cact = vrun.cact;
  auto& prcntl = vrun.prcntl;
  auto& symmf = vrun.symmf;
  auto& symmi = vrun.symmi;
  const int n = symmi.nsym;
  for (int t = 1; t <= basrep.nsymtype; ++t) {
    int next = 0;
    for (int u = 1; u <= basrep.type_members(t); ++u) {
      for (int k = 1; k <= n; ++k) {
        // For each member u in turn, the operators reaching it are listed in ascending order.
        // Column (1, 2, 1, 2) over four operators gives member_ops 1, 3, 2, 4.
        if (symmf.op_member(k, t) == u) symmf.member_ops(++next, t) = k;
      }
    }
  }
  if (prcntl.basis_check <= 0) return;
  const int out = cact.listing_unit;
  // The lambda is generic, so one body prints both op_member and member_ops: one line per type
  // with its number, its member count and its nsym entries.
  auto table = [&](const char* heading, const char* columns, auto& tab) {
    fortio::write(out, heading);
    fortio::write(out, columns);
    for (int t = 1; t <= basrep.nsymtype; ++t) {
      std::vector<int> column(static_cast<std::size_t>(n));
      for (int k = 1; k <= n; ++k) column[static_cast<std::size_t>(k - 1)] = tab(k, t);
      fortio::write(out, R"(/,1X,I5,4X,I5,24(1X,I3))", t, basrep.type_members(t), column);
    }
  };
  table(R"(/," POINTER FROM SYMMETRY MATRIX TO MEMBER IN CLASS ")", R"(" CLASS  MEMBERS")", symmf.op_member);
  table(R"(/," POINTER FROM MEMBER IN CLASS TO SYMMETRY MATRIX ")", R"(" CLASS  MEMBER")", symmf.member_ops);
}

void print_coordinate_heading(VestromalRun& vrun) {
  auto& cact = vrun.cact;
  auto& prcntl = vrun.prcntl;
  if (prcntl.lattice > 0) {
    fortio::write(cact.listing_unit, R"(12X,"X",11X,"Y",11X,"Z",11X,"X",11X,"Y",11X,"Z",11X,"X",11X,"Y",11X,"Z",/)");
  }
}

void print_orbit_line(VestromalRun& vrun, int number, int type, int m, const Vec3& first_position) {
  auto& cact = vrun.cact;
  // Unlike the other print routines, this line is written whatever the lattice print level.
  fortio::write(cact.listing_unit, "1X,I6,2X,I8,7X,I7,11X,3(1X,F11.8)", number, type, m, first_position);
}

void print_member_lines(VestromalRun& vrun, FView<Atom, 1> cell, int first, int m) {
  auto& cact = vrun.cact;
  auto& prcntl = vrun.prcntl;
  // Member 1 already appears on the orbit line, so only members 2..m are printed here.
  if (prcntl.lattice <= 0 || m <= 1) return;
  std::vector<double> xyz;
  for (int u = 2; u <= m; ++u) {
    const Vec3& p = cell(first + u - 1).position;
    // Positions are flattened into one list, and the format's 9 values per line give three
    // positions to a line.
    xyz.insert(xyz.end(), p.begin(), p.end());
  }
  fortio::write(cact.listing_unit, "6X,9(1X,F11.8)", xyz);
  fortio::write(cact.listing_unit, "");
}

Vec3 fractional_of(VestromalRun& vrun, const Vec3& x) {
  auto& latice = vrun.latice;
  Vec3 f{};
  for (int i = 1; i <= 3; ++i) {
    // Only the matrix is applied; the result is not wrapped into the home cell.
    f[i - 1] = latice.to_fractional(i, 1) * x[0] + latice.to_fractional(i, 2) * x[1] + latice.to_fractional(i, 3) * x[2];
  }
  return f;
}

}  // namespace vestromal
