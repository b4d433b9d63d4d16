// minimiser/relaxation/induction.cpp — the induction iteration: induced dipoles from the fields
// the lattice sums leave at the sites, repeated until the induction energy stands still.
#include "relaxation/induction.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "crystal/basis_blocks.hpp"
#include "crystal/capacities.hpp"
#include "crystal/lattice_block.hpp"
#include "crystal/line_axis.hpp"
#include "crystal/molecule_axes.hpp"
#include "crystal/molecule_blocks.hpp"
#include "crystal/multipole_blocks.hpp"
#include "crystal/polarisability_blocks.hpp"
#include "fortio/format.hpp"
#include "fortio/stop.hpp"
#include "lattice_sums/energy_driver.hpp"
#include "potentials/potential_blocks.hpp"
#include "potentials/species.hpp"
#include "relaxation/stage.hpp"
#include "relaxation/stage_blocks.hpp"
#include "run_settings/print_control.hpp"
#include "run_settings/run_control.hpp"
#include "physical_constants.hpp"

namespace kalmort {
namespace {

using shared::ltrue;

// Cycles of one call; the warning reports one more.
constexpr int kMaxCycles = 350;
// Convergence limits on the change of the induction energy, single-precision constants as the
// iteration has always compared them: the tight one, and the loose one that the first call of a
// run may accept after 200 cycles.
constexpr double kTight = static_cast<double>(1.0e-9f);
constexpr double kLoose = static_cast<double>(1.0e-5f);
// Under the stop on the dipoles: a change below this fraction of the squared size of the dipoles
// that no longer shrinks is the rounding of the fields (it shrinks in every cycle of an
// iteration that converges). The rounding is that of the lattice sums' largest terms, which
// dipoles that symmetry makes small do not set.
constexpr double kRoundingChange = 1e-12;

const char* const kMomentHeading = "Atom Label        Q10          Q1c          Q1s";

// Everything the iteration needs to know about the crystal, fixed for one call.
struct InductionLayout {
  bool fixf = false;  // FIX layout: free atoms in the first site slots
  int nspe = 0;
  const Polarisabilities* polarisabilities = nullptr;  // the model's
  const FreeAtoms* free_atoms = nullptr;               // the model's
  const SpeciesCharges* species_charges = nullptr;     // the model's: which species are held fixed
  // Site slot of an atom (its free-atom number under FIX); 0 for an atom without one.
  int slot(int atom) const { return fixf ? free_atoms->free_position(atom) : atom; }
  // A species is polarised when it has a polarisability and its atoms move: atoms held fixed
  // under FIX have no site slot, so no field, no dipole and no share of the energy.
  bool polarised(int s) const { return polarisabilities->iarank(s) > 0 && !(fixf && species_charges->ispcas(s) <= 0); }
};

// The field vectors of every atom in the local axes of its molecule, in multipole order
// (z, x, y), from the site array of the last evaluation (crystal frame). An atom of a molecule
// without axes (a free ion) takes the crystal axes. The axes are those of CRYSTAL, the structure
// the fields were evaluated for.
void local_fields(const RunModel& model, const Crystal& crystal, const InductionLayout& lay, FView<double, 1> fsite,
                  std::vector<double>& f) {
  for (int s = 1; s <= lay.nspe; ++s) {
    for (int k = model.species_atoms(1, s); k <= model.species_atoms(2, s); ++k) {
      const int t = lay.slot(k);
      if (t <= 0) continue;
      const double v[3] = {fsite(3 * t - 2), fsite(3 * t - 1), fsite(3 * t)};
      const int m = model.atom_records(k).molecule;
      const bool axes = m >= 1 && m <= model.molecule_frames.highest_explicit && m <= kMaxMolecules && !ltrue(model.atom_flags.free_ion(k));
      for (int c = 1; c <= 3; ++c) {
        double x = v[c - 1];
        if (axes) x = crystal.rotation(1, c, m) * v[0] + crystal.rotation(2, c, m) * v[1] + crystal.rotation(3, c, m) * v[2];
        f[static_cast<std::size_t>(3 * t - 3 + c - 1)] = x;
      }
    }
  }
}

// The line of a linear molecule is one of its axes; the other two are made up around it (from
// the first lattice vector when the molecule is set up) and carried along as it turns, so a
// direction across the line means nothing that two such molecules share. A species whose atoms
// lie on more than one molecule, one of them linear, therefore shares only the component of its
// dipole along the line: in the axes of each of its atoms' molecules, the one dipole would
// otherwise point across each line as that molecule's made-up axes happen to lie, and the energy
// would change with a spin of a molecule about its own line, or with a shear that turns the
// first lattice vector (neither moves a site). The atoms of one molecule share its axes, and a
// species on a single linear molecule keeps its dipole across the line.
// Returns the place (1..3 in the multipole order z, x, y) of the line's component in the
// dipole of species S when only that component is shared; 0 when the whole dipole is.
int shared_line_component(const RunModel& model, int s) {
  const int first = model.species_atoms(1, s);
  const int last = model.species_atoms(2, s);
  int line = 0;
  bool several = false;
  for (int k = first; k <= last; ++k) {
    const int m = model.atom_records(k).molecule;
    several = several || m != model.atom_records(first).molecule;
    const bool axes = m >= 1 && m <= model.molecule_frames.highest_explicit && m <= kMaxMolecules && !ltrue(model.atom_flags.free_ion(k));
    if (line != 0 || !axes || !marked_linear(model, m)) continue;
    line = line_axis(model, m);
    if (line == 0) line = 3;
  }
  if (!several || line == 0) return 0;
  return line == 3 ? 1 : line + 1;  // z is Q10, x Q11c, y Q11s
}

// The polarisability of a dipole confined to component A of the multipole order: the one that
// makes the energy −μ·ū + ½ μᵀP⁻¹μ stationary along that component, 1 / (P⁻¹)_AA = det P over
// the cofactor of P_AA. Without a response across the line (a vanishing cofactor) it is P_AA.
double confined_polarisability(const Polarisabilities& polarisabilities, int s, int a) {
  auto p = [&](int i, int j) { return polarisabilities.pols(i, j, s); };
  const int b = a % 3 + 1, c = (a + 1) % 3 + 1;
  const double cofactor = p(b, b) * p(c, c) - p(b, c) * p(c, b);
  if (cofactor == 0.0) return p(a, a);
  const double det = p(a, a) * cofactor - p(a, b) * (p(b, a) * p(c, c) - p(b, c) * p(c, a)) +
                     p(a, c) * (p(b, a) * p(c, b) - p(b, b) * p(c, a));
  return det / cofactor;
}

// u(k): the field vector of atom k's slot as (z, x, y).
std::array<double, 3> multipole_order(const InductionLayout& lay, const std::vector<double>& f, int atom) {
  const std::size_t t = static_cast<std::size_t>(lay.slot(atom));
  return {f[3 * t - 1], f[3 * t - 3], f[3 * t - 2]};
}

// One line of a moment table: the label of the species' first atom and its induced dipole in
// atomic units (Q10, Q11c, Q11s).
void moment_row(const RunModel& model, const InducedMoments& induced_moments, int s, double scale) {
  const int a = model.species_atoms(1, s);
  const auto& qind = induced_moments.qind;
  fortio::write(6, "A15,3(1X,F12.9)", model.atom_records(a).label, fortio::wide(qind(2, s) * scale),
                fortio::wide(qind(3, s) * scale), fortio::wide(qind(4, s) * scale));
}

// The end of an iteration that diverges: the warning with the cycle reached, the error, and the
// run stops.
[[noreturn]] void diverged(int w) {
  if (output_on()) {
    fortio::write(6, R"('WARNING: Polarization did not converge after ',I8,' iterations.')", w);
    fortio::write(6, "A", " ERROR - the induced moments diverge (polarisation catastrophe)");
  }
  fortio::stop(fortio::kFatal);
}

// Growth of the change of the dipoles from cycle to cycle. With the shared dipoles of the
// species the iteration is μ' = −D⁻¹(g + T μ), D = n α⁻¹ per species and T symmetric (the
// dipoles' interaction energy is a quadratic form), so the size of the change
// ‖δμ‖²_D = Σ_s n Δūᵀ α Δū (Δū the change of the species' mean field) shrinks in every
// cycle of an iteration that converges, by at least the square of its largest eigenvalue:
// growth means an eigenvalue beyond 1 in magnitude, an iteration that diverges. Growth in three
// cycles running, each beyond what the rounding of the fields could fake (a part in a million,
// and a change above 1e-20 of the size of the fields), is taken as the proof.
class Divergence {
 public:
  // CHANGE: ‖δμ‖²_D of cycle W against the cycle before; SIZE: Σ_s n ūᵀ α ū, its scale.
  bool grows(int w, double change, double size) {
    scale_ = std::max(scale_, size);
    const bool growing = w >= 3 && change > previous_ * (1.0 + 1e-6) && change > 1e-20 * scale_ && change > 1e-300;
    rising_ = growing ? rising_ + 1 : 0;
    if (w >= 2) previous_ = change;
    return rising_ >= 3;
  }

