// minimiser/bonded/torsion_section.cpp — the TORS section: searches for the torsions K–I–J–L
// of each TORA block within its distance windows, the torsion list grouped by periodicity, and
// its listing with the initial torsion angles.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "bonded/bonded_blocks.hpp"
#include "bonded/bonded_search.hpp"
#include "bonded/bonded_sections.hpp"
#include "bonded/torsion_kernel.hpp"
#include "crystal/basis_blocks.hpp"
#include "crystal/bond_tables.hpp"
#include "crystal/lattice_block.hpp"
#include "crystal/molecule_blocks.hpp"
#include "crystal/multipole_blocks.hpp"
#include "crystal/species_blocks.hpp"
#include "fortio/format.hpp"
#include "evaluation/contacts.hpp"
#include "evaluation/energy_terms.hpp"
#include "evaluation/sum_constants.hpp"
#include "potentials/potential_blocks.hpp"
#include "run_settings/cutoffs.hpp"
#include "run_settings/print_control.hpp"
#include "run_settings/run_control.hpp"
#include "run_settings/stage_settings.hpp"
#include "tokenizer.hpp"

namespace kalmort {
namespace {

using namespace bonded_search;
using shared::kTrue;

constexpr double kDegrees = 57.29577951308232;

// Window keywords: the six separations of a torsion.
enum Separation { kRij = 0, kRik, kRjl, kRjk, kRil, kRkl };
const char* const kWindowKeys[6] = {"RIJ ", "RIK ", "RJL ", "RJK ", "RIL ", "RKL "};

// Distance windows per torsion index, in Å as given (`tordef`): [index][separation][0 min,
// 1 max]. Reset at the start of every TORS section; a block's window lines set the limits of
// its index, and a later block of the same index starts from them.
struct Tordef {
  double limit[kMaxBondedConstants][6][2];
};

void flag_error(RunSettings& settings) { settings.directive_state.input_error = kTrue; }

void too_many_torsions(RunSettings& settings) {
  if (output_on()) fortio::write(6, R"(/," TOO MANY FOUR BODY INTERACTIONS READ IN",/)");
  flag_error(settings);
}

struct Block {
  bool open = false;
  bool usable = false;
  int index = 0;
  std::string label[4];  // I, J, K, L
  SearchLine line;       // the TORA line
};

const char* const kSection = "TORS TORA";

struct Reader {
  RunModel& model;        // the run's model, whose torsion list pointers the section sets
  RunSettings& settings;  // the run's: its input-error flag and the TORS print level
  FArray<int, 2>& work;  // grows with the quadruples found, up to maxb
  int maxb;
  Tordef& tordef;        // the windows of the section being read
  int count = 0;

  bool append(int i, int j, int k, int l, const Offset& t, const Offset& u, const Offset& v, int index) {
    if (count >= maxb) {
      too_many_torsions(settings);
      return false;
    }
    make_room(work, count + 1, maxb);
    ++count;
    const int rec[14] = {i, j, k, l, t[0], t[1], t[2], u[0], u[1], u[2], v[0], v[1], v[2], index};
    for (int w = 1; w <= 14; ++w) work(w, count) = rec[w - 1];
    return true;
  }

  // The TORA line: index and four labels. A block whose index cannot be used is refused here
  // (its window lines are still read) and never searched.
  void open_block(Block& b) {
    b = Block{};
    b.open = true;
    shared::inpi(b.index);
    for (auto& l : b.label) l = label_field();
    b.line = current_search_line();
    const int index = b.index;
    if (index < 1 || index > kMaxBondedConstants) {
      if (output_on()) {
        fortio::write(6, R"(/," ERROR - FOUR BODY INDEX ",I6," LIES OUTSIDE 1 TO 50 - BLOCK IGNORED",/)", index);
      }
      flag_error(settings);
      return;
    }
    if (model.torsion_constants.form(index) == 0) {
      if (output_on()) {
        fortio::write(6, R"(/," ERROR - FOUR BODY INDEX ",I4," HAS NO TOHA CONSTANTS IN THE POTENTIALS - BLOCK IGNORED",/)", index);
      }
      flag_error(settings);
      return;
    }
    const int n = model.torsion_constants.n(index);
    if (n < 1 || n > kMaxBondedConstants) {
      if (output_on()) {
        fortio::write(6, R"(/," ERROR - FOUR BODY INDEX ",I4," HAS PERIODICITY ",I6," OUTSIDE 1 TO 50 - BLOCK IGNORED",/)", index, n);
      }
      flag_error(settings);
      return;
    }
    static const char* const kRoles[4] = {"I", "J", "K", "L"};
    if (!labels_name_atoms(model, kSection, b.line, {b.label[0], b.label[1], b.label[2], b.label[3]}, kRoles)) {
      flag_error(settings);
      return;
    }
    b.usable = true;
  }

