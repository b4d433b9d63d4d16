// minimiser/relaxation/induction.cpp — the induction iteration: each polarisable atom's induced
// dipole from the field the lattice sums leave at its site, repeated until the dipoles stand
// still.
#include "relaxation/induction.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <new>
#include <random>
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
#include "eigen_solver.hpp"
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
using Response = std::array<std::array<double, 3>, 3>;

// Cycles of one call; the warning reports one more.
constexpr int kMaxCycles = 350;
// The change of the induction energy between two cycles that the iteration accepts, the
// single-precision constant it has always been compared with.
constexpr double kTight = static_cast<double>(1.0e-9f);
// The dipoles have converged when no atom's induced dipole changed in the last cycle by more
// than this fraction of the largest one (or of kSmallestDipole, when all are smaller): the
// induction energy, the permanent field against the dipoles, is then right to some 1e-10 of
// itself, beyond the digits printed.
constexpr double kDipoleTolerance = 1e-10;
// A dipole so small (e·bohr) that changes below the tolerance's fraction of it are no longer
// resolved: dipoles that symmetry makes vanish settle at the rounding of their fields.
constexpr double kSmallestDipole = 0.01;
// A change below this fraction of the squared size of the dipoles that no longer shrinks is the
// rounding of the fields (it shrinks in every cycle of an iteration that converges). The
// rounding is that of the lattice sums' largest terms, which dipoles that symmetry makes small
// do not set.
constexpr double kRoundingChange = 1e-12;

const char* const kMomentHeading = "Atom Label        Q10          Q1c          Q1s";

// A species is polarised when it has a polarisability: atoms held fixed under FIX too (they stay
// part of the crystal, its fields and its induction energy).
bool polarised(const RunModel& model, int s) { return model.polarisabilities.iarank(s) > 0; }

// Whether ATOM belongs to a molecule with local axes (not a free ion): its multipoles and its
// polarisability are given in those axes.
bool has_axes(const RunModel& model, int atom) {
  const int m = model.atom_records(atom).molecule;
  return m >= 1 && m <= model.molecule_frames.highest_explicit && m <= kMaxMolecules && !ltrue(model.atom_flags.free_ion(atom));
}

// The field vectors of every atom in the local axes of its molecule, in multipole order
// (z, x, y), from the site array of the last evaluation (crystal frame). An atom of a molecule
// without axes (a free ion) takes the crystal axes. The axes are those of CRYSTAL, the structure
// the fields were evaluated for.
void local_fields(const RunModel& model, const Crystal& crystal, FView<double, 1> fsite, std::vector<double>& f) {
  for (int s = 1; s <= model.basis_species_count; ++s) {
    for (int k = model.species_atoms(1, s); k <= model.species_atoms(2, s); ++k) {
      const double v[3] = {fsite(3 * k - 2), fsite(3 * k - 1), fsite(3 * k)};
      const int m = model.atom_records(k).molecule;
      const bool axes = has_axes(model, k);
      for (int c = 1; c <= 3; ++c) {
        double x = v[c - 1];
        if (axes) x = crystal.rotation(1, c, m) * v[0] + crystal.rotation(2, c, m) * v[1] + crystal.rotation(3, c, m) * v[2];
        f[static_cast<std::size_t>(3 * k - 3 + c - 1)] = x;
      }
    }
  }
}

// The response of an atom of species S: its polarisability in multipole order (z, x, y); on a
// linear molecule the part of it that is axially symmetric about the line.
Response site_response(const RunModel& model, int s, int atom) {
  if (on_linear_molecule(model, atom)) return line_polarisability(model.polarisabilities, s);
  Response p{};
  for (int r = 1; r <= 3; ++r) {
    for (int c = 1; c <= 3; ++c) p[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)] = model.polarisabilities.pols(r, c, s);
  }
  return p;
}

