// minimiser/multipoles/pair_sum.cpp — the direct-space multipole pair sum: every pair of atoms
// and every lattice translation of their molecules within the multipole cut-off, collected in
// batches of one species pair, one pass and one kind, with the energy broken down by class.
#include "multipoles/pair_sum.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <exception>
#include <vector>

#include <omp.h>

#include "crystal/basis_blocks.hpp"
#include "crystal/capacities.hpp"
#include "crystal/lattice_block.hpp"
#include "crystal/molecule_axes.hpp"
#include "crystal/molecule_blocks.hpp"
#include "crystal/multipole_blocks.hpp"
#include "fortio/format.hpp"
#include "fortio/stop.hpp"
#include "evaluation/contacts.hpp"
#include "evaluation/energy_terms.hpp"
#include "evaluation/evaluation_record.hpp"
#include "logical.hpp"
#include "multipoles/class_breakdown.hpp"
#include "multipoles/kernel_contract.hpp"
#include "multipoles/pair_batch.hpp"
#include "potentials/potential_blocks.hpp"
#include "run_settings/print_control.hpp"
#include "run_settings/timing.hpp"
#include "physical_constants.hpp"
#include "thread_work.hpp"

namespace kalmort {
namespace {

using shared::ltrue;

constexpr double kCoulombEv = shared::kCoulombEvAngstrom;  // e²/4πε₀, eV·Å
constexpr double kEvToKjMol = shared::kKjPerMolPerEv;

// The axis tables (AxisTables, pair_sum_workspace.hpp) are built once per evaluation, so that
// a batch slot only copies them. They grow with the number of molecules with axes and are kept
// in the workspace between evaluations. They hold 36 doubles per molecule pair, so above
// kMaxTabulatedAxes molecules (72 MB) the cosines and cross products are formed per batch
// instead of being looked up.
constexpr int kMaxTabulatedAxes = 500;

using Frame = std::array<std::array<double, 3>, 3>;  // frame[k][c]: component c of axis k

// The local axes of molecule M of CRYSTAL; an atom without molecular axes (M above the highest
// molecule with axes) gets the crystal frame.
Frame frame_of(const Crystal& crystal, int m, int naxes) {
  Frame f{};
  for (int k = 0; k < 3; ++k) {
    for (int c = 0; c < 3; ++c) f[k][c] = m <= naxes ? crystal.rotation(c + 1, k + 1, m) : (k == c ? 1.0 : 0.0);
  }
  return f;
}

// Cosines (i fastest) and cross products (component fastest, then i, then j) of two frames.
void cosines_and_crosses(const Frame& a, const Frame& b, double* xx, double* cross) {
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 3; ++i) {
      xx[i + 3 * j] = a[i][0] * b[j][0] + a[i][1] * b[j][1] + a[i][2] * b[j][2];
      double* x = cross + 3 * i + 9 * j;
      x[0] = a[i][1] * b[j][2] - a[i][2] * b[j][1];
      x[1] = a[i][2] * b[j][0] - a[i][0] * b[j][2];
      x[2] = a[i][0] * b[j][1] - a[i][1] * b[j][0];
    }
  }
}

// Both tables for molecules 1..M: computed for M1 <= M2; the other order by transposing the
// cosines and by the sign change of the swapped cross product.
void build_axis_tables(AxisTables& axis_tables, const Crystal& crystal, int naxes) {
  if (naxes > kMaxTabulatedAxes) return;
  if (axis_tables.xx.size() == 0 || axis_tables.xx.extent(2) < naxes) {
    axis_tables.xx.resize(9, naxes, naxes);
    axis_tables.xxcros.resize(27, naxes, naxes);
  }
  for (int m1 = 1; m1 <= naxes; ++m1) {
    const Frame a = frame_of(crystal, m1, naxes);
    for (int m2 = m1; m2 <= naxes; ++m2) {
      const Frame b = frame_of(crystal, m2, naxes);
      cosines_and_crosses(a, b, &axis_tables.xx(1, m1, m2), &axis_tables.xxcros(1, m1, m2));
      if (m2 == m1) continue;
      for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) {
          axis_tables.xx(1 + j + 3 * i, m2, m1) = axis_tables.xx(1 + i + 3 * j, m1, m2);
          for (int c = 0; c < 3; ++c)
            axis_tables.xxcros(1 + c + 3 * j + 9 * i, m2, m1) = -axis_tables.xxcros(1 + c + 3 * i + 9 * j, m1, m2);
        }
      }
    }
  }
}