  // A window line of the open block.
  void window_line(const Block& b, int sep) {
    std::string bound(4, ' ');
    shared::inpa(bound, 4, 0);
    if (bound != "MIN " && bound != "MAX ") {
      if (output_on()) {
        fortio::write(6, R"(" ERROR - A FOUR BODY BOND CUTOFF HAS BEEN GIVEN WITH AN INVALID KEYWORD",A4,/," USE KEYWORDS MIN OR MAX")", bound);
      }
      flag_error(settings);
      return;
    }
    double value = 0.0;
    shared::inpf(value);
    if (b.index >= 1 && b.index <= kMaxBondedConstants) {
      tordef.limit[b.index - 1][sep][bound == "MIN " ? 0 : 1] = value;
    }
  }

  // Closes a block: prints its windows and searches the crystal. False when the work list
  // overflowed.
  bool close_block(const Block& b) {
    if (!b.usable) return true;
    const auto& lim = tordef.limit[b.index - 1];
    if (output_on() && settings.print_levels.tors > 0) {
      fortio::ItemList items;
      items.add(b.index);
      for (const auto& l : b.label) items.add(l);
      for (int s = 0; s < 6; ++s) {
        items.add(std::string_view(kWindowKeys[s], 4));
        items.add(lim[s][0]);
        items.add(lim[s][1]);
      }
      fortio::write_items(6, R"L(/," BONDS WITH 4 BODY INDEX ",I4," ARE CALCULATED"," BETWEEN ",4(1X,A10),/," CUTOFFS ARE (IN ANGSTROMS)",/,2(3(1X,A4,1X,E16.8,1X,E16.8),/))L",
                          items.items);
    }
    // The limits of this block in squared lattice units, converted from the Å values once.
    double mn[6], mx[6];
    for (int s = 0; s < 6; ++s) {
      mn[s] = (lim[s][0] / model.lattice.unit) * (lim[s][0] / model.lattice.unit);
      mx[s] = (lim[s][1] / model.lattice.unit) * (lim[s][1] / model.lattice.unit);
    }
    return search(b, mn, mx);
  }

