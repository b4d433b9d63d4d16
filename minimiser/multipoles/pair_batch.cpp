// minimiser/multipoles/pair_batch.cpp — one batch of site pairs through the multipole kernels:
// distances, the kernels a species pair needs, the close-contact energies, the self-image weight,
// the chain rules and the anisotropic repulsion.
#include "multipoles/pair_batch.hpp"

#include <array>
#include <cmath>
#include <ctime>
#include <cstdlib>

#include "crystal/multipole_blocks.hpp"
#include "crystal/polarisability_blocks.hpp"
#include "crystal/species_blocks.hpp"
#include "crystal/molecule_axes.hpp"
#include "crystal/molecule_blocks.hpp"
#include "crystal/run_model.hpp"
#include "fortio/format.hpp"
#include "fortio/stop.hpp"
#include "evaluation/contacts.hpp"
#include "evaluation/energy_terms.hpp"
#include "logical.hpp"
#include "multipoles/multipole_kernels.hpp"
#include "potentials/pair_forms.hpp"
#include "potentials/potential_blocks.hpp"
#include "potentials/taper.hpp"
#include "run_settings/cutoffs.hpp"
#include "run_settings/stage_settings.hpp"
#include "run_settings/print_control.hpp"

namespace kalmort {
namespace {

using shared::ltrue;

constexpr double kCoincident = 1.0e-6;     // lattice units
constexpr double kContactMatch = 1.0e-6;   // a contact is this pair when the distances agree
constexpr int kAnisotropicType = pairform::kAnis;

// Contact-list columns the batch books its pair energies into.
constexpr int kContactChargeDipole = 4, kContactMultipole = 5, kContactAnisotropic = 6;

// Views of the batch arrays with the shapes the kernels and chain rules take.
struct BatchViews {
  FView<double, 1> rr, v0, rhosum, v0i, v0a, contrb;
  FView<double, 2> er, raaa, rbbb, x1r, x2r, grad, sec;
  FView<double, 3> xxx, field, unused_field;
  FView<double, 4> vedm, xxxcro, vanedm, vxxcro;
  FView<int, 2> inc;
};

BatchViews views_of(PairBatch& b, PairResults& r, std::array<double, kClasses>& contrb) {
  constexpr long L = kPairBatch;
  BatchViews v;
  v.rr = FView<double, 1>(b.rr.data(), {L});
  v.er = FView<double, 2>(b.er.data(), {3, L});
  v.vedm = FView<double, 4>(b.vedm.data(), {3, 3, 2, L});
  v.inc = FView<int, 2>(b.inc.data(), {2, L});
  v.xxx = FView<double, 3>(b.xxx.data(), {3, 3, L});
  v.xxxcro = FView<double, 4>(b.xxxcro.data(), {3, 3, 3, L});
  v.raaa = FView<double, 2>(b.raaa.data(), {3, L});
  v.rbbb = FView<double, 2>(b.rbbb.data(), {3, L});
  v.vanedm = FView<double, 4>(b.vanedm.data(), {3, 3, 2, L});
  v.v0 = FView<double, 1>(r.v0.data(), {L});
  v.grad = FView<double, 2>(r.grad.data(), {kPairVariables, L});
  v.sec = FView<double, 2>(r.sec.data(), {kSecPacked, L});
  v.field = FView<double, 3>(r.field.data(), {7, kFieldLd, 2});
  v.unused_field = FView<double, 3>(r.unused_field.data(), {7, kFieldLd, 2});
  v.x1r = FView<double, 2>(r.x1r.data(), {3, L});
  v.x2r = FView<double, 2>(r.x2r.data(), {3, L});
  v.vxxcro = FView<double, 4>(r.vxxcro.data(), {3, 3, 3, L});
  v.rhosum = FView<double, 1>(r.rhosum.data(), {L});
  v.v0i = FView<double, 1>(r.v0i.data(), {L});
  v.v0a = FView<double, 1>(r.v0a.data(), {L});
  v.contrb = FView<double, 1>(contrb.data(), {kClasses});
  return v;
}

// Pair energies, derivatives and field terms of the N pairs set to zero before a kernel adds.
void clear_results(PairResults& r, int n, bool energies) {
  for (int l = 1; l <= n; ++l) {
    if (energies) r.v0(l) = 0.0;
    for (int u = 1; u <= kPairVariables; ++u) r.grad(u, l) = 0.0;
    for (int p = 1; p <= kSecPacked; ++p) r.sec(p, l) = 0.0;
    for (int b = 1; b <= 2; ++b) {
      for (int j = 1; j <= 7; ++j) {
        r.field(j, l, b) = 0.0;
        r.unused_field(j, l, b) = 0.0;
      }
    }
  }
}

[[noreturn]] void sites_coincide(const RunModel& model, int a, int b) {
  // The message is written by one thread at a time when the batches run on several.
#pragma omp critical(kalmort_pair_sum_stop)
  if (output_on()) {
    auto name = [&model](int atom) {
      const int s = std::abs(model.atom_species.species(atom));
      return s >= 1 ? model.species_names.name[static_cast<std::size_t>(s - 1)] : std::string();
    };
    fortio::write(6, R"(/,' ERROR - Sites in molecules coincide.',/,'Problem is with sites: ',I4,2X,I4,2X,A10,2X,A10)", a, b,
                  name(a), name(b));
    fortio::write(6, "1X,A", "Task abandoned in subroutine PAIR.");
  }
  fortio::stop(fortio::kFatal);
}

// Every contact of the list that is pair l (the same two atoms, either order, at the same
// distance) receives the pair's energy in COLUMN; a pair may be several contacts.
void book_contacts(ContactList& list, const PairBatch& b, const PairResults& r, int n, int column) {
  for (int l = 1; l <= n; ++l) {
    const int i = b.inc(1, l), j = b.inc(2, l);
    for (int c = 1; c <= list.count; ++c) {
      const int a = list.link(c, 3), d = list.link(c, 4);
      if (!((a == i && d == j) || (a == j && d == i))) continue;
      if (std::fabs(list.value(c, 1) - b.rr(l)) >= kContactMatch) continue;
      list.value(c, column) += r.v0(l);
    }
  }
}

// The batches time themselves with the CPU clock of their own thread, which every thread may
// read at once (the process CPU clock counts all threads, and its reader keeps state of its
// own): summed over the threads, the pair sum's sections are CPU time the run spent in them.
double seconds_now() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Seconds since STAMP, which is moved on to now.
double lap(double& stamp) {
  const double now = seconds_now();
  const double d = now - stamp;
  stamp = now;
  return d;
}

// The chain rules of a batch: first derivatives and fields (order 1 or more), then second
// derivatives (order 2 or more), FRAMES being the molecular axes or the anisotropy frames (the
// chain rules form the cross products they need from them). The multipole batches (MULTIPOLES true) use the
// projections of a site whose level is at least 1 and the cosines when both are, and have
// SEC(1,1) first turned from R⁻² d²E/dR² into (1/R) d/dR of (1/R) dE/dR, the form the chain
// rule takes. The anisotropic repulsion, whose kernel delivers that form already, depends on the
// z projections of both sites whatever their multipole levels, and on no cosine.
void chain_rules(int n, const SpeciesPairBatch& s, PairSumPart& part, BatchViews& v, const PairSumTargets& t,
                 FView<double, 4> frames, bool multipoles) {
  const PairBatch& b = part.batch;
  PairResults& r = part.results;
  const int la = multipoles ? s.la : 1, lb = multipoles ? s.lb : 1;
  const int cross_terms = shared::lword(multipoles && s.cross_terms);
  const ChainRuleBatch batch{v.rr, v.er, v.raaa, v.rbbb, frames, v.inc, n, la, lb, cross_terms, t.model};
  double stamp = seconds_now();
  if (t.order >= 1) {
    essg(batch, v.grad, v.field, SiteGradients{t.gcen, t.gori, t.fsite, t.gvec}, s.pass, t.mode, *t.record);
    part.time_first += lap(stamp);
  }
  if (t.order >= 2) {
    if (multipoles) {
      taper_second_derivatives(*t.model, *t.settings, v.rr, v.v0, v.grad, v.sec, n);
      for (int l = 1; l <= n; ++l) r.sec(1, l) -= r.grad(1, l) / (b.rr(l) * b.rr(l));
    }
    stamp = seconds_now();
    essw(batch, v.grad, v.sec, t.amat, t.wmat, s.kind, shared::lword(s.free_a), shared::lword(s.free_b), t.mode,
         *t.record);
    part.time_second += lap(stamp);
  }
}

// The anisotropic repulsion of the species pair: every type-19 potential of its chain through
// the anisotropic kernel, with the anisotropy frames in place of the molecular axes.
void anisotropic_repulsion(int n, const SpeciesPairBatch& s, PairSumPart& part, BatchViews& v,
                           const PairSumTargets& t, bool contacts) {
  const PairBatch& b = part.batch;
  PairResults& r = part.results;
  const int p = t.model->species_pair_potentials.ident(s.set_a, s.set_b);
  const int flag = p / 1000;
  for (int k = p % 1000; k >= 1; k = t.model->pair_potentials.next(k)) {
    if (t.model->pair_potentials.itype(1, k) == kAnisotropicType) {
      // Timed from here: the chain holds the pair's other potentials too, and they take no time
      // of this sum.
      double stamp = seconds_now();
      clear_results(r, n, false);
      // Cross products of the two sites' anisotropy axes, as stored (not negated).
      const FArray<double, 3>& aniso = t.crystal->aniso_axes;
      for (int l = 1; l <= n; ++l) {
        const int ia = b.inc(1, l), ib = b.inc(2, l);
        for (int j = 1; j <= 3; ++j) {
          for (int i = 1; i <= 3; ++i) {
            const double a1 = aniso(1, i, ia), a2 = aniso(2, i, ia), a3 = aniso(3, i, ia);
            const double b1 = aniso(1, j, ib), b2 = aniso(2, j, ib), b3 = aniso(3, j, ib);
            v.vxxcro(1, i, j, l) = a2 * b3 - a3 * b2;
            v.vxxcro(2, i, j, l) = a3 * b1 - a1 * b3;
            v.vxxcro(3, i, j, l) = a1 * b2 - a2 * b1;
          }
        }
      }
      anisr(*t.model, v.v0, v.rr, v.x1r, v.x2r, v.grad, v.sec, n, v.er, v.vanedm, t.order, v.rhosum, v.v0i, v.v0a, k, flag);
      for (int l = 1; l <= n; ++l) {
        t.site_energy(b.inc(1, l)) += r.v0(l);
        if (s.kind != 2) t.site_energy(b.inc(2, l)) += r.v0(l);
      }
      if (contacts) book_contacts(*t.contacts, b, r, n, kContactAnisotropic);
      part.time_energy += lap(stamp);
      // The anisotropic kernel delivers SEC(1,1) in the chain rule's form already.
      chain_rules(n, s, part, v, t, v.vanedm, false);
    }
  }
}

// The 25 components of multipole set SET of SETS into TO.
void copy_set(const SpeciesComponents& sets, int set, std::array<double, 25>& to) {
  for (int c = 1; c <= 25; ++c) to[static_cast<std::size_t>(c - 1)] = sets(c, set);
}

}  // namespace

void taper_second_derivatives(const RunModel& model, const RunSettings& settings, FView<double, 1> rr,
                              FView<double, 1> v0, FView<double, 2> grad, FView<double, 2> sec, int n) {
  if (!ltrue(settings.cutoffs.taper) || n < 1) return;
  const double r1 = model.molecule_pairs.taper_start;
  int inside = 0;
  for (int l = 1; l <= n; ++l) inside += rr(l) > r1 ? 1 : 0;
  if (inside == 0) return;  // the whole batch below the window: nothing to change
  // The taper of the batch's distances, in arrays of the batch's own size (on the stack of the
  // thread evaluating the batch).
  FTable<double, kPairBatch> s, s1, s2;
  FView<double, 1> sv(s.data(), {kPairBatch}), s1v(s1.data(), {kPairBatch}), s2v(s2.data(), {kPairBatch});
  spline_cutoff(rr, r1, model.molecule_pairs.taper_end, sv, s1v, s2v, 3, n, kPairBatch);
  for (int l = 1; l <= n; ++l) {
    if (!(rr(l) > r1)) continue;
    const double r = rr(l), t = s(l), t1 = s1(l), t2 = s2(l);
    if (!(t > 0.0)) {
      for (int p = 1; p <= kSecPacked; ++p) sec(p, l) = 0.0;
      continue;
    }
    // The kernels' V0 and GRAD carry the taper: U and its first derivatives from them.
    const double u = v0(l) / t;
    const double ur = (grad(1, l) - t1 * u / r) / t;
    for (int p = 1; p <= kSecPacked; ++p) sec(p, l) *= t;
    sec(1, l) += t2 * u / (r * r) + 2.0 * t1 * ur / r;
    for (int w = 2; w <= kPairVariables; ++w) sec(sec_index(1, w), l) += t1 * (grad(w, l) / t) / r;
  }
}

std::array<bool, 7> kernel_switches(int la, int lb) {
  return {la >= 1 || lb >= 1,
          la >= 2 || lb >= 2,
          la >= 3 || lb >= 3,
          la >= 4 || lb >= 4,
          (la >= 1 && lb >= 2) || (la >= 2 && lb >= 1),
          (la >= 1 && lb >= 3) || (la >= 3 && lb >= 1),
          la >= 2 && lb >= 2};
}

void pairvec(int& n, const SpeciesPairBatch& s, PairSumPart& part, const PairSumTargets& t) {
  PairBatch& b = part.batch;
  PairResults& r = part.results;
  std::array<double, kClasses>& contrb = part.contrb;
  BatchViews v = views_of(b, r, contrb);

  // 1. The class energies before the batch; cleared pair results.
  r.contrc = contrb;
  clear_results(r, n, true);

  // 2. Distances and unit vectors.
  for (int l = 1; l <= n; ++l) b.rr(l) = std::sqrt(b.rr(l));
  for (int l = 1; l <= n; ++l) {
    if (b.rr(l) < kCoincident) sites_coincide(*t.model, b.inc(1, l), b.inc(2, l));
  }
  for (int l = 1; l <= n; ++l) {
    const double inv = 1.0 / b.rr(l);
    for (int c = 1; c <= 3; ++c) b.er(c, l) *= inv;
  }

  // 3.
  double stamp = seconds_now();
  double eb = 0.0;
  // The two multipole sets of the evaluation, copied for the kernels, which take them as views:
  // under induction the permanent sets of the species with the dipoles induced on the batch's
  // two atoms added, and the permanent sets apart.
  std::array<double, 25> set_a, set_b;
  copy_set(t.moments.components(t.model->species_multipoles), s.set_a, set_a);
  copy_set(t.moments.components(t.model->species_multipoles), s.set_b, set_b);
  const bool induced = t.moments.induced();
  std::array<double, 25> permanent_a = set_a, permanent_b = set_b;
  if (induced) {
    t.moments.add_induced(s.atom_a, &set_a[1]);
    t.moments.add_induced(s.atom_b, &set_b[1]);
  }
  FView<double, 1> qa(set_a.data(), {25});
  FView<double, 1> qb(set_b.data(), {25});
  const int lina = s.linvec[0], linb = s.linvec[1];
  const bool contacts = t.contacts != nullptr;
  // The batch, the species pair's sets and the arrays the kernels add to, as they take them;
  // the hexadecapoles' field terms and those of the induced dipoles' energy with the higher
  // moments go to a scratch field block (step 6).
  const Polarisabilities& polarisabilities = t.model->polarisabilities;
  const KernelPairs pairs{v.rr, v.er, v.xxx, v.vedm, v.inc, n, &polarisabilities, &t.settings->cutoffs,
                          t.crystal->lattice.unit, &t.model->molecule_pairs, &t.model->atom_records};
  const KernelSites sites{qa, qb, s.la, s.lb, lina, linb};
  const KernelOutputs out{v.x1r, v.x2r, v.contrb, v.v0, v.field, v.grad, v.sec};
  KernelOutputs out_unused_field = out;
  out_unused_field.field = v.unused_field;

  // 4. Charges and dipoles: the energy of a cluster; in a crystal the Ewald sums hold them and
  // they serve only the contact list. A linear molecule's own dipole lies along its axis, and
  // the dipole–dipole energy leaves out its components across the axis; the dipoles induced on
  // its atoms have them, their fields (the charge–dipole terms) carry them, and the energy that
  // is stationary in the dipoles needs them too.
  if (t.cluster || contacts) {
    const int dipoles_a = induced ? shared::kFalse : lina;
    const int dipoles_b = induced ? shared::kFalse : linb;
    const double e =
        chdi(pairs, KernelSites{qa, qb, s.la, s.lb, dipoles_a, dipoles_b}, out, t.order);
    if (t.cluster) {
      eb = e;
    } else {
      for (int c = 1; c <= 4; ++c) contrb[static_cast<std::size_t>(c - 1)] = 0.0;
      book_contacts(*t.contacts, b, r, n, kContactChargeDipole);
      clear_results(r, n, true);
    }
  }

  // The permanent sets apart, under induction: the damping energy and the induced dipoles'
  // energies with the higher moments need them.
  FView<double, 1> pa = qa, pb = qb;
  if (induced) {
    pa = FView<double, 1>(permanent_a.data(), {25});
    pb = FView<double, 1>(permanent_b.data(), {25});
  }
  const KernelSites permanent{pa, pb, s.la, s.lb, lina, linb};

  // 5. Induction damping of the charges' and dipoles' fields, and while the induction iteration
  // holds induced dipoles in the sets, the energy that makes the induced gradient that of the
  // damped model.
  if (ltrue(polarisabilities.ldamp)) {
    eb += direcdamp(pairs, sites, pa, pb, out, t.order, induced);
  }

  // 6. The higher multipoles. The kernels with a dipole on one end take the permanent dipoles;
  // the induced ones follow in step 6b.
  if (s.polwch[1]) {
    eb += chquad(pairs, sites, out, t.order);
  }
  if (s.polwch[2]) {
    eb += octch(pairs, sites, out, t.order);
  }
  if (s.polwch[3]) {
    // The hexadecapoles' field terms go to a scratch block, not to the site fields: a dipole
    // induced at the other site would meet a hexadecapole in a term of rank 5, which the energy
    // leaves out, and the field a site is polarised by is the derivative of the energy by its
    // dipole (so that the gradient with the induced dipoles in place is that of the energy).
    eb += chhex(pairs, sites, out_unused_field, t.order);
  }
  if (s.polwch[4]) {
    eb += diquad(pairs, permanent, out, t.order);
  }
  if (s.polwch[5]) {
    eb += octdi(pairs, permanent, out, t.order);
  }
  if (s.polwch[6]) {
    eb += qudqud(pairs, sites, out, t.order);
  }
  // 6b. The induced dipoles in the quadrupoles' and octupoles' fields they were formed from.
  if (induced && (s.polwch[4] || s.polwch[5])) {
    FView<double, 1> v0s(r.induced_v0.data(), {kPairBatch});
    FView<double, 2> grads(r.induced_grad.data(), {kPairVariables, kPairBatch});
    eb += induced_in_higher_fields(pairs, sites, pa, pb, out_unused_field, v0s, grads, t.order,
                                   s.polwch[4], s.polwch[5]);
  }

  // 7, 8.
  if (contacts) book_contacts(*t.contacts, b, r, n, kContactMultipole);
  part.time_energy += lap(stamp);

  // 9. Pair derivatives into the site, rotation and strain derivatives.
  chain_rules(n, s, part, v, t, v.vedm, true);

  // 10. The batch's share per class; a site meets each of its images twice (both signs of the
  // translation), so the self-image pass counts half.
  for (std::size_t c = 0; c < kClasses; ++c) r.contrc[c] = contrb[c] - r.contrc[c];
  if (s.pass == 2 && s.kind != 3) {
    for (std::size_t c = 0; c < kClasses; ++c) contrb[c] -= 0.5 * r.contrc[c];
    eb *= 0.5;
  }

  // 11, 12, 13.
  part.energy += eb;
  anisotropic_repulsion(n, s, part, v, t, contacts);
  part.pair_count += n;
  n = 0;
}

}  // namespace kalmort