[[noreturn]] void linear_flag_error() {
  // The message is written by one thread at a time when the batches run on several.
#pragma omp critical(kalmort_pair_sum_stop)
  if (output_on()) fortio::write(6, R"(/,' ERROR - LINEAR MOLECULE FLAG ERROR',/)");
  fortio::stop(fortio::kFatal);
}

// One end of a site pair: its atom, molecule, position in its whole molecule and frame.
struct End {
  int atom = 0, molecule = 0;
  std::array<double, 3> rset{};
  Frame frame{};
};

End end_of(const RunModel& model, const Crystal& crystal, int atom, int naxes) {
  End e;
  e.atom = atom;
  e.molecule = model.atom_records(atom).molecule;
  for (int c = 1; c <= 3; ++c) {
    double p = crystal.position(c, atom);
    for (int k = 1; k <= 3; ++k) p += model.molecule_pairs.cell_offset(k, atom) * crystal.lattice.vectors(c, k);
    e.rset[static_cast<std::size_t>(c - 1)] = p;
  }
  e.frame = frame_of(crystal, e.molecule, naxes);
  return e;
}

// The batch being collected and everything its flush needs (`pairtab`'s pass-through
// arguments).
class Collector {
 public:
  Collector(PairSumPart& part, const PairSumTargets& t, int naxes, const AxisTables& axes)
      : part_(part), t_(t), axes_(axes), naxes_(naxes) {}

  SpeciesPairBatch s;

  void flush() {
    if (n_ > 0) pairvec(n_, s, part_, t_);
  }

  // The linear-molecule flag of end K (0 for A, 1 for B) from its molecule: an atom without
  // axes counts as linear, save a free ion, whose dipole (induced in the crystal axes) keeps all
  // three components; a batch holding pairs keeps its flag, and a molecule that disagrees with it
  // stops the run.
  void set_linear(int k, int atom, int molecule) {
    int& flag = s.linvec[static_cast<std::size_t>(k)];
    if (molecule > naxes_) {
      flag = ltrue(t_.model->atom_flags.free_ion(atom)) ? shared::kFalse : shared::kTrue;
    } else if (n_ == 0) {
      flag = t_.model->molecule_frames.axis_type(molecule);
    } else if ((t_.model->molecule_frames.axis_type(molecule) & 1) != (flag & 1)) {
      linear_flag_error();
    }
  }

  // `pairtab`: the translations FIRST..LAST of the molecule pair of A and B, those within the
  // cut-off taken into the batch, a full batch flushed.
  void collect(const End& a, const End& b, int first, int last) {
    // Under induction each atom carries its own induced dipole: a batch holds one atom pair.
    if (t_.moments.induced() && (s.atom_a != a.atom || s.atom_b != b.atom)) {
      flush();
      s.atom_a = a.atom;
      s.atom_b = b.atom;
    }
    PairBatch& p = part_.batch;
    const CrystalLattice& lattice = t_.crystal->lattice;
    const FArray<int, 2>& translation = t_.crystal->pairs.translation;
    fill_pair_constants(a, b);
    const double rc = t_.model->molecule_pairs.taper_end;
    const double rc2 = rc * rc;
    double base[3];
    for (int c = 0; c < 3; ++c) base[c] = b.rset[static_cast<std::size_t>(c)] - a.rset[static_cast<std::size_t>(c)];
    for (int tr = first; tr <= last; ++tr) {
      const int t1 = translation(1, tr), t2 = translation(2, tr), t3 = translation(3, tr);
      const int slot = n_ + 1;
      double r2 = 0.0;
      for (int c = 1; c <= 3; ++c) {
        const double x = base[c - 1] + t1 * lattice.vectors(c, 1) + t2 * lattice.vectors(c, 2) + t3 * lattice.vectors(c, 3);
        p.er(c, slot) = x;
        r2 += x * x;
      }
      p.rr(slot) = r2;
      if (r2 > rc2) continue;  // the slot is overwritten by the next candidate
      n_ = slot;
      copy_pair_constants(slot);
      if (n_ == kPairBatch) flush();
    }
  }

 private:
  // What every translation of one atom pair shares: site offsets, frames, cosines, cross
  // products, anisotropy frames and the two atoms.
  struct PairConstants {
    double raaa[3], rbbb[3];
    double vedm[18];      // (3, 3, 2): axes of A's molecule, then B's
    double xxx[9];        // cosines, i fastest
    double xxxcro[27];    // cross products
    double vanedm[18];    // anisotropy frames of A and of B (B negated)
    int inc[2];
  } k_{};

