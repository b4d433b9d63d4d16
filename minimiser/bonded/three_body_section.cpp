// minimiser/bonded/three_body_section.cpp — the THBO section: bond angles given explicitly
// (ANGL) or found by a search over the crystal (ANGA), the bond-angle list grouped by centre
// atom, and its listing with the initial angles.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "bonded/bonded_search.hpp"
#include "bonded/bonded_sections.hpp"
#include "bonded/three_body_kernel.hpp"
#include "crystal/basis_blocks.hpp"
#include "crystal/bond_tables.hpp"
#include "crystal/lattice_block.hpp"
#include "crystal/molecule_blocks.hpp"
#include "crystal/multipole_blocks.hpp"
#include "crystal/run_model.hpp"
#include "crystal/species_blocks.hpp"
#include "fortio/format.hpp"
#include "fortio/stop.hpp"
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
constexpr int kMaxDistinctIndices = 200;

void flag_error(RunSettings& settings) { settings.directive_state.input_error = kTrue; }

void too_many_bonds(RunSettings& settings) {
  if (output_on()) fortio::write(6, R"(/," TOO MANY BONDS READ IN",/)");
  flag_error(settings);
}

// An index must name a three-body form of the POTE section: an index outside 1..50 would
// address the constant tables out of range, one without a form (never given, or a form that is
// not a bond-angle energy) would give terms without energy. Such entries are refused.
bool usable_index(const RunModel& model, RunSettings& settings, int index) {
  if (index < 1 || index > kMaxBondedConstants) {
    if (output_on()) {
      fortio::write(6, R"(/," ERROR - THREE BODY INDEX ",I6," LIES OUTSIDE 1 TO 50 - ENTRY IGNORED",/)", index);
    }
    flag_error(settings);
    return false;
  }
  const int form = model.bond_angle_constants.form(index);
  if (form < angle_form::kBoha || form > angle_form::kKuma) {
    if (output_on()) {
      fortio::write(6, R"(/," ERROR - THREE BODY INDEX ",I4," HAS NO THREE BODY FORM IN THE POTENTIALS - ENTRY IGNORED",/)", index);
    }
    flag_error(settings);
    return false;
  }
  return true;
}

// Nearest integer, halves away from zero.
int nearest(double x) { return static_cast<int>(x >= 0.0 ? std::floor(x + 0.5) : -std::floor(-x + 0.5)); }

// The first basis atom whose label is FIELD and which sits at POS up to a lattice translation
// (each fractional component within the coordinate accuracy of an integer), with that
// translation; 0 when none.
int locate(const RunModel& model, const std::string& field, const Vec3& pos, Offset& cell) {
  for (int a = 1; a <= model.basis_atoms; ++a) {
    if (model.atom_records(a).label.compare(0, 10, field, 0, 10) != 0) continue;
    const auto& r = model.atom_records(a).position;
    const Vec3 d = {pos[0] - r[0], pos[1] - r[1], pos[2] - r[2]};
    const auto& b = model.lattice.reciprocal;
    bool on_site = true;
    Offset m{};
    for (int k = 1; k <= 3 && on_site; ++k) {
      const double f = b(1, k) * d[0] + b(2, k) * d[1] + b(3, k) * d[2];
      m[static_cast<std::size_t>(k - 1)] = nearest(f);
      on_site = std::fabs(f - m[static_cast<std::size_t>(k - 1)]) <= model.lattice.accuracy;
    }
    if (!on_site) continue;
    cell = m;
    return a;
  }
  return 0;
}

struct Reader {
  RunModel& model;        // the run's model, whose three-body list pointers the section sets
  RunSettings& settings;  // the run's: its input-error flag
  FArray<int, 2>& work;  // grows with the entries found, up to maxb
  int maxb;
  Offset centre_offset{};  // translation of the last centre atom located by ANGL
  int work_count = 0;      // work records read, in reading order

  // Appends one work record; false (after the message) when the work list is full.
  bool append(int j, int k, int index, const Offset& t, const Offset& u, int i) {
    if (work_count >= maxb) {
      too_many_bonds(settings);
      return false;
    }
    make_room(work, work_count + 1, maxb);
    ++work_count;
    const int rec[10] = {j, k, index, t[0], t[1], t[2], u[0], u[1], u[2], i};
    for (int w = 1; w <= 10; ++w) work(w, work_count) = rec[w - 1];
    return true;
  }