  bool search(const Block& b, const double mn[6], const double mx[6]) {
    const bool same_ij = b.label[0] == b.label[1];
    const bool same_kl = b.label[2] == b.label[3];
    const bool exchange = same_ij || same_kl;  // K and L may swap their roles
    // Windows wide enough for the limits each image is tested against. By the triangle
    // inequality an image also lies within the sum of the limits of a path to it from the
    // centre: K within RIJ + RJK (RIJ + RIK when K and L swap roles), L within RIJ + RJL and
    // RIK + RKL (RIJ + RIL and RJK + RKL): the narrowest of these holds every image the tests
    // accept.
    double reach[6];
    for (int q = 0; q < 6; ++q) reach[q] = std::sqrt(std::max(mx[q], 0.0));
    const double reach_j = reach[kRij];
    double reach_k = std::min(reach[kRik], reach_j + reach[kRjk]);
    double reach_l = std::min({reach[kRil], reach_j + reach[kRjl], reach[kRik] + reach[kRkl]});
    if (exchange) {
      reach_k = std::max(reach_k, std::min(reach[kRjk], reach_j + reach[kRik]));
      reach_l = std::max(reach_l, std::min({reach[kRjl], reach_j + reach[kRil], reach[kRjk] + reach[kRkl]}));
    }
    auto inside = [](double d2, double lo, double hi) { return lo < d2 && d2 < hi; };
    const std::vector<int> is = atoms_labelled(model, b.label[0]), js = atoms_labelled(model, b.label[1]),
                           ks = atoms_labelled(model, b.label[2]), ls = atoms_labelled(model, b.label[3]);
    // The work is counted before each loop over positions: the J images of every centre, the
    // K images of each J image accepted, the L images of each K image accepted.
    SearchWork work_done;
    const double per_k = static_cast<double>(ks.size()) * window_positions(model, reach_k);
    const double per_l = static_cast<double>(ls.size()) * window_positions(model, reach_l);
    if (!work_done.take(static_cast<double>(is.size()) * static_cast<double>(js.size()) * window_positions(model, reach_j))) {
      report_search_too_wide(kSection, b.line, work_done.positions);
      flag_error(settings);
      return true;
    }
    const Offset wj = window(model, reach_j * reach_j);
    const Offset wk = window(model, reach_k * reach_k);
    const Offset wl = window(model, reach_l * reach_l);
    const int found_before = count;
    bool ok = true, too_wide = false;
    for (int i : is) {
      const Offset ci = cell_of(model, i);
      const Vec3 pi = image(model, i, {0, 0, 0});
      for (int j : js) {
        // Like central atoms: each bond once. J numbered from I up, and a bond from an atom to
        // its own image only for translations in the half space whose first non-zero
        // component is positive.
        if (same_ij && j < i) continue;
        for_each_offset(ci, cell_of(model, j), wj, [&](const Offset& t) {
          if (!ok || too_wide || (j == i && is_zero(t))) return;
          if (same_ij && j == i && !(t > Offset{0, 0, 0})) return;
          const Vec3 pj = image(model, j, t);
          const double dij = distance2(pi, pj);
          if (dij < mn[kRij] || dij > mx[kRij]) return;
          if (!work_done.take(per_k)) {
            too_wide = true;
            return;
          }
          for (int k : ks) {
            for_each_offset(ci, cell_of(model, k), wk, [&](const Offset& u) {
              if (!ok || too_wide || (k == i && is_zero(u)) || (k == j && u == t)) return;
              const Vec3 pk = image(model, k, u);
              const double dik = distance2(pi, pk), djk = distance2(pj, pk);
              const bool normal = inside(dik, mn[kRik], mx[kRik]) && inside(djk, mn[kRjk], mx[kRjk]);
              const bool swapped = exchange && inside(dik, mn[kRjk], mx[kRjk]) && inside(djk, mn[kRik], mx[kRik]);
              if (!normal && !swapped) return;
              if (!work_done.take(per_l)) {
                too_wide = true;
                return;
              }
              for (int l : ls) {
                if (same_kl && l < k) continue;
                for_each_offset(ci, cell_of(model, l), wl, [&](const Offset& v) {
                  if (!ok || (l == i && is_zero(v)) || (l == j && v == t)) return;
                  if (same_kl && !position_after(l, v, k, u)) return;
                  const Vec3 pl = image(model, l, v);
                  const double dil = distance2(pi, pl), djl = distance2(pj, pl), dkl = distance2(pk, pl);
                  if (!inside(dkl, mn[kRkl], mx[kRkl])) return;
                  const bool l_normal = normal && inside(djl, mn[kRjl], mx[kRjl]) && inside(dil, mn[kRil], mx[kRil]);
                  const bool l_swapped = swapped && inside(djl, mn[kRil], mx[kRil]) && inside(dil, mn[kRjl], mx[kRjl]);
                  if (!l_normal && !l_swapped) return;
                  ok = append(i, j, k, l, t, u, v, b.index);
                });
              }
            });
          }
        });
        if (!ok) return false;
        if (too_wide) {
          report_search_too_wide(kSection, b.line, work_done.positions);
          flag_error(settings);
          return true;
        }
      }
    }
    if (count == found_before) warn_nothing_found(kSection, b.line, "torsion");
    return true;
  }