  void fill_pair_constants(const End& a, const End& b) {
    const SiteMap& sitmap = t_.record->site_map;
    const int qa = sitmap.list_position(a.atom), qb = sitmap.list_position(b.atom);
    const Crystal& crystal = *t_.crystal;
    for (int c = 1; c <= 3; ++c) {
      k_.raaa[c - 1] = crystal.relative_position(c, qa);
      k_.rbbb[c - 1] = crystal.relative_position(c, qb);
    }
    for (int k = 0; k < 3; ++k) {
      for (int c = 0; c < 3; ++c) {
        k_.vedm[c + 3 * k] = a.frame[static_cast<std::size_t>(k)][static_cast<std::size_t>(c)];
        k_.vedm[9 + c + 3 * k] = b.frame[static_cast<std::size_t>(k)][static_cast<std::size_t>(c)];
      }
    }
    if (naxes_ <= kMaxTabulatedAxes && a.molecule <= naxes_ && b.molecule <= naxes_) {
      std::copy_n(&axes_.xx(1, a.molecule, b.molecule), 9, k_.xxx);
      std::copy_n(&axes_.xxcros(1, a.molecule, b.molecule), 27, k_.xxxcro);
    } else {
      cosines_and_crosses(a.frame, b.frame, k_.xxx, k_.xxxcro);
    }
    // The anisotropic repulsion sees B's frame turned round, looking back at A. Only a pair with
    // an anisotropic potential reads the frames, and such a pair is summed only when the site
    // axes are given (STAR refuses it otherwise): a crystal without them copies nothing per pair.
    const int framed = crystal.site_axes_given ? static_cast<int>(crystal.aniso_axes.extent(3)) : 0;
    if (a.atom <= framed && b.atom <= framed) {
      for (int k = 1; k <= 3; ++k) {
        for (int c = 1; c <= 3; ++c) {
          k_.vanedm[c - 1 + 3 * (k - 1)] = crystal.aniso_axes(c, k, a.atom);
          k_.vanedm[9 + c - 1 + 3 * (k - 1)] = -crystal.aniso_axes(c, k, b.atom);
        }
      }
    }
    k_.inc[0] = a.atom;
    k_.inc[1] = b.atom;
  }

  void copy_pair_constants(int slot) {
    PairBatch& p = part_.batch;
    for (int c = 1; c <= 3; ++c) {
      p.raaa(c, slot) = k_.raaa[c - 1];
      p.rbbb(c, slot) = k_.rbbb[c - 1];
    }
    std::copy_n(k_.vedm, 18, &p.vedm(1, slot));
    std::copy_n(k_.xxx, 9, &p.xxx(1, slot));
    std::copy_n(k_.xxxcro, 27, &p.xxxcro(1, slot));
    std::copy_n(k_.vanedm, 18, &p.vanedm(1, slot));
    p.inc(1, slot) = k_.inc[0];
    p.inc(2, slot) = k_.inc[1];
  }

  PairSumPart& part_;
  const PairSumTargets& t_;
  const AxisTables& axes_;
  int naxes_;
  int n_ = 0;
};

// The breakdown of the pair sum's electrostatics by class, and the pair count; UNIT is the lattice
// unit (Å) of the crystal summed.
void print_breakdown(const RunModel& model, double unit, const std::array<double, kClasses>& contrb, int pair_count) {
  const int z = model.molecule_data.z;
  write_breakdown_heading("inter", z);
  // Slots 1, 4 and 11 stand alone; every other row adds a class and its mirror.
  for (int slot = 1; slot < 18;) {
    const bool alone = slot == 1 || slot == 4 || slot == 11;
    double sum = contrb[static_cast<std::size_t>(slot - 1)];
    if (!alone) sum += contrb[static_cast<std::size_t>(slot)];
    const double ev = sum * kCoulombEv / unit;
    write_breakdown_row(kContyp[static_cast<std::size_t>(slot - 1)], ev, z != 0 ? ev * kEvToKjMol / z : 0.0, z);
    slot += alone ? 1 : 2;
  }
  fortio::write(6, R"('Number of atom pairs calculated = ',I8,/)", pair_count);
}

