// minimiser/relaxation/settings.cpp — the settings block of a calculation stage.
#include "relaxation/settings.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "crystal/basis_blocks.hpp"
#include "crystal/lattice_block.hpp"
#include "crystal/molecule_blocks.hpp"
#include "crystal/multipole_blocks.hpp"
#include "formula_unit_count.hpp"
#include "fortio/format.hpp"
#include "fortio/stop.hpp"
#include "input/input_blocks.hpp"
#include "run_settings/record_reader.hpp"
#include "evaluation/contacts.hpp"
#include "evaluation/energy_terms.hpp"
#include "lattice_sums/ewald_setup.hpp"
#include "relaxation/stage_blocks.hpp"
#include "relaxation/symmetry_projection.hpp"
#include "run_settings/print_control.hpp"
#include "run_settings/run_control.hpp"
#include "run_settings/stage_settings.hpp"
#include "tokenizer.hpp"

namespace kalmort {
namespace {

using shared::kFalse;
using shared::kTrue;
using shared::ltrue;

// MAXT is read in degrees and stored in radians with this factor, and the summary in finish_block
// turns the stored rotation cap back into degrees with it.
constexpr double kDegreesPerRadian = 57.29577951;

using shared::next_int;
using shared::next_real;

// A settings error of this program's own: the message, then the run stops with status 1.
[[noreturn]] void settings_error(const std::string& message) {
  fortio::write(6, R"(/,' ERROR - ',A,/,'         found whilst reading VARN parameters')", message);
  fortio::stop(fortio::kFatal);
}

// Relaxation variables of the rigid-molecule stage: 3 translations per molecule or free ion,
// 3 rotations per molecule that is not a free ion, and the 6 strains when `strains`.
int molecule_variables(const RunModel& model, bool strains) {
  // With strains the six cell strains follow the molecular rows. CONV therefore counts six
  // variables fewer than the default, which keeps the strains.
  return model.molecule_counts.layout_rows() + (strains ? 6 : 0);
}

// Numbering starts at 1 so that keyword_index can return 0 for an unknown word, which reaches the
// default branch of setpl. The order must match kKey entry for entry, and kPres is 45, the size of
// kKey.
enum Keyword {
  kConv = 1, kConp, kMaxi, kMaxd, kMaxu, kLimi, kWcal, kCore, kShel, kAll, kNone, kFix, kStdc,
  kSubs, kEngo, kTidy, kLimg, kUdte, kFite, kFitw, kTstg, kTstw, kNtoq, kFlop, kAccg, kCour,
  kShtr, kThbr, kTorr, kEllr, kDmar, kCouw, kShtw, kThbw, kTorw, kEllw, kDmaw, kVide, kMaxt,
  kCcls, kR2nd, kSeig, kNopr, kStar, kPres
};
// Entry k-1 is the name of keyword k. Names shorter than four characters are padded with a blank
// ("ALL ", "FIX ") because the word read from the line is compared as four characters.
constexpr const char* kKey[45] = {
    "CONV", "CONP", "MAXI", "MAXD", "MAXU", "LIMI", "WCAL", "CORE", "SHEL", "ALL ", "NONE", "FIX ",
    "STDC", "SUBS", "ENGO", "TIDY", "LIMG", "UDTE", "FITE", "FITW", "TSTG", "TSTW", "NTOQ", "FLOP",
    "ACCG", "COUR", "SHTR", "THBR", "TORR", "ELLR", "DMAR", "COUW", "SHTW", "THBW", "TORW", "ELLW",
    "DMAW", "VIDE", "MAXT", "CCLS", "R2ND", "SEIG", "NOPR", "STAR", "PRES"};

int keyword_index(const std::string& word) {
  // A plain linear search with an exact comparison. A word with no match gives 0.
  for (int k = 1; k <= 45; ++k) {
    if (word == kKey[k - 1]) return k;
  }
  return 0;
}

// Every setting the block owns back to its default (the fields marked "not reset" keep theirs).
void set_defaults(Stage& stage) {
  RelaxationSettings& wupd = stage.settings.wupd;
  ConvergenceLimits& acrlx = stage.settings.acrlx;
  StageControl& itcntl = stage.itcntl;
  HessianUpdates& hessian_updates = stage.hessian_updates;
  MinimiserSizes& mstmi = stage.mstmi;
  RelaxationOutcome& cexit = stage.cexit;
  int& cstiff = stage.cstiff;
  EigenvectorSearchSettings& eigsh = stage.eigsh;
  InertSettings& setplx = stage.setplx;
  // Defaults are given in Angstroms and stored in lattice units: with a unit of 2.0, the default
  // MAXD of 0.05 is stored as 0.025.
  const double unit = stage.model.lattice.unit;
  itcntl.limit_as_read = 1.0e-6;
  itcntl.mode = 0;
  itcntl.cycle_limit = 0;
  itcntl.loop_state = 1;
  itcntl.cycle = 0;
  itcntl.order = 3;
  itcntl.gradient_column = 1;
  wupd.maxd = 0.05 / unit;
  wupd.udte = 0.0;
  // The rotation cap starts equal to the step cap, as MAXD later sets it.
  wupd.max_rotation = 0.05 / unit;
  hessian_updates.update_count = 0;
  wupd.maxu = 1000;
  hessian_updates.negcurv_count = 0;
  hessian_updates.request_maxu = kFalse;
  hessian_updates.request_wcal = kFalse;
  hessian_updates.request_search = kFalse;
  wupd.wcal_gdpo = kFalse;
  wupd.wcal_ngcv = kFalse;
  wupd.stdc = kFalse;
  acrlx.displacement_limit = 1.0e-6 / unit;
  // The displacement limit is 1e-6 in Angstrom terms. The gradient limit is 1e-10 over the unit.
  acrlx.gradient_limit = 1.0e-6 * 1.0e-4 / unit;
  mstmi.ikind_start = 0;
  // The defaults count the variables with the strains, matching the constant-pressure mode that
  // finish_block picks when no mode keyword is given. LDA keeps this size even after CONV lowers
  // NVAR.
  if (ltrue(stage.settings.symmetry_switches.symm_run)) {
    mstmi.lda = mstmi.nvar = symmetric_coordinate_count(stage.tables, true);
  } else {
    mstmi.lda = mstmi.nvar = molecule_variables(stage.model, true);
  }
  cexit.outcome = kNoMinimisation;
  cstiff = kTrue;
  stage.settings.contact_switch.requested = kFalse;
  stage.settings.contact_settings.distance = 0.0;
  stage.settings.symmetry_switches.word2 = kFalse;  // R2ND
  stage.settings.symmetry_switches.word4 = kTrue;   // final properties
  stage.settings.symmetry_switches.word5 = 0;       // SEIG level
  // Without symmetry tables the SEIG representation range defaults to 0 to 0.
  // check_search_settings is run only in symmetric runs, so that range is never checked.
  const int r = ltrue(stage.settings.symmetry_switches.symm_run) ? totally_symmetric_representation(stage.tables) : 0;
  eigsh = EigenvectorSearchSettings{};
  eigsh.first_rep = r;
  eigsh.last_rep = r;
  stage.settings.pressure_and_strain.pressure_pa = 0.0;
  setplx.tidy = 60.0;
}

// PRES: the value is the second word of the line read as a free-form number (an exponent is
// allowed here, unlike the tokenizer's numbers), the optional third word its unit.
bool parse_free_real(const std::string& s, double& value) {
  // Optional sign, digits with at most one point, an optional exponent introduced by E or D
  // (or a bare sign), at least one mantissa digit.
  std::size_t i = 0;
  // T is a normalised copy for strtod, in which a D exponent or a bare-sign exponent becomes E.
  // For example "1.5D-3" and "1.5-3" both become "1.5E-3".
  std::string t;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) t += s[i++];
  int digits = 0;
  bool point = false;
  // A second point ends the mantissa. It then fails the exponent test below, so "1.5.2" is
  // refused.
  while (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || (s[i] == '.' && !point))) {
    if (s[i] == '.') point = true; else ++digits;
    t += s[i++];
  }
  // A mantissa with no digit, such as "." or "-", is refused.
  if (digits == 0) return false;
  if (i < s.size()) {
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(s[i])));
    if (c == 'E' || c == 'D') ++i;
    else if (c != '+' && c != '-') return false;
    t += 'E';
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) t += s[i++];
    int exp_digits = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
      t += s[i++];
      ++exp_digits;
    }
    // An exponent needs at least one digit and must end the word: "1E" and "1E5x" are both
    // refused.
    if (exp_digits == 0 || i != s.size()) return false;
  }
  // An overflowing exponent, such as "1D400", gives an infinite value here. pres then stops on it.
  value = std::strtod(t.c_str(), nullptr);
  return true;
}

