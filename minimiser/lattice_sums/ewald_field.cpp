// minimiser/lattice_sums/ewald_field.cpp — the field of the charges and dipoles of the whole
// crystal at every site, from the two halves of the Ewald sum of the energy.
//
// With the pair energy of the real-space half (screened_kernel.hpp), sites i (A) and j (B) at
// d = r(i) − r(j), a = μA·d, b = μB·d, c = μA·μB,
//   E = qA qB B0 + B1 (qB a − qA b) − B1 c − B2 a b,
// the gradients by the two dipoles are
//   ∂E/∂μA = (qB B1 − B2 b) d − B1 μB,   ∂E/∂μB = −(qA B1 + B2 a) d − B1 μA.
// The real-space loop meets every pair of distinct sites once (both ends take their share), a
// site's own images at +T and at −T and its self term each once (half of each pair energy is the
// site's), and the bonded pairs of a molecule once as the erf complement that is taken away, so
// the batches here add the gradients with exactly the weights and signs of the energy. The
// reciprocal half E = ½ Σ_G F |S|², S = Σ_j (q_j + i G·μ_j) e^{iG·r_j} over one member of each pair
// ±G, gives ∂E/∂μ_i = F G (D cos G·r_i − C sin G·r_i) per vector, C + iD = S.
#include "lattice_sums/ewald_field.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "crystal/basis_blocks.hpp"
#include "crystal/multipole_blocks.hpp"
#include "evaluation/energy_terms.hpp"
#include "lattice_sums/evaluation_workspace.hpp"
#include "lattice_sums/pair_search.hpp"
#include "lattice_sums/phases.hpp"
#include "lattice_sums/real_space_sum.hpp"
#include "lattice_sums/reciprocal_sum.hpp"
#include "lattice_sums/site_dipoles.hpp"
#include "evaluation/sum_constants.hpp"
#include "logical.hpp"
#include "math_constants.hpp"
#include "potentials/pair_batch_workspace.hpp"
#include "potentials/potential_blocks.hpp"
#include "potentials/taper.hpp"
#include "run_settings/cutoffs.hpp"
#include "run_settings/stage_settings.hpp"

