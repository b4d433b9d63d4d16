// preprocessor/structure/local_axes.cpp — local molecular axes.
#include "structure/local_axes.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <queue>
#include <vector>

#include "cross.hpp"
#include "element_library.hpp"
#include "fortio/format.hpp"
#include "fortio/stop.hpp"
#include "line_distance.hpp"
#include "math_constants.hpp"
#include "physical_limits.hpp"
#include "structure/atom_labels.hpp"
#include "structure/centre_blocks.hpp"
#include "structure/dialogue.hpp"
#include "structure/screen.hpp"
#include "structure/vestromal_run.hpp"

namespace vestromal {

namespace {

using Vec3 = std::array<double, 3>;
using Frame = FTable<double, 3, 3, kMaxAxisMolecules>;

// Upper limit on a bond path: nbchk refuses an expected count above it, and a target it cannot
// reach is reported as one more than this.
constexpr int kMaxBondPath = 500;

// Prints one line per axis j: the three Cartesian components of column j of the frame for molecule
// m.
void print_frame(VestromalRun& vrun, const Frame& frame, int m) {
  auto& cact = vrun.cact;
  const char* names[3] = {"x=> ", "y=> ", "z=> "};
  for (int j = 1; j <= 3; ++j) {
    fortio::write(cact.listing_unit, "1X,A,2X,3(F16.6,2X)", names[j - 1], frame(1, j, m), frame(2, j, m),
                  frame(3, j, m));
  }
}

// Ends the run with the fatal code; every call follows a fatal() message, so the listing says why
// the run stopped.
[[noreturn]] void stop_run() { fortio::stop(fortio::kFatal); }

// The label each atom had before any symmetry reduction, and its inversion flag then.
const Atom& unreduced(VestromalRun& vrun, int a) {
  auto& atom_indices = vrun.atom_indices;
  auto& system = vrun.system;
 // atom_pointer.cell(1, a) maps the atom index a to its entry in atoms_original, the record kept
 // before symmetry reduction.
 return system.atoms_original(atom_indices.atom_pointer.cell(1, a)); }

// A molecule of a type marked linear has every atom on the line through its two LINE atoms a
// and partner: its spin about that line is no rotation KALMORT turns it by, and its moments lie
// along it. The atom furthest off the line, when beyond the rounding of a structure's
// coordinates, ends the run, named with the type, the molecule and the axis.
void check_on_line(VestromalRun& vrun, int k, int m, int a, int partner, const std::vector<int>& atoms, double c) {
  auto& system = vrun.system;
  const Vec3& p1 = system.atoms(a).position;
  const Vec3& p2 = system.atoms(partner).position;
  Vec3 e{};
  double len = 0.0;
  // e = p2 - p1 and its squared length, built in one pass.
  for (int i = 0; i < 3; ++i) {
    e[static_cast<std::size_t>(i)] = p2[static_cast<std::size_t>(i)] - p1[static_cast<std::size_t>(i)];
    len += e[static_cast<std::size_t>(i)] * e[static_cast<std::size_t>(i)];
  }
  len = std::sqrt(len);
  if (!(len > 0.0)) return;  // coinciding atoms: the frame was refused already
  // e becomes the unit direction of the LINE axis, so furthest_off_line gets a normalised line
  // through p1.
  for (double& x : e) x /= len;
  const auto position = [&](int i) { return system.atoms(atoms[static_cast<std::size_t>(i)]).position; };
  // c is passed as the length scale, the same factor print_local_tables uses to give Ångströms. A
  // negative index in the result means no atom was reported.
  const shared::OffLine off_line =
      shared::furthest_off_line(p1, e, static_cast<int>(atoms.size()), position, c);
  const double furthest = off_line.distance;
  const int off = off_line.index >= 0 ? atoms[static_cast<std::size_t>(off_line.index)] : 0;
  // Only a distance strictly beyond the limit stops the run; a NaN distance also returns here,
  // because the test is written as a negation.
  if (!(furthest > shared::kMaxOffLinearAxis)) return;
  // The error names each atom by the first ten characters of its label before reduction.
  auto label = [&](int b) { return unreduced(vrun, b).label.substr(0, 10); };
  fatal(vrun.cact, R"f(/," Error - molecule type",I4," of the molecular definition file is marked linear (the line LINE alone),",/,)f"
                   R"f(" but atom ",A," of molecule",I4," lies",F7.3," Angstroms off its axis ",A," - ",A," (more than",F5.2,").",/,)f"
                   R"f(" A linear molecule has every atom on one line; give a molecule that is not linear a LINE",)f"
                   R"f(" and a PLAN line",/)f",
        k, label(off), m, furthest, label(a), label(partner), shared::kMaxOffLinearAxis);
  stop_run();
}

// The three atoms of a PLAN line span the plane that sets the second axis. Three atoms on one
// line (a trans ligand through a metal on an inversion centre, atoms on a threefold axis) span
// none: the run stops, naming the type, the molecule and the atoms, before the frame is built.
void check_plane_spanned(VestromalRun& vrun, int k, int m, const std::array<int, 3>& plane, const std::array<Vec3, 5>& p) {
  Vec3 u{}, v{}, normal{};
  for (int i = 0; i < 3; ++i) {
    // u and v run from the first PLAN atom (p[2]) to the other two (p[3], p[4]). Entries 0 and 1
    // of p are the LINE atoms, which this test ignores.
    u[static_cast<std::size_t>(i)] = p[3][static_cast<std::size_t>(i)] - p[2][static_cast<std::size_t>(i)];
    v[static_cast<std::size_t>(i)] = p[4][static_cast<std::size_t>(i)] - p[2][static_cast<std::size_t>(i)];
  }
  int parallel = 0;
  // The parallel flag from cross is not used here; collinearity is judged from the length of the
  // normal just below.
  shared::cross(u.data(), v.data(), normal.data(), parallel);
  auto size = [](const Vec3& w) { return std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]); };
  // For unit-length u and v, span is the sine of the angle between them. For example, an angle of
  // 0.0005° gives span ≈ 8.7e-6, which is below 1e-5 × 1, so the run stops.
  const double span = size(normal);
  const double lengths = size(u) * size(v);
  // The sine of the angle at the first atom below 1e-5, or an area below the frame's own test.
  if (span >= 1.0e-6 && span > 1.0e-5 * lengths) return;
  // When either edge has zero length, the cosine is taken as 1, so the reported angle is 0.
  double cosine = lengths > 0.0 ? (u[0] * v[0] + u[1] * v[1] + u[2] * v[2]) / lengths : 1.0;
  // The cosine is clamped to [-1, 1] because rounding can push it slightly outside, and acos would
  // then return NaN.
  cosine = std::max(-1.0, std::min(1.0, cosine));
  const double angle = std::acos(cosine) / shared::kRadiansPerDegree;
  auto label = [&](int b) { return trim_trailing(unreduced(vrun, b).label.substr(0, 10)); };
  // One atom named twice is a line of its own kind: no angle to give.
  const bool repeated = plane[0] == plane[1] || plane[0] == plane[2] || plane[1] == plane[2];
  char how[64];
  if (repeated) {
    std::snprintf(how, sizeof how, "one atom is named twice");
  } else {
    std::snprintf(how, sizeof how, "angle at %s %.2f degrees", label(plane[0]).c_str(), angle);
  }
  fatal(vrun.cact, R"f(/," Error - molecule type",I4," of the molecular definition file: the three atoms of its PLAN line,",/,)f"
                   R"f(1X,A,", ",A," and ",A," of molecule",I4,", are collinear (",A,"):",/,)f"
                   R"f(" they span no plane, so the PLAN line defines no axis. Give it three atoms that are not",/,)f"
                   R"f(" on one line (a linear molecule takes the line LINE alone).",/)f",
        k, label(plane[0]), label(plane[1]), label(plane[2]), m, std::string(how));
  stop_run();
}