// A species pair of the sum, set up for its batches, and the range of its B atoms.
struct SpeciesPairWork {
  SpeciesPairBatch s;
  int species_a = 0;
  int passes = 1;  // two for a species with itself: different atoms, then each atom with its images
  int first_b = 0, last_b = 0;
};

// The unit of work the threads share out: atom A of one species pair in one pass, with all its
// partners B. Listed in the order of the serial loop.
struct AtomWork {
  int pair = 0;  // index into the species pairs
  int pass = 1;
  int ia = 0;
};

// The species pairs IA <= IB of the sum with their batch data. Every site carries derivatives,
// held fixed (FIX) or not: the assembly clears the held molecules' rows.
std::vector<SpeciesPairWork> species_pairs(const EnergyRequest& request) {
  const RunModel& model = model_of(request);
  std::vector<SpeciesPairWork> out;
  const int nspecies = model.basis_species_count;
  for (int sa = 1; sa <= nspecies; ++sa) {
    const int set_a = std::abs(model.species_charges.ispcas(sa));
    if (set_a < 1) continue;
    for (int sb = sa; sb <= nspecies; ++sb) {
      const int set_b = std::abs(model.species_charges.ispcas(sb));
      if (set_b < 1) continue;
      SpeciesPairWork w;
      SpeciesPairBatch& s = w.s;
      s.set_a = set_a;
      s.set_b = set_b;
      s.la = model.species_multipoles.level(set_a);
      s.lb = model.species_multipoles.level(set_b);
      s.free_a = true;
      s.free_b = true;
      s.polwch = kernel_switches(s.la, s.lb);
      // Cosine derivatives come from every kernel with projections on both ends, the
      // dipole–dipole class among them (switches 5 to 7 leave out two sites of level 1).
      s.cross_terms = s.la >= 1 && s.lb >= 1;
      w.species_a = sa;
      w.passes = sb == sa ? 2 : 1;
      w.first_b = model.species_atoms(1, sb);
      w.last_b = model.species_atoms(2, sb);
      out.push_back(w);
    }
  }
  return out;
}

// The partners B of atom IA in PASS of a species pair whose B atoms are FIRST_B..LAST_B.
inline int partners_from(int pass, int ia, int first_b) { return pass == 1 ? std::max(ia + 1, first_b) : ia; }
inline int partners_to(int pass, int ia, int last_b) { return pass == 1 ? last_b : ia; }

// Collects the batches of the atoms WORK[first..last) into COL's part, in their order: a batch holds
// pairs of one species pair and one pass (under induction of one atom pair), so a new species
// pair or pass flushes the batch.
void sum_atoms(const RunModel& model, Collector& col, const std::vector<SpeciesPairWork>& pairs,
               const std::vector<AtomWork>& work, std::size_t first, std::size_t last, const Crystal& crystal,
               int naxes) {
  const MoleculePairs& table = crystal.pairs;
  int open_pair = -1, open_pass = 0;
  for (std::size_t w = first; w < last; ++w) {
    const AtomWork& item = work[w];
    const SpeciesPairWork& p = pairs[static_cast<std::size_t>(item.pair)];
    SpeciesPairBatch& s = col.s;
    if (item.pair != open_pair || item.pass != open_pass) {
      col.flush();
      s = p.s;
      s.pass = item.pass;
      s.kind = item.pass;
      open_pair = item.pair;
      open_pass = item.pass;
    }
    const int ia = item.ia;
    const End a = end_of(model, crystal, ia, naxes);
    col.set_linear(0, ia, a.molecule);
    const int to = partners_to(item.pass, ia, p.last_b);
    for (int ib = partners_from(item.pass, ia, p.first_b); ib <= to; ++ib) {
      const End b = end_of(model, crystal, ib, naxes);
      col.set_linear(1, ib, b.molecule);
      const int first_t = table.first(a.molecule, b.molecule), last_t = table.last(a.molecule, b.molecule);
      if (first_t > last_t) continue;
      if (a.molecule == b.molecule && s.kind != 2) {
        // Two atoms of one molecule: their images go into a batch of their own.
        col.flush();
        s.kind = 3;
        col.collect(a, b, first_t, last_t);
        col.flush();
        s.kind = item.pass;
      } else {
        col.collect(a, b, first_t, last_t);
      }
    }
  }
  col.flush();
}