void pres(RunEnthalpy& enthalpy) {
  const shared::Tokenizer& tk = shared::tokenizer();
  // The scan is bounded both by the record length and by the buffer size, so substr never reaches
  // past the characters held.
  const int columns = std::min<int>(tk.work.record_length, static_cast<int>(tk.workch.size()));
  std::string words[3];
  int nword = 0;
  // Words are runs of non-blanks, and at most three are taken. The first is the keyword PRES
  // itself.
  for (int c = 0; c < columns && nword < 3;) {
    if (tk.workch[static_cast<std::size_t>(c)] == ' ') {
      ++c;
      continue;
    }
    int e = c;
    while (e < columns && tk.workch[static_cast<std::size_t>(e)] != ' ') ++e;
    words[nword++] = tk.workch.substr(static_cast<std::size_t>(c), static_cast<std::size_t>(e - c));
    c = e;
  }
  // A PRES line without a value leaves the pressure as it was (0 by default) and only prints it.
  if (nword >= 2) {
    double value = 0.0;
    if (!parse_free_real(words[1], value)) {
      fortio::write(6, R"(1X,'ERROR - Bad real number for the pressure: ',A)", words[1]);
      fortio::stop(fortio::kFatal);
    }
    // Without a third word the value is taken in Pa.
    if (nword == 3) {
      const std::string& u = words[2];
      // Positions past the end of the unit read as a blank, so a short unit such as "G" fails the
      // P and A tests instead of indexing past the string.
      auto up = [&](std::size_t k) {
        return k < u.size() ? static_cast<char>(std::toupper(static_cast<unsigned char>(u[k]))) : ' ';
      };
      double factor = 0.0;
      if (up(0) == 'K') factor = 1000.0;
      if (up(0) == 'M') factor = 1000000.0;
      if (up(0) == 'G') factor = 1000000000.0;
      // Only the first three characters are tested, without regard to case. "kpa" and "GPa" are
      // accepted; "Pa" is refused because its first letter gives no factor. For example "PRES 1.5
      // GPa" stores 1.5e9.
      if (factor == 0.0 || up(1) != 'P' || up(2) != 'A') {
        fortio::write(6, R"(1X,'Pressure unit was not understood')");
        fortio::write(6, R"(1X,'Pressure unit entered ',A)", u + " ");
        fortio::write(6, R"(1X,'Pressure units allowed kPa,MPa,GPa')");
        fortio::stop(fortio::kFatal);
      }
      value *= factor;
    }
    // A finite value can still overflow once scaled, for example "1E300 GPa".
    if (!std::isfinite(value)) {
      fortio::write(6, R"(1X,'ERROR - PRES pressure is not finite: ',A)", words[1] + (nword == 3 ? " " + words[2] : ""));
      fortio::stop(fortio::kFatal);
    }
    enthalpy.pressure_pa = value;
  }
  if (output_on()) fortio::write(6, R"(1X,'Pressure set to ',E10.2,' Pa')", enthalpy.pressure_pa);
}