// The label of the inverted copy of an atom labelled `label`: the inversion mark toggled and the
// serial moved by the number of asymmetric-unit atoms before any reduction.
Label10 inverted_label(VestromalRun& vrun, const Label10& label) {
  auto& system = vrun.system;
  // The label is padded to 15 characters so that the mark at index 4 and the serial exist even for
  // a short label.
  std::string l = label + std::string(15 - std::min<std::size_t>(label.size(), 15), ' ');
  const int shift = system.n_inequiv_original;
  const int v = label_serial(l);
  // The toggle works in both directions. With 12 atoms before reduction, "…I" with serial 15
  // becomes "…_" with serial 3, and "…_" with serial 3 becomes "…I" with serial 15.
  if (l[4] == 'I') {
    l[4] = '_';
    put_label_serial(l, v - shift);
  } else {
    l[4] = 'I';
    put_label_serial(l, v + shift);
  }
  return l.substr(0, 10);
}

// Positions of a molecule's atoms in a frame about a centre, in Å and in bohr, with masses.
void print_local_tables(VestromalRun& vrun, int m, const std::vector<int>& atoms, const Frame& frame, const Vec3& centre,
                        bool foreshortened, double c, bool store) {
  auto& cact = vrun.cact;
  auto& molx = vrun.molx;
  auto& system = vrun.system;
  const int out = cact.listing_unit;
  std::vector<std::array<double, 4>> rows;
  for (int a : atoms) {
    const Atom& atom = system.atoms(a);
    const Vec3& r = foreshortened ? atom.foreshortened : atom.position;
    Vec3 local{};
    // Component j is the dot product of frame column j with r - centre, that is, the offset
    // expressed in the frame's axes.
    for (int j = 1; j <= 3; ++j) {
      local[j - 1] = frame(1, j, m) * (r[0] - centre[0]) + frame(2, j, m) * (r[1] - centre[1]) +
                     frame(3, j, m) * (r[2] - centre[2]);
    }
    // Only the call asked to store writes molx.slj. In axes, that is the unforeshortened table, so
    // slj holds positions in the unforeshortened frame.
    if (store) {
      for (int j = 1; j <= 3; ++j) molx.slj(j, a) = local[j - 1];
    }
    rows.push_back({local[0], local[1], local[2], shared::atom_library::elem_libr(atom.element).mass});
  }
  // The table is printed twice. The first pass scales by c to give Ångströms; the second scales by
  // c / kBohr, which converts Ångströms to bohr because kBohr is the bohr length in Ångströms.
  for (int units = 0; units < 2; ++units) {
    const double scale = units == 0 ? c : c / kBohr;
    fortio::write(out, units == 0 ? R"fmt(/,"basis No.",2X,"Species",9X,"x y z (Angstroms)",7X,"Mass",/)fmt"
                                  : R"fmt(/,"basis No.",2X,"Species",9X,"x y z (AU)",7X,"Mass",/)fmt");
    for (std::size_t q = 0; q < atoms.size(); ++q) {
      const auto& row = rows[q];
      // The listing uses the atom's current label, while the masses come from its element in the
      // library.
      fortio::write(out, "I4,1X,A10,4(3X,F10.6)", fortio::wide(atoms[q]), system.atoms(atoms[q]).label.substr(0, 10),
                    row[0] * scale, row[1] * scale, row[2] * scale, row[3]);
    }
  }
}

}  // namespace