  // ANGL: an explicit triple on three lines (centre I, then J, then K).
  bool explicit_angle() {
    int index = 0;
    shared::inpi(index);
    const bool usable = usable_index(model, settings, index);
    int atom[3] = {0, 0, 0};
    Offset offset[3]{};
    bool located = true;
    for (int line = 1; line <= 3; ++line) {
      next_line();
      const std::string field = label_field();
      Vec3 pos{};
      for (double& x : pos) shared::inpf(x);
      if (!usable) continue;
      Offset m{};
      const int a = locate(model, field, pos, m);
      if (a == 0) {
        if (output_on()) {
          fortio::write(6, R"(/," ERROR - ATOM OF BOND FOUND NOT LYING ON ANY BASIS ATOM",/," ATOM NUMBER = ",I5,/," COORDINATES ",3F10.5,/)",
                        line, pos[0], pos[1], pos[2]);
        }
        flag_error(settings);
        located = false;
        continue;
      }
      atom[line - 1] = a;
      if (line == 1) {
        centre_offset = m;
        if (!is_zero(m) && output_on()) {
          fortio::write(6, R"(" WARNING - BOND HAS CENTRE ATOM OUTSIDE UNIT CELL - COORDINATES RESET")");
        }
      } else {
        for (int k = 0; k < 3; ++k) offset[line - 1][static_cast<std::size_t>(k)] = m[static_cast<std::size_t>(k)] - centre_offset[static_cast<std::size_t>(k)];
      }
    }
    // An entry with an atom that was not found cannot be placed: it is not kept (the error
    // flag keeps the calculation from starting).
    if (!usable || !located) return true;
    return append(atom[1], atom[2], index, offset[1], offset[2], atom[0]);
  }

  // ANGA: every triple of the three labels within the distance limits.
  bool angle_search() {
    int index = 0;
    shared::inpi(index);
    const std::string li = label_field(), lj = label_field(), lk = label_field();
    const SearchLine line = current_search_line();
    next_line();
    double lim[6] = {};  // RIJMAX RIKMAX RJKMAX RIJMIN RIKMIN RJKMIN, Å
    for (int k = 0; k < 3; ++k) shared::inpf(lim[k]);
    int kind = 0;
    shared::inpt(kind);
    if (kind == 4) {
      for (int k = 3; k < 6; ++k) shared::inpf(lim[k]);
    }
    if (!usable_index(model, settings, index)) return true;
    if (output_on()) {
      fortio::write(6, R"L(/," BONDS WITH 3 BODY INDEX ",I4," ARE CALCULATED"," BETWEEN ",3(1X,A10),/," CUTOFFS ARE (IN ANGSTROMS)",/,6X,"RIJMAX",11X,"RIKMAX",11X,"RJKMAX",11X,"RIJMIN",11X,"RIKMIN",11X,"RJKMIN",/,6(1X,E16.8))L",
                    index, li, lj, lk, lim[0], lim[1], lim[2], lim[3], lim[4], lim[5]);
    }
    static const char* const kRoles[3] = {"I (centre)", "J", "K"};
    if (!labels_name_atoms(model, "THBO ANGA", line, {li, lj, lk}, kRoles)) {
      flag_error(settings);
      return true;
    }
    double sq[6];
    for (int k = 0; k < 6; ++k) sq[k] = (lim[k] / model.lattice.unit) * (lim[k] / model.lattice.unit);
    const double rijmax = sq[0], rikmax = sq[1], rjkmax = sq[2];
    const double rijmin = sq[3], rikmin = sq[4], rjkmin = std::max(sq[5], model.lattice.accuracy);
    // Windows wide enough for the limit each image is tested against. K lies within RJKMAX of
    // a J image within RIJMAX of the centre, so within RIJMAX + RJKMAX of the centre as well:
    // the narrower of that and RIKMAX holds every K the tests accept.
    const double reach_j = std::sqrt(std::max(rijmax, 0.0));
    const double reach_k = std::min(std::sqrt(std::max(rikmax, 0.0)), reach_j + std::sqrt(std::max(rjkmax, 0.0)));
    // Outer atoms of one kind (element and species serial alike) are taken as unordered pairs.
    const bool unordered = lj.compare(0, 2, lk, 0, 2) == 0 && lj.compare(4, 2, lk, 4, 2) == 0;
    const std::vector<int> centres = atoms_labelled(model, li), js = atoms_labelled(model, lj), ks = atoms_labelled(model, lk);
    // The work is counted before each loop over positions: the J images of every centre, then
    // the K images of each J image accepted.
    SearchWork work_done;
    const double per_k = static_cast<double>(ks.size()) * window_positions(model, reach_k);
    if (!work_done.take(static_cast<double>(centres.size()) * static_cast<double>(js.size()) * window_positions(model, reach_j))) {
      report_search_too_wide("THBO ANGA", line, work_done.positions);
      flag_error(settings);
      return true;
    }
    const Offset wj = window(model, reach_j * reach_j), wk = window(model, reach_k * reach_k);
    const int found_before = work_count;
    bool too_wide = false;
    for (int i : centres) {
      const Offset ci = cell_of(model, i);
      const Vec3 pi = image(model, i, {0, 0, 0});
      for (int j : js) {
        bool ok = true;
        for_each_offset(ci, cell_of(model, j), wj, [&](const Offset& t) {
          if (!ok || too_wide || (j == i && is_zero(t))) return;
          const Vec3 pj = image(model, j, t);
          const double dij = distance2(pi, pj);
          if (dij < rijmin || dij > rijmax) return;
          if (!work_done.take(per_k)) {
            too_wide = true;
            return;
          }
          for (int k : ks) {
            if (!ok) return;
            if (unordered && k < j) continue;
            for_each_offset(ci, cell_of(model, k), wk, [&](const Offset& u) {
              if (!ok) return;
              if (unordered && !position_after(k, u, j, t)) return;
              if (k == i && is_zero(u)) return;
              const Vec3 pk = image(model, k, u);
              const double dik = distance2(pi, pk);
              if (dik < rikmin || dik > rikmax) return;
              const double djk = distance2(pj, pk);
              if (djk < rjkmin || djk > rjkmax) return;
              ok = append(j, k, index, t, u, i);
            });
          }
        });
        if (!ok) return false;
        if (too_wide) {
          report_search_too_wide("THBO ANGA", line, work_done.positions);
          flag_error(settings);
          return true;
        }
      }
    }
    if (work_count == found_before) warn_nothing_found("THBO ANGA", line, "bond angle");
    return true;
  }