// u(k): the field vector of atom k as (z, x, y).
std::array<double, 3> multipole_order(const std::vector<double>& f, int atom) {
  const std::size_t t = static_cast<std::size_t>(atom);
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

// Growth of the change of the dipoles from cycle to cycle. The iteration is μ' = −α(g + T μ),
// α the block-diagonal polarisabilities of the atoms and T symmetric (the dipoles' interaction
// energy is a quadratic form), so the size of the change ‖δμ‖²_α⁻¹ = Σ_k Δu_kᵀ α_k Δu_k (Δu_k
// the change of atom k's field) shrinks in every cycle of an iteration that converges, by at
// least the square of the largest eigenvalue of αT: growth means an eigenvalue beyond 1 in
// magnitude, an iteration that diverges. Growth in three cycles running, each beyond what the
// rounding of the fields could fake (a part in a million, and a change above 1e-20 of the size
// of the fields), is taken as the proof.
class Divergence {
 public:
  // CHANGE: ‖δμ‖²_α⁻¹ of cycle W against the cycle before; SIZE: Σ_k u_kᵀ α_k u_k, its scale.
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

double length(const std::array<double, 3>& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// The curvature of the energy in the induced dipoles. The energy of dipoles μ is
// ½ μᵀα⁻¹μ + ½ μᵀTμ + gᵀμ (T the interaction of the dipoles, whose field at the sites is −Tμ,
// g the permanent field with its sign turned), its curvature α⁻¹ + T; the iteration finds its
// stationary point, a minimum only while α⁻¹ + T is positive definite. Past the polarisation
// catastrophe a pattern of dipoles feeds itself: the energy falls without bound along it, and
// the stationary point the iteration may still reach (when the permanent field has no part
// along that pattern, as where symmetry forbids it) is a saddle whose energy means nothing.
// The curvature in units of α⁻¹ is I + K with K = α^½ T α^½; the eigenvalues of K are those of
// B = Tα, which is self-adjoint in the product ⟨x, y⟩ = Σ x_iᵀ α_i y_i of field-like vectors
// (one triple per polarised site, in multipole order). Lanczos iterations on B, each product
// one evaluation of the crystal with the dipoles α x in place (Tαx = u(αx) − u(0)), from a
// start that has a part along every pattern, find its lowest eigenvalue.
// Steps of the search: its cost is one evaluation of the crystal each. With every step's vector
// kept orthogonal to the ones before, the search is exact once it has as many steps as the
// dipoles have components; well before that the lowest eigenvalue has converged.
constexpr int kMaxCurvatureSteps = 80;
// The lowest Ritz value has converged when its residual is below this fraction of 1 + |θ|.
constexpr double kCurvatureTolerance = 1e-7;
// The largest trial dipole of a product, e·bohr: the fields it makes stand well clear of the
// rounding of the permanent field they are taken from.
constexpr double kTrialDipole = 0.1;

// The lowest eigenvalue of I + K, the curvature of the sites SITES (their responses P in lattice
// units, multipole order; 1 without polarised sites), the permanent field U0 of every site taken
// from F0; APPLY(dipoles, f) fills the fields f of the crystal evaluated with the dipoles given
// (atom, multipole order). Every step is one evaluation: the vectors and tables of the steps are
// set up once, and only the Krylov basis grows.
template <class Site, class Apply>
double dipole_curvature(const std::vector<Site>& sites, const std::vector<double>& f0, double trial_dipole, Apply apply) {
  double lowest = 1.0;
  const std::size_t ns = sites.size();
  const std::size_t n = 3 * ns;
  if (n == 0) return lowest;
  using Vector = std::vector<double>;
  auto product = [&](const Vector& x, const Vector& y) {
    double sum = 0.0;
    for (std::size_t i = 0; i < ns; ++i) {
      for (std::size_t r = 0; r < 3; ++r) {
        for (std::size_t c = 0; c < 3; ++c) sum += x[3 * i + r] * sites[i].p[r][c] * y[3 * i + c];
      }
    }
    return sum;
  };
  std::vector<double> field;
  std::vector<std::array<double, 3>> mu(ns);
  // BX := B x = T α x from the fields of the dipoles s·α x, scaled so that the largest is the
  // trial size.
  auto apply_b = [&](const Vector& x, Vector& bx) {
    double largest = 0.0;
    for (std::size_t i = 0; i < ns; ++i) {
      for (std::size_t r = 0; r < 3; ++r) {
        double m = 0.0;
        for (std::size_t c = 0; c < 3; ++c) m += sites[i].p[r][c] * x[3 * i + c];
        mu[i][r] = m;
      }
      largest = std::max(largest, length(mu[i]));
    }
    bx.assign(n, 0.0);
    if (!(largest > 0.0)) return;
    const double scale = trial_dipole / largest;
    for (auto& m : mu) {
      for (double& c : m) c *= scale;
    }
    apply(mu, field);
    for (std::size_t i = 0; i < ns; ++i) {
      const std::array<double, 3> u = multipole_order(field, sites[i].atom);
      const std::array<double, 3> u0 = multipole_order(f0, sites[i].atom);
      for (std::size_t r = 0; r < 3; ++r) bx[3 * i + r] = (u[r] - u0[r]) / scale;
    }
  };
  // A start with a part along every pattern of dipoles: a fixed sequence of pseudo-random
  // numbers, so that a run gives the same result every time.
  std::mt19937_64 random(20240517u);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  Vector q(n);
  for (double& v : q) v = uniform(random);
  const double norm = std::sqrt(product(q, q));
  if (!(norm > 0.0)) return lowest;  // polarisabilities of zero: no coupling to curve
  for (double& v : q) v /= norm;
  const int most = static_cast<int>(std::min<std::size_t>(n, kMaxCurvatureSteps));
  std::vector<Vector> basis;
  basis.reserve(static_cast<std::size_t>(most));
  std::vector<double> diagonal, offdiagonal;
  Vector w(n);
  // The tridiagonal matrix of the steps and its eigen-solution, sized for the last step once:
  // each step takes them J × J, within the same storage.
  FArray<double, 2> t(most, most), ritz(most, most);
  FArray<double, 1> e(most);
  for (int j = 1; j <= most; ++j) {
    basis.push_back(q);
    apply_b(q, w);
    const double a = product(q, w);
    diagonal.push_back(a);
    // Orthogonal to every vector before (twice, against the loss of orthogonality of rounding).
    for (int pass = 0; pass < 2; ++pass) {
      for (const Vector& v : basis) {
        const double c = product(v, w);
        for (std::size_t k = 0; k < n; ++k) w[k] -= c * v[k];
      }
    }
    const double b = std::sqrt(std::max(product(w, w), 0.0));
    // The lowest eigenpair of the tridiagonal matrix of the steps so far.
    t.resize(j, j);
    ritz.resize(j, j);
    e.resize(j);
    for (int k = 1; k <= j; ++k) {
      t(k, k) = diagonal[static_cast<std::size_t>(k - 1)];
      if (k > 1) t(k, k - 1) = t(k - 1, k) = offdiagonal[static_cast<std::size_t>(k - 2)];
    }
    reign(t.view(), ritz.view(), e.view(), j, j, 1, 1, 0);
    const double theta = e(1);
    const double residual = b * std::fabs(ritz(j, 1));
    lowest = 1.0 + theta;
    // An eigenvalue lies within the residual of θ: past the catastrophe for certain, or found.
    if (1.0 + theta + residual < 0.0) break;
    if (residual <= kCurvatureTolerance * (1.0 + std::fabs(theta)) || j == most) break;
    offdiagonal.push_back(b);
    for (std::size_t k = 0; k < n; ++k) q[k] = w[k] / b;
  }
  return lowest;
}

// The stop of a crystal past the polarisation catastrophe, before any induction energy of it is
// reported.
[[noreturn]] void beyond_catastrophe(double lowest) {
  fortio::write(6, R"(/," ERROR - polarisation catastrophe: the energy has no minimum in the induced dipoles. The",/,)"
                   R"("         curvature of the induction energy in the dipoles (the inverse polarisabilities less",/,)"
                   R"("         the interaction of the dipoles, in units of the inverse polarisabilities) has the",/,)"
                   R"("         eigenvalue",1P,E12.4,": along that pattern of dipoles the field they make feeds them",/,)"
                   R"("         without bound, and a self-consistent set of dipoles is a saddle, not the crystal's.",/,)"
                   R"("         The polarisabilities are too large for the distances between the polarisable sites:",/,)"
                   R"("         damp the fields at short range (DIND) or give smaller polarisabilities. The run stops.",/)",
                lowest);
  fortio::stop(fortio::kFatal);
}

}  // namespace

Response line_polarisability(const Polarisabilities& polarisabilities, int s) {
  Response p{};
  const double across = 0.5 * (polarisabilities.pols(2, 2, s) + polarisabilities.pols(3, 3, s));
  p[0][0] = polarisabilities.pols(1, 1, s);
  p[1][1] = across;
  p[2][2] = across;
  return p;
}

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
             double dipole_tolerance, bool check_curvature) {
  const RunModel& model = model_of(request);
  auto& qind = induced_moments.qind;
  AtomDipoles& dipoles = induced_moments.dipoles;
  const int nspe = model.basis_species_count;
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
  ev.moments.atom_dipoles = nullptr;
  auto evaluate = [&] { evaluate_structure(settings, crystal, list2, list3, list4, ev, out); };

  // The polarised atoms, each with its own dipole and its response, fixed for the call: every
  // atom is polarised by the field at its own site, whatever species it shares with others.
  struct Site {
    int atom = 0, species = 0;
    Response p{};
  };
  std::vector<Site> sites;
  std::vector<bool> polarised_atom(static_cast<std::size_t>(model.basis_atoms) + 1, false);
  for (int s = 1; s <= nspe; ++s) {
    if (!polarised(model, s)) continue;
    for (int k = model.species_atoms(1, s); k <= model.species_atoms(2, s); ++k) {
      sites.push_back({k, s, site_response(model, s, k)});
      polarised_atom[static_cast<std::size_t>(k)] = true;
    }
  }
  // The dipoles of the previous call start this one; an atom that is not polarised, or a call
  // without a start, has none.
  const bool guess = ltrue(induced_moments.lindguess);
  for (int a = 1; a <= model.basis_atoms; ++a) {
    if (guess && polarised_atom[static_cast<std::size_t>(a)]) continue;
    for (int c = 1; c <= 3; ++c) dipoles(c, a) = 0.0;
  }

  // 2, 3. The field of the permanent moments.
  evaluate();
  local_fields(model, crystal, out.daux, f0);

  // The curvature in the dipoles, from evaluations with trial dipoles in place; the iteration
  // then starts again from the evaluation it needs.
  if (check_curvature && !sites.empty()) {
    auto trial = std::make_unique<AtomDipoles>();
    ev.moments.atom_dipoles = trial.get();
    const double lowest = dipole_curvature(
        sites, f0, kTrialDipole / print_scale, [&](const std::vector<std::array<double, 3>>& mu, std::vector<double>& field) {
          trial->fill(0.0);
          for (std::size_t i = 0; i < sites.size(); ++i) {
            for (int c = 0; c < 3; ++c) (*trial)(c + 1, sites[i].atom) = mu[i][static_cast<std::size_t>(c)];
          }
          evaluate();
          field.assign(n, 0.0);
          local_fields(model, crystal, out.daux, field);
        });
    if (lowest <= 0.0) beyond_catastrophe(lowest);
    ev.moments.atom_dipoles = nullptr;
    if (!guess) evaluate();
  }

  // 4, 5. From here on the evaluations add the induced dipoles to the permanent sets, those of
  // the previous call as the start.
  ev.moments.atom_dipoles = &dipoles;
  if (guess) evaluate();

  // 6, 7. Cycles.
  double e_prev = out.etot;
  int w = 1;
  double s_ind = 0.0;
  // Each atom's field of the cycle before, for the size of the change of the dipoles; the
  // dipoles the cycle forms.
  std::vector<std::array<double, 3>> field_before(sites.size(), std::array<double, 3>{0.0, 0.0, 0.0});
  std::vector<std::array<double, 3>> next(sites.size());
  Divergence watch;
  const double tolerance = dipole_tolerance > 0.0 ? dipole_tolerance : kDipoleTolerance;
  const double smallest = kSmallestDipole / print_scale;  // lattice units
  double change_before = 0.0;
  while (true) {
    local_fields(model, crystal, out.daux, f);
    s_ind = 0.0;
    bool finite = true;
    double change = 0.0, size = 0.0;   // ‖δμ‖²_α⁻¹ and its scale
    double largest = 0.0, moved = 0.0;  // the largest dipole and the largest change of one
    for (std::size_t i = 0; i < sites.size(); ++i) {
      const Site& site = sites[i];
      // μ = −P u: the field is minus the potential gradient u.
      const std::array<double, 3> u = multipole_order(f, site.atom);
      std::array<double, 3> mu{}, step{}, du{};
      for (std::size_t r = 0; r < 3; ++r) {
        for (std::size_t c = 0; c < 3; ++c) mu[r] -= site.p[r][c] * u[c];
        finite = finite && std::isfinite(mu[r]);
        step[r] = mu[r] - dipoles(static_cast<int>(r) + 1, site.atom);
        du[r] = u[r] - field_before[i][r];
      }
      for (std::size_t r = 0; r < 3; ++r) {
        for (std::size_t c = 0; c < 3; ++c) {
          change += du[r] * site.p[r][c] * du[c];
          size += u[r] * site.p[r][c] * u[c];
        }
      }
      field_before[i] = u;
      largest = std::max(largest, length(mu));
      moved = std::max(moved, length(step));
      next[i] = mu;
      // The energy: the permanent field at the atom against its dipole.
      const std::array<double, 3> u0 = multipole_order(f0, site.atom);
      s_ind += u0[0] * mu[0] + u0[1] * mu[1] + u0[2] * mu[2];
    }
    // The moment tables give each species the dipole of its first polarised atom.
    for (std::size_t i = sites.size(); i-- > 0;) {
      for (int c = 0; c < 3; ++c) qind(c + 2, sites[i].species) = next[i][static_cast<std::size_t>(c)];
    }
    // A polarisation catastrophe: dipoles or an energy no longer finite, changes of the dipoles
    // that grow, or, from a start without dipoles, an energy above zero. From zero the energy of
    // cycle w is −Σ c² (1 − (−m)^w)/(1 + m) over the eigenvalues m of the response, negative in
    // every cycle while all |m| < 1; dipoles of another structure at the start may well give a
    // positive first energy, and there only the energy where the iteration stops tells.
    if (!finite || !std::isfinite(s_ind) || (!guess && s_ind > kTight) || watch.grows(w, change, size)) {
      diverged(w);
    }
    if (print && w == 1) {
      fortio::write(6, "'First order induced moments (atomic units)'");
      fortio::write(6, "A", kMomentHeading);
      for (int s = 1; s <= nspe; ++s) {
        if (polarised(model, s) && model.species_atoms(2, s) >= model.species_atoms(1, s)) moment_row(model, induced_moments, s, print_scale);
      }
      fortio::write(6, "A29,F12.8,A9", "First-order induction energy ", fortio::wide(s_ind * ce), " kJ/mol.");
    }
    // Converged when the dipoles themselves have settled (no atom's dipole moved by more than
    // the tolerance's fraction of the largest, or the change has sunk to the rounding of the
    // fields, where it no longer shrinks) and the energy with them: the energy alone may stand
    // still between two cycles while the dipoles are far from converged, its change a sum over
    // response modes of both signs. The first cycle's change is the dipoles' whole size.
    const bool settled = moved <= tolerance * std::max(largest, smallest);
    const bool at_rounding = w >= 3 && change <= kRoundingChange * size && change >= change_before;
    change_before = change;
    const bool energy_settled = std::fabs(e_prev - s_ind) <= kTight;
    for (std::size_t i = 0; i < sites.size(); ++i) {
      for (int c = 0; c < 3; ++c) dipoles(c + 1, sites[i].atom) = next[i][static_cast<std::size_t>(c)];
    }
    if (w >= 2 && energy_settled && (settled || at_rounding)) {
      // Self-consistent dipoles give the energy −½ μ·F0 of a positive-definite response, never
      // above zero unless the dipoles feed each other without bound. (Before that, the dipoles
      // of another structure that start the iteration may well give a positive first energy.)
      if (s_ind > kTight) diverged(w);
      break;
    }
    e_prev = s_ind;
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
    for (int s = 1; s <= nspe; ++s) moment_row(model, induced_moments, s, print_scale);
    fortio::write(6, "A30,F12.8,A13,I3,A12", "Induction energy converged to ", fortio::wide(s_ind * ce), " kJ/mol with ",
                  w, " iterations.");
  }
  out.etot = s_ind;
  induced_moments.eeind = s_ind;
  induced_moments.lindguess = shared::kTrue;
}

}  // namespace kalmort