void locaxis(VestromalRun& vrun, const std::array<Vec3, 5>& p, Frame& frame, int m, FTable<int, 3, kMaxAxisTypes>& iaxis, int k) {
  // iaxis(·, k) says which frame columns receive the LINE axis, the PLAN axis and the remaining
  // axis, so the columns can be assigned in any order.
  const int a1 = iaxis(1, k);
  const int a2 = iaxis(2, k);
  const int a3 = iaxis(3, k);
  Vec3 line{};
  // The LINE axis runs from p[0] to p[1] and is normalised into column a1.
  for (int i = 0; i < 3; ++i) line[i] = p[1][i] - p[0][i];
  const double len = std::sqrt(line[0] * line[0] + line[1] * line[1] + line[2] * line[2]);
  for (int i = 0; i < 3; ++i) frame(i + 1, a1, m) = line[i] / len;

  Vec3 u{}, v{}, normal{};
  for (int i = 0; i < 3; ++i) {
    u[i] = p[3][i] - p[2][i];
    v[i] = p[4][i] - p[2][i];
  }
  int parallel = 0;
  // normal is perpendicular to the plane through the three PLAN atoms.
  shared::cross(u.data(), v.data(), normal.data(), parallel);
  Vec3 e1{frame(1, a1, m), frame(2, a1, m), frame(3, a1, m)};
  Vec3 in_plane{};
  // in_plane = e1 × normal lies in the plane and is perpendicular to e1. It vanishes when e1 is
  // along the plane normal.
  shared::cross(e1.data(), normal.data(), in_plane.data(), parallel);
  const double size = std::sqrt(in_plane[0] * in_plane[0] + in_plane[1] * in_plane[1] + in_plane[2] * in_plane[2]);
  if (size < 1.0e-6) {
    fatal(vrun.cact, R"("ERROR - The axis given, in MOLX directive, ","is normal to the plane given,",/," so molecular axes"," cannot be defined.")");
    stop_run();
  }
  for (int i = 0; i < 3; ++i) frame(i + 1, a2, m) = in_plane[i] / size;
  Vec3 e2{frame(1, a2, m), frame(2, a2, m), frame(3, a2, m)};
  Vec3 e3{};
  // The third axis is e1 × e2 in column a3. When (a1, a2, a3) is an odd order such as (2, 1, 3),
  // column 3 comes out as -(column 1 × column 2), which the check below reverses.
  shared::cross(e1.data(), e2.data(), e3.data(), parallel);
  for (int i = 0; i < 3; ++i) frame(i + 1, a3, m) = e3[i];

  // Right-handed: column 3 must be column 1 × column 2.
  Vec3 x{frame(1, 1, m), frame(2, 1, m), frame(3, 1, m)};
  Vec3 y{frame(1, 2, m), frame(2, 2, m), frame(3, 2, m)};
  Vec3 h{};
  shared::cross(x.data(), y.data(), h.data(), parallel);
  // Each component of column 3 is compared with the same component of column 1 × column 2. A
  // mismatched component is negated, and a component that still mismatches stops the run after
  // printing the frame.
  for (int i = 1; i <= 3; ++i) {
    if (std::abs(h[i - 1] - frame(i, 3, m)) <= 1.0e-5) continue;
    frame(i, 3, m) = -frame(i, 3, m);
    if (std::abs(h[i - 1] - frame(i, 3, m)) > 1.0e-5) {
      fatal(vrun.cact, R"("ERROR - axes set for molecule ",I8,"       could not be formed into a right handed set")", m);
      print_frame(vrun, frame, m);
      stop_run();
    }
  }
}