  // ENDS: the list grouped by centre atom, duplicates dropped. It keeps at most the records
  // read, so it is sized by them.
  bool build_list(FArray<int, 2>& list) {
    const int nbas = model.basis_atoms;
    list.resize_for_overwrite(9, std::max(work_count, 1));
    std::vector<int> centre(static_cast<std::size_t>(work_count));
    for (int r = 1; r <= work_count; ++r) centre[static_cast<std::size_t>(r - 1)] = work(10, r);
    BondAngleConstants& constants = model.bond_angle_constants;
    const int kept = group_records(work.view(), work_count, 9, 9, centre, nbas, list.view(), constants.ifirst.data(),
                                   constants.ilast.data(), R"(" DUPLICATED BOND ANGLE IGNORED")");
    if (kept < 0) {
      too_many_bonds(settings);
      return false;
    }
    model.three_body_records = kept;
    return true;
  }
};

}  // namespace

int thboin1(RunModel& model, RunSettings& settings, FArray<int, 2>& records, FArray<int, 2>& scratch, int cap) {
  const int nbas = model.basis_atoms;
  scratch.resize(10, 0);
  for (int i = 1; i <= nbas; ++i) {
    model.bond_angle_constants.ifirst(i) = 0;
    model.bond_angle_constants.ilast(i) = 0;
  }
  model.three_body_records = 0;
  Reader reader{model, settings, scratch, cap};
  while (true) {
    next_line();
    std::string key(4, ' ');
    shared::inpa(key, 4, 0);
    if (key == "ANGL") {
      if (!reader.explicit_angle()) break;
    } else if (key == "ANGA") {
      if (!reader.angle_search()) break;
    } else if (key == "ENDS") {
      reader.build_list(records);
      break;
    } else {
      if (output_on()) fortio::write(6, R"(/," INVALID DIRECTIVE IN THREE BODY FORCE INPUT",/)");
      flag_error(settings);
      break;
    }
  }
  return reader.work_count;
}