 private:
  double previous_ = 0.0;
  double scale_ = 0.0;
  int rising_ = 0;
};

}  // namespace

void evaluate_structure(RunSettings& settings, const Crystal& crystal, FView<int, 2> list2, FView<int, 2> list3,
                        FView<int, 2> list4, const EnergyRequest& request, EnergyOutputs& out) {
  if (request.replacement != nullptr && *request.replacement) {
    (*request.replacement)(crystal, list2, list3, list4, request, out);
  } else {
    frcnst(crystal, list2, list3, list4, request, out);
    take_evaluation_times(settings, request);
  }
}

void replace_energy_evaluation(Stage& stage, EnergyEvaluation evaluation) {
  stage.replacement_evaluation = std::move(evaluation);
}

void iterate(InducedMoments& induced_moments, RunSettings& settings, const Crystal& crystal, FView<int, 2> list2,
             FView<int, 2> list3, FView<int, 2> list4, const EnergyRequest& request, EnergyOutputs& out, int /*ikind*/,
             double dipole_tolerance) {
  const RunModel& model = model_of(request);
  const Polarisabilities& polarisabilities = model.polarisabilities;
  auto& qind = induced_moments.qind;
  InductionLayout lay;
  lay.polarisabilities = &polarisabilities;
  lay.free_atoms = &model.free_atoms;
  lay.species_charges = &model.species_charges;
  lay.fixf = request.fixed_sites;
  lay.nspe = model.basis_species_count;
  const bool print = request.print_ranges;

  // 1. The two field vectors of the site layout.
  const std::size_t n = static_cast<std::size_t>(std::max(out.lsite, 1));
  std::vector<double> f0, f;
  AllocationStatus ialloc;
  try {
    f0.assign(n, 0.0);
  } catch (const std::bad_alloc&) {
    ialloc(1) = 1;
  }
  try {
    f.assign(n, 0.0);
  } catch (const std::bad_alloc&) {
    ialloc(2) = 1;
  }
  check_alloc(ialloc, 10, 2);

  // Internal energy unit to kJ/mol per formula unit. A dipole in lattice units (e·L) is printed
  // in atomic units (e·bohr): times the lattice unit in bohr, the bohr of the conversions of the
  // multipoles and polarisabilities, so that the printed dipole is α·F with α as POLZ gave it
  // and F the field in atomic units.
  const double unit = crystal.lattice.unit;
  const double ce = shared::kHalfCoulombEvAngstrom / unit * shared::kKjPerMolPerEv / static_cast<double>(model.molecule_data.z);
  const double print_scale = unit / kBohrAngstrom;

  // Every evaluation of the iteration gives fields and gradient, and prints nothing.
  EnergyRequest ev = request;
  ev.order = 1;
  ev.print_ranges = false;
  auto evaluate = [&] { evaluate_structure(settings, crystal, list2, list3, list4, ev, out); };

  // Species held fixed carry no induced dipole.
  for (int s = 1; s <= lay.nspe; ++s) {
    if (polarisabilities.iarank(s) > 0 && !lay.polarised(s)) {
      for (int c = 1; c <= 25; ++c) qind(c, s) = 0.0;
    }
  }

  // The response P of every polarised species, or only along the line of its linear molecules
  // when its dipole is shared only along that line; fixed for the call.
  std::vector<std::array<std::array<double, 3>, 3>> response(static_cast<std::size_t>(lay.nspe) + 1);
  for (int s = 1; s <= lay.nspe; ++s) {
    if (!lay.polarised(s)) continue;
    const int line = shared_line_component(model, s);
    std::array<std::array<double, 3>, 3>& p = response[static_cast<std::size_t>(s)];
    if (line == 0) {
      for (int r = 1; r <= 3; ++r) {
        for (int c = 1; c <= 3; ++c) p[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)] = polarisabilities.pols(r, c, s);
      }
    } else {
      p[static_cast<std::size_t>(line - 1)][static_cast<std::size_t>(line - 1)] = confined_polarisability(polarisabilities, s, line);
    }
  }

