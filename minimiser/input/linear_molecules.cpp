// minimiser/input/linear_molecules.cpp — the checks and the multipoles of linear molecules.
#include "input/linear_molecules.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "crystal/line_axis.hpp"
#include "crystal/run_model.hpp"
#include "fortio/format.hpp"
#include "fortio/stop.hpp"
#include "line_distance.hpp"
#include "logical.hpp"
#include "physical_limits.hpp"
#include "run_settings/print_control.hpp"

namespace kalmort {
namespace {

// The components of a multipole set in their order (the charge; Q10 Q11c Q11s; ...; Q44s).
constexpr const char* kComponentNames[25] = {"Q00",  "Q10",  "Q11c", "Q11s", "Q20",  "Q21c", "Q21s",
                                             "Q22c", "Q22s", "Q30",  "Q31c", "Q31s", "Q32c", "Q32s",
                                             "Q33c", "Q33s", "Q40",  "Q41c", "Q41s", "Q42c", "Q42s",
                                             "Q43c", "Q43s", "Q44c", "Q44s"};

// Along the axis: the charge and the components Ql0 (1, 2, 5, 10, 17: l² + 1).
bool on_axis(int c) { return c == 1 || c == 2 || c == 5 || c == 10 || c == 17; }

std::string species_name(const RunModel& model, int atom) {
  const int s = std::abs(model.atom_species.species(atom));
  return s >= 1 ? model.species_names.name[static_cast<std::size_t>(s - 1)] : std::string(10, ' ');
}

// Molecule n's atoms on the line through its first axis atom along its axis.
void check_on_axis(const RunModel& model, int n) {
  const int ax = line_axis(model, n);
  if (ax == 0) return;  // the frame could not have been built
  const int a1 = model.molecule_axes.axis(n, 3, ax), b1 = model.molecule_axes.axis(n, 4, ax);
  const int first = model.molecule_lists.start(n) + 1, last = model.molecule_lists.start(n + 1);
  int q1 = 0;
  for (int q = first; q <= last; ++q) {
    if (model.molecule_lists.list(q) == a1) q1 = q;
  }
  if (q1 == 0) return;
  std::array<double, 3> e{}, origin{};
  for (int c = 0; c < 3; ++c) {
    e[static_cast<std::size_t>(c)] = model.molecule_frames.rotation(c + 1, ax, n);
    origin[static_cast<std::size_t>(c)] = model.molecule_data.relative_position(c + 1, q1);
  }
  // Each atom's distance from the line, from the positions relative to the centre of mass
  // (whole molecule); the furthest atom is named.
  const auto position = [&](int i) {
    return std::array<double, 3>{model.molecule_data.relative_position(1, first + i),
                                 model.molecule_data.relative_position(2, first + i),
                                 model.molecule_data.relative_position(3, first + i)};
  };
  const shared::OffLine off_line = shared::furthest_off_line(origin, e, last - first + 1, position, model.lattice.unit);
  const double furthest = off_line.distance;
  const int off = off_line.index >= 0 ? model.molecule_lists.list(first + off_line.index) : 0;
  if (!(furthest > shared::kMaxOffLinearAxis)) return;
  if (output_on()) {
    fortio::write(6, R"f(/," ERROR - MOLX marks molecule ",I0," linear (LINE with its axis ",A1," LINE ",A,1X,A,"),",/,)f"
                     R"f(" but its atom ",I0," (",A,") lies ",F0.3," Angstroms off that axis, more than ",F0.2,":",/,)f"
                     R"f(" a linear molecule has every atom on its axis; give a molecule that is not linear",)f"
                     R"f(" an axis line and a PLANE line",/)f",
                  n, std::string(1, "XYZ"[ax - 1]), species_name(model, a1), species_name(model, b1), off,
                  species_name(model, off), furthest, shared::kMaxOffLinearAxis);
  }
  fortio::stop(fortio::kFatal);
}

}  // namespace

void linear_molecules(RunModel& model) {
  const int n_axes = std::min(model.molecule_frames.highest_explicit, model.molecule_counts.molecules);
  for (int n = 1; n <= n_axes; ++n) {
    if (marked_linear(model, n)) check_on_axis(model, n);
  }
  // The multipole sets of the atoms of linear molecules, each once.
  std::vector<int> sets;
  for (int n = 1; n <= n_axes; ++n) {
    if (!marked_linear(model, n)) continue;
    for (int q = model.molecule_lists.start(n) + 1; q <= model.molecule_lists.start(n + 1); ++q) {
      const int s = std::abs(model.atom_species.species(model.molecule_lists.list(q)));
      if (s >= 1 && std::find(sets.begin(), sets.end(), s) == sets.end()) sets.push_back(s);
    }
  }
  bool noted = false;
  for (int s : sets) {
    std::string dropped;
    for (int c = 1; c <= 25; ++c) {
      if (on_axis(c) || model.species_multipoles.components(c, s) == 0.0) continue;
      dropped += std::string(dropped.empty() ? "" : " ") + kComponentNames[c - 1];
      // Every copy of the column: the values in use, and the atomic-unit copy with the column
      // last converted, from which a later POTE section rebuilds it.
      model.species_multipoles.components(c, s) = 0.0;
      model.multipole_units.atomic(c, s) = 0.0;
      model.multipole_units.converted(c, s) = 0.0;
    }
    if (dropped.empty() || !output_on()) continue;
    fortio::write(6, R"(/," Note - species ",A," of a linear molecule: its components ",A," lie off the axis and are left out")",
                  model.species_names.name[static_cast<std::size_t>(s - 1)], dropped);
    noted = true;
  }
  if (noted) {
    fortio::write(6, R"f(" (the multipoles of a linear molecule lie along its axis: the charge, Q10, Q20, Q30 and Q40)",/)f");
  }
}

}  // namespace kalmort