// Zeroed arrays of the shape of LIKE in STORE (none when LIKE has none).
FView<double, 1> own_copy(FArray<double, 1>& store, FView<double, 1> like) {
  if (like.data() == nullptr) return like;
  store.resize(like.extent(1));
  return store.view();
}
FView<double, 2> own_copy(FArray<double, 2>& store, FView<double, 2> like) {
  if (like.data() == nullptr) return like;
  store.resize(like.extent(1), like.extent(2));
  return store.view();
}

// TO += FROM, element by element (the same shapes).
void add_into(FView<double, 1> to, const FArray<double, 1>& from) {
  if (to.data() == nullptr) return;
  const double* f = from.data();
  double* t = to.data();
  for (long k = 0; k < from.size(); ++k) t[k] += f[k];
}

// The part of the threads' own matrices a thread may keep at order 2, beyond the energy driver's
// own: above it fewer threads share the sum.
constexpr double kMaxCopiedMatrixBytes = 256.0 * 1024 * 1024;

}  // namespace

void pair(FView<double, 1> gcen, FView<double, 1> fsite, FView<double, 1> gori, FView<double, 2> amat,
          FView<double, 1> gvec, FView<double, 2> wmat, FView<double, 1> site_energy, int ldw, int n, int cluster,
          const EnergyRequest& request, PairSumWorkspace& workspace) {
  const Crystal& crystal = crystal_of(request);
  const RunModel& model = model_of(request);
  EvaluationRecord& evaluation = record_of(request);
  ContactList* const booked =
      ltrue(evaluation.contacts_active) && !request.no_contacts ? &evaluation.contacts : nullptr;
  PairSumTargets t{gcen, gori, fsite, amat, gvec, wmat, site_energy, ldw, n, request.order, request.mode,
                   ltrue(cluster), booked, &crystal, &evaluation, request.moments, &model_of(request),
                   &settings_of(request)};
  const int naxes = std::min({model.molecule_frames.highest_explicit, model.molecule_counts.molecules, kMaxCentres});
  const MoleculePairs& table = crystal.pairs;

  // 1, 2.
  evaluation.dngs.pair_sum = 0.0;
  workspace.totals = PairSumTotals{};
  build_axis_tables(workspace.axes, crystal, naxes);

  // 3. The work in the order of the serial loop: species pairs, passes, atoms A; each atom
  // weighed by the lattice translations of its partners (the candidates the batches test).
  const std::vector<SpeciesPairWork> pairs = species_pairs(request);
  std::vector<AtomWork> work;
  std::vector<double> weight;
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    const SpeciesPairWork& p = pairs[k];
    const int first_a = model.species_atoms(1, p.species_a);
    const int last_a = model.species_atoms(2, p.species_a);
    for (int pass = 1; pass <= p.passes; ++pass) {
      for (int ia = first_a; ia <= last_a; ++ia) {
        const int ma = model.atom_records(ia).molecule;
        double w = 1.0;
        const int to = partners_to(pass, ia, p.last_b);
        for (int ib = partners_from(pass, ia, p.first_b); ib <= to; ++ib) {
          const int mb = model.atom_records(ib).molecule;
          w += std::max(0, table.last(ma, mb) - table.first(ma, mb) + 1);
        }
        work.push_back({static_cast<int>(k), pass, ia});
        weight.push_back(w);
      }
    }
  }
  double total = 0.0;
  for (double w : weight) total += w;

  // 4. Threads: each candidate translation costs a few dozen steps, each pair kept a few
  // thousand. The contact list is booked into by one thread; at order 2 every thread after the
  // first keeps copies of both matrices, within kMaxCopiedMatrixBytes.
  const bool contacts = t.contacts != nullptr;
  int threads = 1;
  if (!contacts && shared::worth_threads(64.0 * total)) {
    threads = std::max(1, std::min(omp_get_max_threads(), static_cast<int>(work.size())));
    if (request.order >= 2) {
      const double bytes = 8.0 * (static_cast<double>(amat.size()) + static_cast<double>(wmat.size()));
      if (bytes > 0.0) threads = std::min(threads, 1 + static_cast<int>(kMaxCopiedMatrixBytes / bytes));
    }
  }
  // Stretches of about equal weight, in order: part k takes work[bounds[k], bounds[k + 1]).
  std::vector<std::size_t> bounds(static_cast<std::size_t>(threads) + 1, work.size());
  bounds[0] = 0;
  {
    double done = 0.0;
    int k = 1;
    for (std::size_t w = 0; w < work.size() && k < threads; ++w) {
      while (k < threads && done >= total * k / threads) bounds[static_cast<std::size_t>(k++)] = w;
      done += weight[w];
    }
  }
  std::vector<PairSumTargets> targets(static_cast<std::size_t>(threads), t);
  for (int k = 0; k < threads; ++k) {
    PairSumPart& part = workspace.part(k);
    part.energy = 0.0;
    part.contrb.fill(0.0);
    part.pair_count = 0;
    part.time_energy = part.time_first = part.time_second = 0.0;
    if (k == 0) continue;
    // The other parts never write the energy driver's arrays.
    PairSumTargets& own = targets[static_cast<std::size_t>(k)];
    const bool first = request.order >= 1, second = request.order >= 2;
    own.gcen = first ? own_copy(part.gcen, gcen) : FView<double, 1>{};
    own.gori = first ? own_copy(part.gori, gori) : FView<double, 1>{};
    own.fsite = first ? own_copy(part.fsite, fsite) : FView<double, 1>{};
    own.gvec = first ? own_copy(part.gvec, gvec) : FView<double, 1>{};
    own.amat = second ? own_copy(part.amat, amat) : FView<double, 2>{};
    own.wmat = second ? own_copy(part.wmat, wmat) : FView<double, 2>{};
    own.site_energy = own_copy(part.site_energy, site_energy);
  }

  std::vector<std::exception_ptr> failed(static_cast<std::size_t>(threads));
  auto run_part = [&](int k) {
    try {
      Collector col(workspace.part(k), targets[static_cast<std::size_t>(k)], naxes, workspace.axes);
      sum_atoms(model, col, pairs, work, bounds[static_cast<std::size_t>(k)], bounds[static_cast<std::size_t>(k) + 1], crystal,
                naxes);
    } catch (...) {
      failed[static_cast<std::size_t>(k)] = std::current_exception();
    }
  };
  if (threads == 1) {
    run_part(0);
  } else {
#pragma omp parallel num_threads(threads)
    for (int k = omp_get_thread_num(); k < threads; k += omp_get_num_threads()) run_part(k);
  }
  for (const std::exception_ptr& e : failed) {
    if (e) std::rethrow_exception(e);  // the first part's stop, as the serial loop would meet it
  }

  // 5. The parts' sums in their order, the times of the kernels and chain rules over all threads
  // among them.
  double energy = 0.0;
  double times[3] = {0.0, 0.0, 0.0};
  for (int k = 0; k < threads; ++k) {
    const PairSumPart& part = workspace.part(k);
    energy += part.energy;
    for (std::size_t c = 0; c < kClasses; ++c) workspace.totals.contrb[c] += part.contrb[c];
    workspace.totals.pair_count += part.pair_count;
    times[0] += part.time_energy;
    times[1] += part.time_first;
    times[2] += part.time_second;
  }
  evaluation.dngs.pair_sum = energy;
  EvaluationTiming& timing = evaluation.timing;
  timing.multipole_energy += times[0];
  timing.multipole_first += times[1];
  timing.multipole_second += times[2];
  for (int k = 1; k < threads; ++k) {
    PairSumPart& part = workspace.part(k);
    if (request.order >= 1) {
      add_into(gcen, part.gcen);
      add_into(gori, part.gori);
      add_into(fsite, part.fsite);
      add_into(gvec, part.gvec);
    }
    add_into(site_energy, part.site_energy);
  }
  if (request.order >= 2 && threads > 1) {
    // Column by column on every thread, each column's parts added in their order.
    auto add_matrices = [&](FView<double, 2> to, FArray<double, 2> PairSumPart::*own) {
      if (to.data() == nullptr) return;
      const long rows = to.extent(1), cols = to.extent(2);
#pragma omp parallel for schedule(static) if (shared::worth_threads(static_cast<double>(threads) * static_cast<double>(rows) * static_cast<double>(cols)))
      for (long c = 0; c < cols; ++c) {
        double* column = to.data() + c * rows;
        for (int k = 1; k < threads; ++k) {
          const double* from = (workspace.part(k).*own).data() + c * rows;
          for (long r = 0; r < rows; ++r) column[r] += from[r];
        }
      }
    };
    add_matrices(amat, &PairSumPart::amat);
    add_matrices(wmat, &PairSumPart::wmat);
  }
  timing.interval_start = cputim();

  // 6.
  if (request.print_ranges && output_on()) {
    print_breakdown(model_of(request), crystal_of(request).lattice.unit, workspace.totals.contrb,
                    workspace.totals.pair_count);
  }
}

}  // namespace kalmort