void thboin2(RunModel& model, RunSettings& settings, FView<int, 2> list, FView<int, 2> scratch, int work_count) {
  const BondAngleConstants& constants = model.bond_angle_constants;
  const int nbas = model.basis_atoms;
  const int level = settings.print_levels.bond;
  const bool print = output_on() && level > 0;
  if (print) {
    fortio::write(6, R"(/," LIST OF BONDS",/,1X,"INDEX",11X,"I",24X,"J",24X,"K",/,9X,"X",7X,"Y",7X,"Z",8X,"X",7X,"Y",7X,"Z",8X,"X",7X,"Y",7X,"Z",7X,"RIJ",5X,"RIK",5X,"RJK",5X,"THETA",3X,"THETA0",/)");
  }
  FArray<double, 2> rdist(3, 1);
  FArray<double, 1> eterm(1);
  FArray<double, 2> ed(6, 1);
  const double unit = model.lattice.unit;
  for (int i = 1; i <= nbas; ++i) {
    if (constants.ifirst(i) == 0) continue;
    for (int rec = constants.ifirst(i); rec <= constants.ilast(i); ++rec) {
      const int j = list(1, rec), k = list(2, rec), index = list(3, rec);
      const Vec3 pi = image(model, i, {0, 0, 0});
      const Vec3 pj = image(model, j, {list(4, rec), list(5, rec), list(6, rec)});
      const Vec3 pk = image(model, k, {list(7, rec), list(8, rec), list(9, rec)});
      const double rij = std::sqrt(distance2(pi, pj));
      const double rik = std::sqrt(distance2(pi, pk));
      const double rjk = std::sqrt(distance2(pj, pk));
      rdist(1, 1) = rij;
      rdist(2, 1) = rik;
      rdist(3, 1) = rjk;
      double theta = 0.0;
      int status = 1;
      thbsca(constants, rdist.view(), 1.0, index, theta, eterm.view(), ed.view(), ed.view(), 0, 1, status);
      if (status == 2) {
        if (output_on()) fortio::write(6, R"(/," ERROR - A THREE BODY BOND HAS BEEN INPUT WHICH IS LINEAR.",/)");
        fortio::stop(fortio::kFatal);
      }
      if (print) {
        fortio::write(6, "1X,I4,4(3(1X,F7.4),1X),2(1X,F16.8)", index, pi, pj, pk, rij * unit, rik * unit,
                      rjk * unit, theta * kDegrees, constants.theta0(index) * kDegrees);
      }
      if (output_on() && level >= 4) {
        fortio::ItemList dump;
        dump.add(i);
        for (int w = 1; w <= 9; ++w) dump.add(list(w, rec));
        fortio::write_items(6, "10I8", dump.items);
      }
      if (std::fabs(constants.theta0(index) - theta) >= settings.cutoffs.angle_tolerance) {
        if (output_on()) {
          fortio::write(6, R"(/," INITIAL BOND ANGLE DEVIATES FROM EQUILIBRIUM BY MORE"," THAN PERMITTED TOLERANCE",/)");
        }
        flag_error(settings);
      }
    }
  }

  // Summary: for every species, how many angles of each index its atoms centre.
  std::vector<int> distinct;
  for (int r = 1; r <= work_count; ++r) {
    const int index = scratch(3, r);
    if (std::find(distinct.begin(), distinct.end(), index) != distinct.end()) continue;
    if (static_cast<int>(distinct.size()) >= kMaxDistinctIndices) {
      if (output_on()) fortio::write(6, R"("ADJUST PARAMETER MAXB IN THBOIN")");
      fortio::stop(fortio::kFatal);
    }
    distinct.push_back(index);
  }
  if (!output_on()) return;
  const int nspecies = model.species_data.species_count;
  for (int s = 1; s <= nspecies; ++s) {
    int atoms = 0;
    for (int a = 1; a <= nbas; ++a) atoms += std::abs(model.atom_species.species(a)) == s ? 1 : 0;
    if (atoms == 0) continue;
    fortio::write(6, R"(/,/,/,6X,"THERE ARE ",I5," SPECIES OF THE TYPE ",A10,/,6X,"OF WHICH:")", atoms,
                  model.species_names.name[static_cast<std::size_t>(s - 1)]);
    for (int index : distinct) {
      int c = 0;
      for (int a = 1; a <= nbas; ++a) {
        if (std::abs(model.atom_species.species(a)) != s || constants.ifirst(a) == 0) continue;
        for (int rec = constants.ifirst(a); rec <= constants.ilast(a); ++rec) c += list(3, rec) == index ? 1 : 0;
      }
      fortio::write(6, R"(6X,I5," BONDS FOUND FOR LABEL ",I5," I.E. ",F10.3," EACH")", c, index,
                    static_cast<double>(c) / atoms);
    }
  }
}

}  // namespace kalmort