namespace kalmort {
namespace {

using shared::ltrue;

// B0, B1, B2 of a pair: (r⁻¹ d/dr)ⁿ of erfc(ηr)/r (screened) or erf(ηr)/r (complement).
struct Radial {
  double b0 = 0.0, b1 = 0.0, b2 = 0.0;
};

// F_n(t) = ∫₀¹ u²ⁿ e^{−t u²} du for n = 0, 1, 2 by its power series, for t below 1 (where the
// closed forms of the complement lose digits to cancellation, and at r = 0).
void boys_series(double t, double f[3]) {
  for (int n = 0; n < 3; ++n) {
    double term = 1.0;  // (−t)^k / k!
    double sum = 0.0;
    for (int k = 0; k < 40; ++k) {
      const double add = term / (2 * n + 2 * k + 1);
      sum += add;
      if (std::fabs(add) < 1e-18 * std::fabs(sum)) break;
      term *= -t / (k + 1);
    }
    f[n] = sum;
  }
}

Radial radial(const RunSettings& settings, double r, bool screened) {
  const double eta = settings.ewald_constants.eta;
  const double c0 = 2.0 * eta / std::sqrt(shared::kPi);  // 2η/√π
  const double x = eta * r;
  const double t = x * x;
  Radial b;
  if (!screened && t < 1.0) {
    // Complement B_n = c0 (−2η²)ⁿ F_n(η²r²): finite at r = 0 (the self term).
    double f[3];
    boys_series(t, f);
    const double m = -2.0 * eta * eta;
    b.b0 = c0 * f[0];
    b.b1 = c0 * m * f[1];
    b.b2 = c0 * m * m * f[2];
    return b;
  }
  const double g = c0 * std::exp(-t);
  const double ir = 1.0 / r;
  const double ir2 = ir * ir;
  if (screened) {
    const double e = std::erfc(x);
    b.b0 = e * ir;
    b.b1 = -(e * ir + g) * ir2;
    b.b2 = (3.0 * e * ir + g * (3.0 + 2.0 * t)) * ir2 * ir2;
  } else {
    const double e = std::erf(x);
    b.b0 = e * ir;
    b.b1 = (g - e * ir) * ir2;
    b.b2 = (3.0 * e * ir - g * (3.0 + 2.0 * t)) * ir2 * ir2;
  }
  return b;
}

// The screened functions of S·f under the SPLI taper of the real-space sum, as the energy's
// kernel forms them: B̃_n = Σ_k C(n,k) Dᵏ S · B_{n−k}, D = r⁻¹ d/dr.
void taper(const RunSettings& settings, double r, Radial& b) {
  double rv = r, s = 1.0, s1 = 0.0, s2 = 0.0;
  spline_cutoff(FView<double, 1>(&rv, {1}), settings.cutoffs.ewald_taper_start, settings.cutoffs.ewald_taper_end, FView<double, 1>(&s, {1}),
                FView<double, 1>(&s1, {1}), FView<double, 1>(&s2, {1}), 3, 1, 1);
  const double ir = 1.0 / r;
  const double d1 = s1 * ir;
  const double d2 = (s2 - s1 * ir) * ir * ir;
  const Radial a = b;
  b.b0 = s * a.b0;
  b.b1 = s * a.b1 + d1 * a.b0;
  b.b2 = s * a.b2 + 2.0 * d1 * a.b1 + d2 * a.b0;
}

// One batch of the real-space loop (a pair-batch procedure): the dipole gradients of its pairs
// within the real-space cut-off (all of a bonded batch) into the field vector (the targets'
// DAUX), by site slot.
void field_batch(PairBatchWorkspace& batch, const PairBatchTargets& targets, PairBatchSpecies& /*species*/,
                 const PairBatchRows& rows, const EnergyRequest& request) {
  const Crystal& crystal = crystal_of(request);
  const RunModel& model = model_of(request);
  const PairBatchDistances& cdist = batch.cdist;
  const FView<double, 1> field = targets.daux;
  const int count = rows.count;
  const bool all = ltrue(rows.take_all);
  // The self term and the bonded pairs are the erf parts the reciprocal sum holds and the
  // energy takes away; a site with its own image or itself owns half of the pair energy.
  const bool screened = rows.pass != 1 && !all;
  const double weight = (screened ? 1.0 : -1.0) * (ltrue(rows.distinct) ? 1.0 : 0.5);
  const RunSettings& settings = settings_of(request);
  const bool tapered = screened && ltrue(settings.cutoffs.taper);
  const double rc2 = settings.cutoffs.ewald_cutoff * settings.cutoffs.ewald_cutoff;
  const int set_a = batch.kernel_species.species_a, set_b = batch.kernel_species.species_b;
  const SiteMap& sitmap = record_of(request).site_map;
  const SpeciesComponents& sets = request.moments.components(model.species_multipoles);
  const double qa = set_a >= 1 ? sets(1, set_a) : 0.0;
  const double qb = set_b >= 1 ? sets(1, set_b) : 0.0;
  // The dipoles of the two sets along their local axes; each pair adds those induced on its atoms.
  double set_loc_a[3], set_loc_b[3];
  request.moments.set_local_dipole(model.species_multipoles, set_a, set_loc_a);
  request.moments.set_local_dipole(model.species_multipoles, set_b, set_loc_b);
  for (int k = 1; k <= count; ++k) {
    const double r2 = cdist.column(k, 4);
    if (screened && !(r2 < rc2)) continue;
    const int i = cdist.site(k, 1), j = cdist.site(k, 2);
    const int si = sitmap.slot(i), sj = sitmap.slot(j);
    if (si <= 0 && sj <= 0) continue;
    const double d[3] = {cdist.column(k, 1), cdist.column(k, 2), cdist.column(k, 3)};
    double ma[3], mb[3];
    double loc_a[3] = {set_loc_a[0], set_loc_a[1], set_loc_a[2]}, loc_b[3] = {set_loc_b[0], set_loc_b[1], set_loc_b[2]};
    request.moments.add_induced_local(i, loc_a);
    request.moments.add_induced_local(j, loc_b);
    site_lab_dipole(model, crystal, i, loc_a, ma);
    site_lab_dipole(model, crystal, j, loc_b, mb);
    const double r = std::sqrt(r2);
    Radial b = radial(settings, r, screened);
    if (tapered) taper(settings, r, b);
    const double a = ma[0] * d[0] + ma[1] * d[1] + ma[2] * d[2];
    const double bd = mb[0] * d[0] + mb[1] * d[1] + mb[2] * d[2];
    const double ga = qb * b.b1 - b.b2 * bd;
    const double gb = -qa * b.b1 - b.b2 * a;
    const double gc = -b.b1;
    for (int c = 0; c < 3; ++c) {
      if (si > 0) field(3 * (si - 1) + c + 1) += weight * (ga * d[c] + gc * mb[c]);
      if (sj > 0) field(3 * (sj - 1) + c + 1) += weight * (gb * d[c] + gc * ma[c]);
    }
  }
}

// The reciprocal accumulator of the field: per vector the structure factor of the charges and
// dipoles of every site (by packed row), then each site's share into the field vector (handed
// over in the place of the site derivatives DREC).
void field_recip(const ReciprocalVectors& vectors, const ReciprocalOutputs& out, const EnergyRequest& request,
                 ReciprocalWorkspace& workspace) {
  const FView<double, 1> field = out.drec;
  const FView<double, 2> gcmp = vectors.gcmp;
  const FView<double, 2> fg = vectors.fg;
  const FView<double, 2> phg = vectors.phg;
  const int ng = vectors.ng;
  const Crystal& crystal = crystal_of(request);
  const RunModel& model = model_of(request);
  const PhaseRows& phasrw = workspace.phasrw;
  const int nbas = model.basis_atoms;
  std::vector<double> q(static_cast<std::size_t>(nbas)), mu(3 * static_cast<std::size_t>(nbas));
  std::vector<int> slot(static_cast<std::size_t>(nbas));
  const SiteMap& sitmap = record_of(request).site_map;
  const SpeciesComponents& sets = request.moments.components(model.species_multipoles);
  for (int r = 1; r <= nbas; ++r) {
    const std::size_t i = static_cast<std::size_t>(r - 1);
    const int a = phasrw.atom(r);
    const int set = std::abs(model.atom_species.species(a));
    q[i] = set >= 1 ? sets(1, set) : 0.0;
    double loc[3];  // the set's dipole and the one induced on the atom
    request.moments.set_local_dipole(model.species_multipoles, set, loc);
    request.moments.add_induced_local(a, loc);
    site_lab_dipole(model, crystal, a, loc, &mu[3 * i]);
    slot[i] = sitmap.slot(a);
  }
  for (int g = 1; g <= ng; ++g) {
    const double gv[3] = {gcmp(g, 1), gcmp(g, 2), gcmp(g, 3)};
    const double f = fg(g, 1);
    double cs = 0.0, sn = 0.0;  // S = cs + i sn
    for (int r = 1; r <= nbas; ++r) {
      const std::size_t i = static_cast<std::size_t>(r - 1);
      const double p = gv[0] * mu[3 * i] + gv[1] * mu[3 * i + 1] + gv[2] * mu[3 * i + 2];
      const double c = phg(r, 2 * g - 1), s = phg(r, 2 * g);
      cs += q[i] * c - p * s;
      sn += q[i] * s + p * c;
    }
    for (int r = 1; r <= nbas; ++r) {
      const std::size_t i = static_cast<std::size_t>(r - 1);
      const int t = slot[i];
      if (t <= 0) continue;
      const double w = f * (sn * phg(r, 2 * g - 1) - cs * phg(r, 2 * g));
      for (int c = 0; c < 3; ++c) field(3 * (t - 1) + c + 1) += w * gv[c];
    }
  }
}

void no_procedure() {}

}  // namespace

void ewald_field(FView<int, 2> list2, FView<double, 1> fsite, int lsite, int nvar, const EnergyRequest& request,
                 ReciprocalWorkspace& workspace) {
  FArray<double, 1> unused(1);
  FArray<double, 2> unused2(1, 1);

  // Reciprocal half: the sum's own vectors, weights and phases, handed to the field accumulator.
  EnergyRequest energy_only = request;
  energy_only.order = 0;
  energy_only.mode = 1;
  energy_only.recip_accumulator = field_recip;
  double erecip = 0.0;
  recip(fsite, unused.view(), unused2.view(), unused2.view(), erecip, energy_only, workspace);

  // Real-space half: the pairs of the energy's own loop, the candidate list counters of the
  // evaluation kept as the main pass left them.
  RealSpaceWorkspace& real_space = workspace_of(request).real_space;
  const PairSearchCounts counts = real_space.counts;
  direct(list2, unused.view(), fsite, unused.view(), unused.view(), unused.view(), unused2.view(), unused2.view(),
         lsite, nvar, 0, request, shared::kTrue, shared::kFalse, field_batch, no_procedure);
  real_space.counts = counts;
}

}  // namespace kalmort