  // ENDS: the list grouped by periodicity, duplicates within a group dropped. It keeps at most
  // the records read, so it is sized by them.
  bool build_list(FArray<int, 2>& list) {
    list.resize_for_overwrite(14, std::max(count, 1));
    std::vector<int> period(static_cast<std::size_t>(count));
    TorsionConstants& constants = model.torsion_constants;
    for (int r = 1; r <= count; ++r) period[static_cast<std::size_t>(r - 1)] = constants.n(work(14, r));
    const int kept = group_records(work.view(), count, 14, 13, period, kMaxBondedConstants, list.view(), constants.ifirst.data(),
                                   constants.ilast.data(), R"(" DUPLICATED FOUR BODY INTERACTION IGNORED")");
    if (kept < 0) {
      too_many_torsions(settings);
      return false;
    }
    model.torsion_records = kept;
    return true;
  }
};

}  // namespace

void torsin1(RunModel& model, RunSettings& settings, FArray<int, 2>& records, FArray<int, 2>& scratch, int cap) {
  scratch.resize(14, 0);
  for (int n = 1; n <= kMaxBondedConstants; ++n) {
    model.torsion_constants.ifirst(n) = 0;
    model.torsion_constants.ilast(n) = 0;
  }
  model.torsion_records = 0;
  // Default windows: no minimum, three repulsion–dispersion cut-offs as maximum.
  const double far = 3.0 * settings.cutoffs.rd_cutoff * model.lattice.unit;
  Tordef tordef;
  for (auto& index : tordef.limit) {
    for (auto& sep : index) {
      sep[0] = 0.0;
      sep[1] = far;
    }
  }
  Reader reader{model, settings, scratch, cap, tordef};
  Block block;
  bool first_line = true;
  while (true) {
    next_line();
    std::string key(4, ' ');
    shared::inpa(key, 4, 0);
    if (key == "TORA" || key == "ENDS") {
      if (block.open && !reader.close_block(block)) return;
      if (key == "ENDS") {
        reader.build_list(records);
        return;
      }
      reader.open_block(block);
      first_line = false;
      continue;
    }
    const auto* found = std::find(std::begin(kWindowKeys), std::end(kWindowKeys), key);
    if (!first_line && found != std::end(kWindowKeys)) {
      reader.window_line(block, static_cast<int>(found - std::begin(kWindowKeys)));
      continue;
    }
    if (!first_line && output_on()) {
      const shared::Tokenizer& tk = shared::tokenizer();
      fortio::write(6, R"(" ERROR - AN INVALID DIRECTIVE HAS BEEN READ IN.INPUT LINE IS")");
      fortio::write(6, "1X,80A1", fortio::Chars{std::string_view(tk.workch).substr(0, 80)});
    }
    if (output_on()) fortio::write(6, R"(" INVALID DIRECTIVE IN FOUR BODY FORCE INPUT")");
    flag_error(settings);
    return;
  }
}

void torsin2(const RunModel& model, const RunSettings& settings, FView<int, 2> list, FView<int, 2> /*scratch*/, int /*cap*/) {
  const TorsionConstants& constants = model.torsion_constants;
  const int level = settings.print_levels.tors;
  if (!output_on() || level <= 0) return;
  if (level > 1) {
    fortio::write(6, R"(/," LIST OF FOUR BODY INTERACTIONS",/,1X,"INDEX",11X,"I,J",22X,"K,L",13X,"RIJ",5X,"RIK",5X,"RJL",4X,"TORSION",/,9X,"X",7X,"Y",7X,"Z",8X,"X",7X,"Y",7X,"Z",7X,"RJK",5X,"RIL",5X,"RKL",4X,"ANGLE",/)");
  }
  FArray<double, 2> r1(kBondedBlock, 18);
  FArray<double, 1> k4(kBondedBlock), s(kBondedBlock), cosphi(kBondedBlock), e(kBondedBlock);
  FArray<double, 2> ed1(kBondedBlock, 6), ed2(kBondedBlock, 21);
  const double unit = model.lattice.unit;
  for (int n = 1; n <= kMaxBondedConstants; ++n) {
    if (constants.ifirst(n) == 0) continue;
    for (int rec = constants.ifirst(n); rec <= constants.ilast(n); ++rec) {
      const int index = list(14, rec);
      const Vec3 p[4] = {image(model, list(1, rec), {0, 0, 0}),
                         image(model, list(2, rec), {list(5, rec), list(6, rec), list(7, rec)}),
                         image(model, list(3, rec), {list(8, rec), list(9, rec), list(10, rec)}),
                         image(model, list(4, rec), {list(11, rec), list(12, rec), list(13, rec)})};
      // Pairs (I,J), (I,K), (J,L), (J,K), (I,L), (K,L).
      const int pair[6][2] = {{0, 1}, {0, 2}, {1, 3}, {1, 2}, {0, 3}, {2, 3}};
      double r[6];
      for (int q = 0; q < 6; ++q) {
        const Vec3& a = p[pair[q][0]];
        const Vec3& b = p[pair[q][1]];
        r[q] = std::sqrt(distance2(a, b)) * unit;
        for (int c = 0; c < 3; ++c) r1(1, 3 * q + c + 1) = b[static_cast<std::size_t>(c)] - a[static_cast<std::size_t>(c)];
      }
      k4(1) = constants.k4(index);
      s(1) = constants.s(index);
      torsca(r1.view(), k4.view(), s.view(), constants.n(index), cosphi.view(), e.view(), ed1.view(),
             ed2.view(), 1, 0);
      const double phi = std::acos(std::clamp(cosphi(1), -1.0, 1.0)) * kDegrees;
      fortio::write(6, R"(1X,I4,3(3(1X,F7.4),1X),1X,F16.8,/,5X,3(3(1X,F7.4),1X))", index, p[0], p[2],
                    r[kRij], r[kRik], r[kRjl], phi, p[1], p[3], r[kRjk], r[kRil], r[kRkl]);
      if (level >= 4) {
        fortio::ItemList dump;
        for (int w = 1; w <= 14; ++w) dump.add(list(w, rec));
        fortio::write_items(6, "14I8", dump.items);
      }
    }
  }
}

}  // namespace kalmort