// This warning serves both orders. NOPR after SEIG is ignored, and SEIG after NOPR turns the final
// properties back on.
void seig_nopr_warning() {
  if (output_on()) fortio::write(6, R"(/,' Warning - NOPR keyword not allowed with SEIG',' - Ignored',/)");
}

// The eigenvector search of a symmetry-adapted run indexes the representation blocks and
// their eigenvectors and divides its range by the steps less one: each value must lie where
// the search can use it.
void check_search_settings(const EigenvectorSearchSettings& eigsh, const InterfaceTables& tables, int seig_level) {
  const int nrep = tables.symmi.nrep;
  const std::string steps = std::to_string(eigsh.steps);
  const std::string reps = std::to_string(eigsh.first_rep) + " to " + std::to_string(eigsh.last_rep);
  const std::string vectors = std::to_string(eigsh.first_vector) + " to " + std::to_string(eigsh.last_vector);
  if (eigsh.steps < 2) settings_error("SEIG number of steps " + steps + " is below 2");
  // Representations must form a non-empty range within 1..NREP. For example, with 4
  // representations, "2 to 5" is refused.
  if (eigsh.first_rep < 1 || eigsh.first_rep > eigsh.last_rep || eigsh.last_rep > nrep) {
    settings_error("SEIG representations " + reps + " are not a range of 1 to " + std::to_string(nrep));
  }
  if (eigsh.first_vector < 1) {
    settings_error("SEIG first eigenvector " + std::to_string(eigsh.first_vector) + " is below 1");
  }
  // The last eigenvector is checked only at level 2 or above, the levels at which SEIG reads a
  // vector range from its line.
  if (seig_level >= 2 && eigsh.last_vector < eigsh.first_vector) {
    settings_error("SEIG eigenvectors " + vectors + " are not a range");
  }
}