void linear_axis(VestromalRun& vrun, const Vec3& p1, const Vec3& p2, Frame& frame, int m) {
  auto& lattis = vrun.lattis;
  // z along the molecule; x normal to it and to the first lattice vector (the second when the
  // molecule lies along the first), y completing a right-handed set: the frame KALMORT builds
  // for a linear molecule from the same positions and lattice vectors.
  Vec3 v{};
  // v is the unnormalised molecular direction; cross() below uses v, and the frame uses its unit
  // copy z.
  for (int i = 0; i < 3; ++i) v[i] = p2[i] - p1[i];
  const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  Vec3 z{};
  for (int i = 0; i < 3; ++i) z[i] = v[i] / len;
  Vec3 a1{lattis.vectors(1, 1), lattis.vectors(2, 1), lattis.vectors(3, 1)};
  Vec3 a2{lattis.vectors(1, 2), lattis.vectors(2, 2), lattis.vectors(3, 2)};
  Vec3 normal{};
  int small = 0;
  // normal = v × a1 is perpendicular to the molecule and to the first lattice vector. The small
  // flag set by cross signals that the two are nearly parallel, and then the second lattice vector
  // is used instead.
  shared::cross(v.data(), a1.data(), normal.data(), small);
  if (shared::ltrue(small)) shared::cross(v.data(), a2.data(), normal.data(), small);
  Vec3 x{};
  // x = z × normal is perpendicular to z and lies in the plane of the molecule's line and the
  // chosen lattice vector.
  shared::cross(z.data(), normal.data(), x.data(), small);
  const double size = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
  if (size < 1.0e-6) {
    fatal(vrun.cact, R"("ERROR - The axis given, in MOLX directive, ","is normal to the plane given,",/," so molecular axes"," cannot be defined.")");
    stop_run();
  }
  for (int i = 0; i < 3; ++i) x[i] /= size;
  Vec3 y{};
  // y = z × x gives x × y = z, so the set (x, y, z) is right-handed.
  shared::cross(z.data(), x.data(), y.data(), small);
  for (int i = 1; i <= 3; ++i) {
    frame(i, 1, m) = x[static_cast<std::size_t>(i - 1)];
    frame(i, 2, m) = y[static_cast<std::size_t>(i - 1)];
    frame(i, 3, m) = z[static_cast<std::size_t>(i - 1)];
  }
}