  // 2, 3. The field of the permanent moments.
  evaluate();
  local_fields(model, crystal, lay, out.daux, f0);

  // 4, 5. From here on the evaluations use the iteration's own sets: the permanent ones plus
  // the induced dipoles, the dipoles of the previous call as the start. The permanent sets are
  // handed beside them for the damping of induction; nobody else's sets are written.
  const bool guess = ltrue(induced_moments.lindguess);
  const SpeciesComponents& permanent = request.moments.components(model_of(request).species_multipoles);
  // Only the crystal's species are copied: the table is sized for the largest basis, and a
  // whole copy would touch every page of it at every call (thousands of calls in the
  // differences of a matrix with induction).
  auto induced = std::make_unique<SpeciesComponents>();
  SpeciesComponents& with_induced = *induced;
  for (int s = 1; s <= lay.nspe; ++s) {
    for (int c = 1; c <= 25; ++c) with_induced(c, s) = permanent(c, s);
  }
  if (guess) {
    for (int s = 1; s <= lay.nspe; ++s) {
      for (int c = 1; c <= 25; ++c) with_induced(c, s) += qind(c, s);
    }
  }
  ev.moments = SpeciesMomentSets{&with_induced, &permanent};
  if (guess) evaluate();

  // 6, 7. Cycles.
  double e_prev = out.etot;
  int w = 1;
  float s_ind = 0.0f;
  // The species' mean fields of the cycle before, for the size of the change of the dipoles.
  std::vector<std::array<double, 3>> mean_before(static_cast<std::size_t>(lay.nspe) + 1);
  Divergence watch;
  const bool dipole_stop = dipole_tolerance > 0.0;
  double change_before = 0.0;
  while (true) {
    local_fields(model, crystal, lay, out.daux, f);
    const bool first_print = print && w == 1;
    if (first_print) {
      fortio::write(6, "'First order induced moments (atomic units)'");
      fortio::write(6, "A", kMomentHeading);
    }
    s_ind = 0.0f;
    bool finite = true;
    double change = 0.0, size = 0.0;
    for (int s = 1; s <= lay.nspe; ++s) {
      if (!lay.polarised(s)) continue;
      const int first = model.species_atoms(1, s);
      const int last = model.species_atoms(2, s);
      if (last < first) continue;
      // One dipole for all the atoms of the species (in their molecules' axes), formed from the
      // mean of their fields: the dipole that makes the energy stationary when the atoms share
      // it, so that the energy's derivatives are those at fixed dipoles whether or not the
      // atoms' fields agree (the field of the first atom alone would serve only while symmetry
      // makes them agree). μ = −P ū: the field is minus the potential gradient u.
      std::array<double, 3> u{0.0, 0.0, 0.0};
      for (int k = first; k <= last; ++k) {
        const auto uk = multipole_order(lay, f, k);
        for (std::size_t c = 0; c < 3; ++c) u[c] += uk[c];
      }
      const double atoms = static_cast<double>(last - first + 1);
      for (double& x : u) x /= atoms;
      const std::array<std::array<double, 3>, 3>& p = response[static_cast<std::size_t>(s)];
      for (std::size_t r = 0; r < 3; ++r) {
        double mu = 0.0;
        for (std::size_t c = 0; c < 3; ++c) mu -= p[r][c] * u[c];
        qind(static_cast<int>(r) + 2, s) = mu;
        finite = finite && std::isfinite(mu);
      }
      // n Δūᵀ P Δū and n ūᵀ P ū of the species.
      const std::array<double, 3>& before = mean_before[static_cast<std::size_t>(s)];
      std::array<double, 3> du;
      for (std::size_t c = 0; c < 3; ++c) du[c] = u[c] - before[c];
      for (std::size_t r = 0; r < 3; ++r) {
        for (std::size_t c = 0; c < 3; ++c) {
          change += atoms * du[r] * p[r][c] * du[c];
          size += atoms * u[r] * p[r][c] * u[c];
        }
      }
      mean_before[static_cast<std::size_t>(s)] = u;
      if (first_print) moment_row(model, induced_moments, s, print_scale);
      // The energy: the permanent field at every atom of the species against its dipole,
      // accumulated in single precision atom by atom.
      for (int k = first; k <= last; ++k) {
        const auto u0 = multipole_order(lay, f0, k);
        double sum = static_cast<double>(s_ind);
        for (int c = 0; c < 3; ++c) sum += u0[static_cast<std::size_t>(c)] * qind(c + 2, s);
        s_ind = static_cast<float>(sum);
      }
    }
    // A polarisation catastrophe: dipoles or an energy no longer finite, changes of the dipoles
    // that grow, or, from a start without dipoles, an energy above zero. From zero the energy of
    // cycle w is −Σ c² (1 − (−m)^w)/(1 + m) over the eigenvalues m of the response, negative in
    // every cycle while all |m| < 1; dipoles of another structure at the start may well give a
    // positive first energy, and there only the energy where the iteration stops tells.
    if (!finite || !std::isfinite(s_ind) || (!guess && static_cast<double>(s_ind) > kTight) ||
        watch.grows(w, change, size)) {
      diverged(w);
    }
    if (first_print) {
      fortio::write(6, "A29,F12.8,A9", "First-order induction energy ", fortio::wide(static_cast<double>(s_ind) * ce),
                    " kJ/mol.");
    }
    bool stop = false;
    if (dipole_stop) {
      // The dipoles settled to the fraction asked for, or to the rounding of the fields (where
      // the change no longer shrinks). The first cycle's change is the dipoles' whole size.
      const bool settled = change <= dipole_tolerance * dipole_tolerance * size;
      const bool at_rounding = w >= 3 && change <= kRoundingChange * size && change >= change_before;
      stop = w >= 2 && (settled || at_rounding);
      change_before = change;
    } else {
      const double delta = std::fabs(e_prev - static_cast<double>(s_ind));
      stop = delta <= kTight || (!guess && delta <= kLoose && w > 200);
    }
    if (stop) {
      // Self-consistent dipoles give the energy −½ μ·F0 of a positive-definite response, never
      // above zero unless the dipoles feed each other without bound. (Before that, the dipoles
      // of another structure that start the iteration may well give a positive first energy.)
      if (static_cast<double>(s_ind) > kTight) diverged(w);
      break;
    }
    e_prev = static_cast<double>(s_ind);
    for (int s = 1; s <= lay.nspe; ++s) {
      for (int c = 1; c <= 25; ++c) with_induced(c, s) = permanent(c, s) + qind(c, s);
    }
    evaluate();
    ++w;
    // An iteration that has not settled within its cycles diverges, however slowly: its energy
    // is no induction energy.
    if (w > kMaxCycles) diverged(w);
  }

  // 8. The converged moments.
  if (print) {
    fortio::write(6, "'Converged induced moments (atomic units)'");
    fortio::write(6, "A", kMomentHeading);
    for (int s = 1; s <= lay.nspe; ++s) moment_row(model, induced_moments, s, print_scale);
    fortio::write(6, "A30,F12.8,A13,I3,A12", "Induction energy converged to ", fortio::wide(static_cast<double>(s_ind) * ce),
                  " kJ/mol with ", w, " iterations.");
  }
  out.etot = static_cast<double>(s_ind);
  induced_moments.eeind = static_cast<double>(s_ind);
  induced_moments.lindguess = shared::kTrue;
}

}  // namespace kalmort