// End of the block: formula units, the default mode, the summary.
void finish_block(Stage& stage) {
  const RelaxationSettings& wupd = stage.settings.wupd;
  const ConvergenceLimits& acrlx = stage.settings.acrlx;
  StageControl& itcntl = stage.itcntl;
  const SymmetrySwitches& clsymm = stage.settings.symmetry_switches;
  // These checks run after STAR, so SEIG may appear anywhere in the block.
  if (ltrue(clsymm.symm_run) && clsymm.word5 >= 1) check_search_settings(stage.eigsh, stage.tables, clsymm.word5);
  const int units = composition_formula_units(stage.model);
  // A Z of 0 means no ZVAL was given. The composition count is then stored both in the model and
  // in word 51 of the FDAT header.
  if (stage.model.molecule_data.z == 0) {
    stage.model.molecule_data.z = units;
    stage.tables.fdat.cicsd(51) = units;
    if (output_on()) {
      fortio::write(6, R"(/,' Number of formula units per cell',/,' Set equal to number of molecules per cell  =',I8,/)",
                    units);
      // Every energy per mole is the cell's energy over Z: say that Z is a guess, so that a
      // user whose formula unit is another sees why the energies are a multiple of theirs.
      fortio::write(6, R"(' Z was not given (ZVAL): it has been guessed from the composition of the cell,',/,)"
                       R"(' the largest number of identical formula units the cell divides into.',/,)"
                       R"(' Energies per mole are per formula unit: give ZVAL if yours is another.',/)");
    }
  } else if (stage.model.molecule_data.z != units && output_on()) {
    // A Z given that differs from the count is kept; only a warning is printed.
    fortio::write(6, R"(/,' Warning - number of formula units per cell = ',I8,/,)"
                     R"(' which differs from number of molecules per cell =',I8)",
                  stage.model.molecule_data.z, units);
  }
  // Mode 0 means no CONV, CONP or FIX line was read, and a variable-cell relaxation is chosen.
  if (itcntl.mode == 0) itcntl.mode = 2;
  // Energy-only evaluations give the minimiser no gradient to follow.
  if (itcntl.order == 0 && itcntl.cycle_limit > 0) {
    settings_error("ENGO 0 (energy only) cannot be used with MAXI above 0");
  }
  if (output_on()) {
    if (itcntl.constant_volume()) {
      fortio::write(6, R"(/,' Start relaxation at constant volume',/)");
    } else {
      fortio::write(6, R"(/,' Start variable-cell relaxation',/)");
    }
    if (itcntl.atoms_held()) fortio::write(6, R"(/,' Relaxation of free atoms only ',/)");
    // The step cap is printed in Angstroms and the rotation cap in degrees. The two limits are
    // printed as stored, in lattice units.
    fortio::write(6,
                  R"(/,' Maximum number of iterations = ',34X,I4,/,)"
                  R"(' Maximum relaxation of a coordinate per cycle (Angstroms)',' = ',E16.8,/,)"
                  R"(' Maximum rotation of a molecule per cycle (Degrees)',' = ',E16.8,/,)"
                  R"(' Maximum number of hessian updates before recalculation = ',8X,I8,/,)"
                  R"(' Iteration will terminate when all displacements are less ','than ',E16.8,/,)"
                  R"(' Iteration will also terminate when dot product of gradient',)"
                  R"(' and displacement vectors is less than ',E16.8)",
                  fortio::wide(itcntl.cycle_limit), wupd.maxd * stage.model.lattice.unit, wupd.max_rotation * kDegreesPerRadian, wupd.maxu,
                  acrlx.displacement_limit, acrlx.gradient_limit);
    if (ltrue(wupd.wcal_gdpo) || ltrue(wupd.wcal_ngcv)) {
      fortio::write(6, R"(/,' Hessian will be recalculated if surface is abnormal',/)");
    }
  }
  if (itcntl.cycle_limit > 0) stage.settings.directive_state.cuto_given = kFalse;
}

}  // namespace