void nbchk(VestromalRun& vrun, BondCounts& nnghb, BondNeighbours& mndx, int start, int target, int n) {
  auto& system = vrun.system;
  // An expected count above the limit stops the run before any search is made.
  if (n > kMaxBondPath) {
    fatal(vrun.cact, R"(/," Error - nth neighbour for axes too large",/)");
    stop_run();
  }
  // The fewest bonds between the two atoms (breadth first: the shortest of all simple paths).
  int best = kMaxBondPath + 1;
  // depth is indexed 1..natoms. A value of -1 marks an atom not yet reached, so each atom is
  // queued at most once.
  std::vector<int> depth(static_cast<std::size_t>(system.natoms) + 1, -1);
  std::queue<int> waiting;
  depth[static_cast<std::size_t>(start)] = 0;
  waiting.push(start);
  while (!waiting.empty()) {
    const int a = waiting.front();
    waiting.pop();
    // In breadth-first order, the first time the target is dequeued its depth is the shortest bond
    // count. When start equals target, that count is 0.
    if (a == target) {
      best = depth[static_cast<std::size_t>(a)];
      break;
    }
    for (int s = 1; s <= nnghb(a); ++s) {
      const int b = mndx(a, s);
      if (depth[static_cast<std::size_t>(b)] >= 0) continue;
      depth[static_cast<std::size_t>(b)] = depth[static_cast<std::size_t>(a)] + 1;
      waiting.push(b);
    }
  }
  // An unreachable target leaves best at kMaxBondPath + 1, which never equals a valid n, so the
  // run stops.
  if (best > kMaxBondPath) best = kMaxBondPath + 1;
  // For example, if n = 2 but the atoms are bonded directly, best is 1 and the run ends reporting
  // "found 1, expected 2".
  if (best != n) {
    fatal(vrun.cact, R"(/," Error - axes input are not consistent with"," structure",/," Found neighbour ",I8," expected ",I8)",
          best, n);
    stop_run();
  }
}

void lokmas(VestromalRun& vrun, const std::string& symbol, double& mass) {
  auto& cact = vrun.cact;
  auto& system = vrun.system;
  // The mass defaults to 1.0 so that the caller gets a usable value when no label matches.
  mass = 1.0;
  bool found = false;
  for (int a = 1; a <= system.natoms; ++a) {
    // Only the first two characters of the label and the symbol are compared. Every match
    // overwrites mass, so the last matching atom supplies the value.
    if (system.atoms(a).label.compare(0, 2, symbol, 0, 2) != 0) continue;
    mass = shared::atom_library::elem_libr(system.atoms(a).element).mass;
    found = true;
  }
  if (!found) {
    fortio::write(cact.listing_unit, R"(/," Warning - unreckognised atom type - mass set"," to 1",/)");
  }
}

void axes(VestromalRun& vrun, int n, FTable<Label10, 6, kMaxAxisTypes>& ispica, FTable<int, 3, kMaxAxisTypes>& inb,
          FTable<int, 3, kMaxAxisTypes>& iaxis, BondCounts& nnghb, BondNeighbours& mndx, int nmol, double c,
          int foreshorten) {
  auto& cact = vrun.cact;
  auto& atom_indices_types = vrun.atom_indices_types;
  auto& molx = vrun.molx;
  auto& polarizabilities = vrun.polarizabilities;
  auto& system = vrun.system;
  auto& atom_pointer = vrun.atom_indices.atom_pointer;
  const int out = cact.listing_unit;
  // Atoms are grouped by molecule number. Atoms numbered outside 1..nmol, such as free ions,
  // belong to no group.
  std::vector<std::vector<int>> members(static_cast<std::size_t>(nmol) + 1);
  for (int a = 1; a <= system.natoms; ++a) {
    const int m = system.atoms(a).molecule;
    if (m >= 1 && m <= nmol) members[static_cast<std::size_t>(m)].push_back(a);
  }
  // framed controls which molecules are printed at the end. entered restricts the definition
  // record to the first definition that frames each molecule.
  std::vector<bool> framed(static_cast<std::size_t>(nmol) + 1, false);
  std::vector<bool> entered(static_cast<std::size_t>(nmol) + 1, false);
  auto label10 = [](const std::string& l) { return l.substr(0, 10); };

  for (int k = 1; k <= n; ++k) {
    std::array<Label10, 6> defined{};
    // Each label is padded with ten spaces and cut back to exactly ten characters, so comparisons
    // against label10 values line up.
    for (int j = 1; j <= 6; ++j) defined[static_cast<std::size_t>(j - 1)] = label10(ispica(j, k) + std::string(10, ' '));
    // Slot 3 is never searched for. It is fixed to a placeholder so that the direct and inverted
    // label sets carry the same value there.
    defined[2] = "DUMMATOM__";
    const Label10& head = defined[0];
    // The head's inversion mark (character index 4) and its serial decide which atoms match it
    // directly and which match as inverted copies.
    const bool head_inverted = head[4] == 'I';
    const int head_serial = label_serial(head + "     ");

    // Every atom is visited through species, then inequivalent ranges, then atoms, and is judged
    // by its label before reduction.
    for (int s = 1; s <= atom_indices_types.nspe; ++s) {
      for (int r = atom_pointer.species(2, s); r <= atom_pointer.species(3, s); ++r) {
        for (int a = atom_pointer.inequivalent(1, r); a <= atom_pointer.inequivalent(2, r); ++a) {
          const Atom& original = unreduced(vrun, a);
          // Atoms whose first four label characters differ from the head's are skipped before the
          // serial and flag tests.
          if (original.label.compare(0, 4, head, 0, 4) != 0) continue;
          const int serial = label_serial(original.label);
          const bool flag = shared::ltrue(original.inversion);
          const bool direct = flag == head_inverted && serial == head_serial;
          // An inverted match has the opposite flag and either a serial shifted by the count
          // before reduction or the same serial.
          const bool inverted = !direct && flag != head_inverted &&
                                (std::abs(serial - head_serial) == system.n_inequiv_original || serial == head_serial);
          if (!direct && !inverted) continue;
          std::array<Label10, 6> searched = defined;
          // For an inverted match, every named label except slot 3 is translated to its inverted
          // counterpart, so the search looks for the partner atoms of the inverted copy.
          if (inverted) {
            for (int j : {1, 2, 4, 5, 6}) searched[static_cast<std::size_t>(j - 1)] = inverted_label(vrun, defined[static_cast<std::size_t>(j - 1)]);
          }
          const int m = system.atoms(a).molecule;
          // A molecule number above the frame table's capacity stops the run before any frame
          // column is written.
          if (m > kMaxAxisMolecules) {
            fatal(vrun.cact, R"(/," Error - too many molecules",I8," defined",/)", m);
            stop_run();
          }
          if (m < 1) continue;  // a free ion has no bonds to define axes by

          const auto& atoms = members[static_cast<std::size_t>(m)];
          // named(j) returns all atoms of the molecule whose unreduced label equals slot j. The
          // result can be empty, in which case no frame is built, or hold several atoms, each of
          // which is tried.
          auto named = [&](int j) {
            std::vector<int> found;
            for (int b : atoms) {
              if (label10(unreduced(vrun, b).label) == searched[static_cast<std::size_t>(j - 1)]) found.push_back(b);
            }
            return found;
          };
          const bool linear = shared::ltrue(vrun.axis_definitions.linear(k));
          // The distinct definitions, by the labels of the atoms used.
          auto enter = [&](const std::array<Label10, 6>& labels) {
            if (entered[static_cast<std::size_t>(m)]) return;
            entered[static_cast<std::size_t>(m)] = true;
            for (int e = 1; e <= molx.njspeca; ++e) {
              bool same = shared::ltrue(molx.jlinear(e)) == linear;
              for (int j = 1; j <= 6; ++j) same = same && molx.jspeca(j, e) == labels[static_cast<std::size_t>(j - 1)];
              if (same) return;
            }
            // When the table is already full, refuse_count handles the overflow before the counter
            // is incremented.
            if (molx.njspeca >= kMaxAxisMolecules) refuse_count(vrun, "molecular axes", "definition entries", kMaxAxisMolecules);
            const int e = ++molx.njspeca;
            for (int j = 1; j <= 6; ++j) molx.jspeca(j, e) = labels[static_cast<std::size_t>(j - 1)];
            for (int j = 1; j <= 3; ++j) {
              molx.jnb(j, e) = inb(j, k);
              molx.jaxis(j, e) = iaxis(j, k);
            }
            molx.jlinear(e) = shared::lword(linear);
          };
          // The damping values of definition k are copied to molecule m only for the kinds of
          // damping that are switched on.
          auto damping = [&] {
            if (shared::ltrue(polarizabilities.isddmp)) polarizabilities.mol_equiv_damping(m) = polarizabilities.mol_damping(k);
            if (shared::ltrue(polarizabilities.isdind)) polarizabilities.mol_equiv_fdamp(m) = polarizabilities.mol_fdamp(k);
          };
          // Each partner must sit exactly inb(1, k) bonds from the head atom; otherwise nbchk ends
          // the run.
          for (int partner : named(2)) {
            nbchk(vrun, nnghb, mndx, a, partner, inb(1, k));
            if (linear) {
              // A linear molecule: its one axis (z) through the two atoms.
              check_on_line(vrun, k, m, a, partner, atoms, c);
              // Two frames are built from the same atoms: edm from the positions and edmfore from
              // the foreshortened positions.
              linear_axis(vrun, system.atoms(a).position, system.atoms(partner).position, molx.edm, m);
              linear_axis(vrun, system.atoms(a).foreshortened, system.atoms(partner).foreshortened, molx.edmfore, m);
              framed[static_cast<std::size_t>(m)] = true;
              damping();
              const Label10 blank(10, ' ');
              enter({label10(system.atoms(a).label), label10(system.atoms(partner).label), blank, blank, blank, blank});
              // A linear molecule has no PLAN atoms, so the plane loops are skipped.
              continue;
            }
            // Every combination of candidates is tried, and each one overwrites frame m, so the
            // last valid combination determines the frame.
            for (int p1 : named(4)) {
              for (int p2 : named(5)) {
                // Both PLAN partners are checked against p1: p2 must be inb(2, k) bonds away and
                // p3 must be inb(3, k) bonds away.
                nbchk(vrun, nnghb, mndx, p1, p2, inb(2, k));
                for (int p3 : named(6)) {
                  nbchk(vrun, nnghb, mndx, p1, p3, inb(3, k));
                  const std::array<int, 5> used = {a, partner, p1, p2, p3};
                  std::array<Vec3, 5> positions{}, rfore{};
                  for (int q = 0; q < 5; ++q) {
                    positions[static_cast<std::size_t>(q)] = system.atoms(used[static_cast<std::size_t>(q)]).position;
                    rfore[static_cast<std::size_t>(q)] = system.atoms(used[static_cast<std::size_t>(q)]).foreshortened;
                  }
                  // The plane test uses the unforeshortened positions only, and it runs before
                  // either frame is written.
                  check_plane_spanned(vrun, k, m, {p1, p2, p3}, positions);
                  locaxis(vrun, positions, molx.edm, m, iaxis, k);
                  locaxis(vrun, rfore, molx.edmfore, m, iaxis, k);
                  framed[static_cast<std::size_t>(m)] = true;
                  damping();
                  enter({label10(system.atoms(a).label), label10(system.atoms(partner).label), std::string(10, ' '),
                         label10(system.atoms(p1).label), label10(system.atoms(p2).label),
                         label10(system.atoms(p3).label)});
                }
              }
            }
          }
        }
      }
    }
  }

  for (int m = 1; m <= nmol; ++m) {
    if (!framed[static_cast<std::size_t>(m)]) continue;
    const auto& atoms = members[static_cast<std::size_t>(m)];
    fortio::write(out, R"(/,"Local axis set for molecule: ",I4)", m);
    print_frame(vrun, molx.edm, m);
    fortio::write(out, R"(/," Atom positions in local axis system for molecule",1X,I4)", m);
    // This call is the one that fills molx.slj, using the unforeshortened frame and centre of
    // mass.
    print_local_tables(vrun, m, atoms, molx.edm, system.centres_of_mass(m).position, false, c, true);
    // The two foreshortened tables are printed only when foreshortening is on.
    if (!shared::ltrue(foreshorten)) continue;
    fortio::write(out,
                  R"fmt(/," Hydrogen positions have been foreshortened.",/," Positions of all atoms (with hydrogens not foreshortened)",/," in the local axis system and centre of mass of the molecule",/," with foreshortened hydrogens for molecule",I4)fmt",
                  m);
    // This table uses the foreshortened frame and centre of mass but the unforeshortened
    // positions; the next table uses the foreshortened positions.
    print_local_tables(vrun, m, atoms, molx.edmfore, system.centres_of_mass(m).foreshortened, false, c, false);
    fortio::write(out, R"(/," Foreshortened hydrogen atom positions in the same",/," local axis system")");
    print_local_tables(vrun, m, atoms, molx.edmfore, system.centres_of_mass(m).foreshortened, true, c, false);
  }
}

}  // namespace vestromal