int composition_formula_units(const RunModel& model) {
  // The elements of every unit, by molecule number (free ions have numbers of their own).
  std::map<int, std::vector<std::string>> units;
  for (int i = 1; i <= model.basis_atoms; ++i) {
    const AtomRecord& atom = record_of(model.atom_records, i);
    // Only the first two label characters name the element; a shorter label gives a shorter
    // string.
    std::string element = atom.label.substr(0, 2);
    for (char& c : element) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));  // Al and AL
    units[atom.molecule].push_back(element);
  }
  std::vector<std::vector<std::string>> compositions;
  for (auto& [molecule, elements] : units) compositions.push_back(std::move(elements));
  return shared::formula_units(std::move(compositions));
}

void setpl(Stage& stage) {
  RelaxationSettings& wupd = stage.settings.wupd;
  ConvergenceLimits& acrlx = stage.settings.acrlx;
  StageControl& itcntl = stage.itcntl;
  MinimiserSizes& mstmi = stage.mstmi;
  int& cstiff = stage.cstiff;
  EigenvectorSearchSettings& eigsh = stage.eigsh;
  InertSettings& setplx = stage.setplx;
  // Every settings block starts from the defaults. Nothing read in an earlier block carries over,
  // apart from the fields that set_defaults leaves alone.
  set_defaults(stage);
  const double unit = stage.model.lattice.unit;
  const shared::Tokenizer& tk = shared::tokenizer();
  while (true) {
    int status = 0;
    int pos = 0;
    input(5, status, pos);
    // A line without words is passed over; it never repeats an earlier keyword.
    if (tk.work.count == 0) continue;
    // The word starts as four blanks and is filled by inpa, so a three-letter keyword matches its
    // padded name in kKey.
    std::string word = "    ";
    shared::inpa(word, 4, 0);
    switch (keyword_index(word)) {
      case kConv:
        // CONV after FIX (mode 3 or 4) is ignored, so that FIX's mode stands.
        if (itcntl.mode < 3) {
          itcntl.mode = 1;
          mstmi.nvar = ltrue(stage.settings.symmetry_switches.symm_run) ? symmetric_coordinate_count(stage.tables, false) : molecule_variables(stage.model, false);
        }
        break;
      case kConp:
        if (itcntl.mode < 3) itcntl.mode = 2;
        break;
      case kMaxi: {
        // A negative count would be taken as 0 (the structure evaluated, not relaxed) without a
        // word: a sign typed by mistake, or a count meant as "no limit", is refused instead.
        const int v = next_int();
        if (v < 0) settings_error("MAXI " + std::to_string(v) + ": the number of cycles must not be negative (MAXI 0 evaluates the structure without relaxing it)");
        itcntl.cycle_limit = v;
        break;
      }
      case kMaxd: {
        const double v = next_real();
        // A step cap of zero or less would let the minimiser propose nothing, and a run would
        // report a valid minimisation without having moved.
        if (!(v > 0.0)) settings_error("MAXD must be greater than zero");
        // MAXD sets the rotation cap too. A MAXT line has effect only if it comes after MAXD.
        wupd.maxd = v / unit;
        wupd.max_rotation = wupd.maxd;
        break;
      }
      case kMaxu: wupd.maxu = next_int(); break;
      case kLimi:
        // LIMI and LIMG share limit_as_read, and the later of the two decides the value kept
        // there.
        itcntl.limit_as_read = next_real();
        acrlx.displacement_limit = itcntl.limit_as_read / unit;
        break;
      case kWcal: {
        int kind = 0;
        do {
          std::string w = "    ";
          shared::inpa(w, 4, 0);
          if (w == "GDPO") {
            wupd.wcal_gdpo = kTrue;
          } else if (w == "NGCV") {
            wupd.wcal_ngcv = kTrue;
          } else {
            fortio::write(6, R"(/,' ERROR - Unrecognised keyword ')");
            fortio::stop(fortio::kFatal);
          }
          // The loop reads another word while the next item's kind is 2. Any word other than GDPO
          // or NGCV stops the run.
          shared::inpt(kind);
        } while (kind == 2);
        break;
      }
      case kCore: case kShel: case kAll: case kNone:
        // These retired keywords only warn and change nothing.
        if (output_on()) fortio::write(6, R"(/,' Warning: This directive is no longer used,',1X,'use FIX instead',/)");
        break;
      case kFix:
        if (ltrue(cstiff) && output_on()) {
          fortio::write(6, R"(/,' Warning - FIX must be used with FLOP',' unless fixed atoms are ghost atoms',/)");
        }
        // FIX turns mode 1 (CONV) into 3 and any other mode into 4. CONV must therefore come
        // before FIX for the held relaxation to keep constant volume.
        itcntl.mode = itcntl.mode == 1 ? 3 : 4;
        break;
      case kStdc: wupd.stdc = kTrue; break;
      case kEngo: {
        const int v = next_int();
        if (v < 0) settings_error("ENGO must not be negative");
        // Only the remainder modulo 4 is kept: ENGO 5 gives order 1.
        itcntl.order = v % 4;
        break;
      }
      case kTidy: setplx.tidy = next_real(); break;
      case kLimg:
        itcntl.limit_as_read = next_real();
        acrlx.gradient_limit = itcntl.limit_as_read / unit;
        break;
      case kUdte:
        wupd.udte = next_real();
        if (output_on()) {
          fortio::write(6,
                        R"(/,' Hessian will be updated when ',/,)"
                        R"(' (1.0+UDTE*ALPHA2/ALPHAM)*(1.0-ABS(GD2/GD1)) > 0.75 ',/,)"
                        R"(' ALPHA2 = Greatest shift of an ion since last update',/,)"
                        R"(' ALPHAM = Maximum allowed shift per iteration',/,)"
                        R"(' UDTE = ',E16.8,' = User defined parameter (default ZERO)',/,)"
                        R"(' GD1 and GD2 = Energy changes in search direction.',/)",
                        wupd.udte);
        }
        break;
      case kNtoq:
        // NTOQ only prints its message; no setting changes.
        if (output_on()) fortio::write(6, R"(/,/,/,20X,' TORQUES SWITCHED OFF!!!!!!!',/,/,/)");
        break;
      case kFlop:
        // This stage moves rigid molecules only: FLOP would count site variables in arrays
        // sized for molecule variables.
        settings_error("FLOP (non-rigid molecules) cannot be used in this rigid-molecule stage");
      case kVide: {
        const int v = next_int();
        if (v <= 0) {
          fortio::write(6, R"('ERROR - Zero or negative number given',' with VIDE option')");
          fortio::stop(fortio::kFatal);
        }
        setplx.video_every = v;
        if (output_on()) fortio::write(6, R"(/,1X,'Will write video frame every ',I4,' cycles')", fortio::wide(v));
        break;
      }
      // Degrees to radians: MAXT 3 stores about 0.0524.
      case kMaxt: wupd.max_rotation = next_real() / kDegreesPerRadian; break;
      case kCcls: {
        ContactSettings& cctac = stage.settings.contact_settings;
        // The distance is stored in lattice units. An optional count follows, capped at 2500 (CCLS
        // 3.0 5000 keeps 2500) and defaulting to 400, then an optional mode defaulting to 1.
        cctac.distance = next_real() / unit;
        int kind = 0;
        shared::inpt(kind);
        if (kind == 3) {
          cctac.pairs_kept = std::min(next_int(), 2500);
        } else {
          cctac.pairs_kept = 400;
        }
        shared::inpt(kind);
        cctac.mode = kind == 3 ? next_int() : 1;
        stage.settings.contact_switch.requested = kTrue;
        break;
      }
      case kR2nd: stage.settings.symmetry_switches.word2 = kTrue; break;
      case kSeig: {
        // Level 0 or 1 reads nothing more. Above 1, seven numbers follow in this order: lower and
        // upper bounds, steps, first and last representation, first and last eigenvector.
        const int n = next_int();
        stage.settings.symmetry_switches.word5 = n;
        if (!ltrue(stage.settings.symmetry_switches.word4)) {
          seig_nopr_warning();
          stage.settings.symmetry_switches.word4 = kTrue;
        }
        if (n > 1) {
          eigsh.lower = next_real();
          eigsh.upper = next_real();
          eigsh.steps = next_int();
          eigsh.first_rep = next_int();
          eigsh.last_rep = next_int();
          eigsh.first_vector = next_int();
          eigsh.last_vector = next_int();
        }
        break;
      }
      case kNopr:
        // NOPR is refused once SEIG has set a level above zero, since the search needs the final
        // properties.
        if (stage.settings.symmetry_switches.word5 > 0) {
          seig_nopr_warning();
        } else {
          stage.settings.symmetry_switches.word4 = kFalse;
        }
        break;
      case kStar:
        // STAR ends the block: the settings are checked, completed and summarised before setpl
        // returns.
        finish_block(stage);
        return;
      case kPres: pres(stage.settings.pressure_and_strain); break;
      // Keywords accepted and ignored in this stage, so that an input written for other stages
      // still reads.
      case kSubs: case kFite: case kFitw: case kTstg: case kTstw: case kAccg: case kCour: case kShtr:
      case kThbr: case kTorr: case kEllr: case kDmar: case kCouw: case kShtw: case kThbw: case kTorw:
      case kEllw: case kDmaw:
        break;
      default:
        // Any other word stops the run, naming the word as read.
        fortio::write(6, R"(/,' ERROR - Unrecognised keyword ',A4,/,'         found whilst reading VARN parameters')",
                      word);
        fortio::stop(fortio::kFatal);
    }
  }
}

}  // namespace kalmort
