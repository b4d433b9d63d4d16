// minimiser/input/settings_directives.cpp — the settings directives, defaults and RESE.
#include "input/settings_directives.hpp"

#include <cmath>
#include <string>

#include "crystal/bond_tables.hpp"
#include "crystal/capacities.hpp"
#include "crystal/lattice_block.hpp"
#include "crystal/molecule_blocks.hpp"
#include "crystal/multipole_blocks.hpp"
#include "crystal/polarisability_blocks.hpp"
#include "crystal/species_blocks.hpp"
#include "fortio/format.hpp"
#include "fortio/report_and_screen.hpp"
#include "fortio/stop.hpp"
#include "fortio/units.hpp"
#include "input/bonded_lists.hpp"
#include "input/directive_table.hpp"
#include "input/input_blocks.hpp"
#include "run_settings/record_reader.hpp"
#include "evaluation/sum_constants.hpp"
#include "math_constants.hpp"
#include "physical_constants.hpp"
#include "potentials/potential_blocks.hpp"
#include "run_settings/cutoffs.hpp"
#include "run_settings/print_control.hpp"
#include "run_settings/run_control.hpp"
#include "run_settings/stage_settings.hpp"
#include "run_settings/timing.hpp"
#include "tokenizer.hpp"

namespace kalmort {
namespace {

using shared::kFalse;
using shared::kTrue;
using shared::ltrue;

constexpr double kDegree = 0.01745329251993889;  // radians per degree
constexpr double kMaxLatticeUnit = 1.0e6;        // Å, exclusive

using shared::next_int;
using shared::next_real;

// TITL: title lines up to ENDS, echoed and kept in the FDAT text area for the structure files.
void titl(TitleState& title_state, FdatFields& fdat) {
  if (output_on()) {
    fortio::write(6, "/,/,/");
    fortio::write(6, R"(/,1X,78("="),/)");
  }
  shared::Tokenizer& t = shared::tokenizer();
  while (true) {
    int status = 0;
    int last = 0;
    input(5, status, last);
    std::string word = "    ";
    shared::inpa(word, 4, 0);
    if (t.work.count > 0 && word == "ENDS") {
      if (output_on()) fortio::write(6, R"(/,1X,78("="),/)");
      return;
    }
    const int n = ++fdat.txtrec(21);
    if (n > 20) {
      if (n == 21 && output_on()) {
        fortio::write(6, R"(/," Maximum of 20 lines of text in title"," remaining lines ignored")");
      }
      continue;
    }
    if (output_on()) {
      fortio::write(6, "1X,80A1", fortio::Chars{std::string_view(t.workch).substr(0, static_cast<std::size_t>(last))});
    }
    // The line and one blank after its last word.
    int length = 0;
    if (t.work.count > 0) {
      const std::size_t k = static_cast<std::size_t>(t.work.count - 1);
      length = t.work.start[k] + t.work.length[k];
    }
    // The text area holds 1600 characters; what does not fit is dropped, never written over
    // the element symbols and atom labels that follow it.
    const int used = fdat.cicsd(7);
    const int room = kTitleCapacity - used;
    if (length > room) {
      if (!title_state.overflow_reported && output_on()) {
        fortio::write(6, R"(/," Title text beyond ",I5," characters ignored",/)", kTitleCapacity);
      }
      title_state.overflow_reported = true;
      length = room > 0 ? room : 0;
    }
    for (int i = 0; i < length; ++i) {
      fdat.chicsd[static_cast<std::size_t>(kTitleStart - 1 + used + i)] = t.workch[static_cast<std::size_t>(i)];
    }
    fdat.txtrec(n) = length;
    fdat.cicsd(7) += length;
  }
}

// PRIN: option words with integer levels.
void prin(RunSettings& settings) {
  static const char* const kIprint[19] = {"REG1", "REG2", "RECI", "SYMM", "VARN", "CLAS", "LATT",
                                          "BASI", "STRU", "MATR", "ENGY", "MINI", "BOND", "POTE",
                                          "TORS", "PHON", "MOLE", "EPRS", "GEOM"};
  int kind = 0;
  shared::inpt(kind);
  if (kind == 1) return;
  std::string iprnt = "    ";
  while (true) {
    shared::inpa(iprnt, 4, 0);
    shared::inpt(kind);
    if (kind == 1) break;
    if (kind == 2) continue;  // an option without a value: the next word is an option
    if (kind == 4) return;    // a real value ends the line: nothing more is set
    const int value = next_int();
    for (int k = 1; k <= 19; ++k) {
      if (iprnt == kIprint[k - 1]) settings.print_levels.option(k) = value;
    }
  }
  if (output_on()) {
    fortio::write(6, R"(1X,"The printing options are as follows.",/,20(2X,A4),/)", "VARN", "LATT",
                  "BASI", "MINI", "MOLE", "GEOM");
    const PrintControl& levels = settings.print_levels;
    fortio::write(6, "20(1X,I5)", levels.varn, levels.latt, levels.basi, levels.mini, levels.mole, levels.geom);
  }
}

void cuto(RunModel& model, RunSettings& settings) {
  CutoffRadii& regcut = settings.cutoffs;
  const double a = next_real();
  const double rc = next_real();
  const double theta = next_real();
  // Every length of the run is a multiple of the lattice unit, and the cut-off bounds every
  // real-space sum: a value outside these limits is refused and nothing is stored.
  bool refused = false;
  if (!(a > 0.0 && a < kMaxLatticeUnit)) {
    if (output_on()) {
      fortio::write(6, R"(/," ERROR - CUTO lattice unit must lie above 0 and below 1000000 Angstroms, value read in is ",1P,E12.4,/)", a);
    }
    refused = true;
  }
  if (!(rc > 0.0)) {
    if (output_on()) {
      fortio::write(6, R"(/," ERROR - CUTO cut-off must be given and above 0 lattice units, value read in is ",1P,E12.4,/)", rc);
    }
    refused = true;
  }
  if (refused) {
    settings.directive_state.input_error = kTrue;
    return;
  }
  model.lattice.unit = a;
  regcut.rd_cutoff = rc;
  regcut.angle_tolerance = theta * kDegree;
  settings.directive_state.cuto_given = kTrue;
  if (output_on()) {
    fortio::write(6,
                  R"(1X,"                 C-vector magnitude= ",F10.6," Angstroms",/,1X,"Cut off for repulsion-dispersion potentials = ",F10.6," Angstroms ")",
                  a, rc * a);
  }
}

void accm(RunSettings& settings) {
  EwaldConstants& ewald = settings.ewald_constants;
  if (ltrue(settings.directive_state.basi_given)) {
    if (output_on()) {
      fortio::write(6, R"(/," ERROR - madelung sum accuracy must be read in before"," basis atoms are read in.")");
    }
    settings.directive_state.input_error = kTrue;
  }
  ewald.accuracy = next_real();
  int kind = 0;
  shared::inpt(kind);
  ewald.weighting = kind == 4 ? next_real() : 1.0;
  if (output_on()) {
    fortio::write(6, R"(/," Madelung sum accuracy redefined to ",E12.4,/,/," reciprocal space weighting = ",E12.4,/)",
                  ewald.accuracy, ewald.weighting);
  }
}

void irec() {
  const int n = next_int();
  shared::Tokenizer& t = shared::tokenizer();
  t.work.record_length = n;
  if (output_on()) fortio::write(6, R"(/," Input data set has record length of ",I5)", n);
  if (n > 80) {
    t.work.record_length = 120;
    if (output_on()) fortio::write(6, R"(" Record length too large - reset to 120",/)");
  }
}

void zval(RunModel& model, RunSettings& settings) {
  if (ltrue(settings.directive_state.symm_or_fdat)) {
    fortio::write(6, R"(/," Error - ZVAL must be input before SYMM or FDAT",/)");
    fortio::stop(fortio::kFatal);
  }
  // Every energy per mole is the cell's energy over Z: a Z below 1 would turn the lattice
  // energy's sign or give none, so it is refused and Z is left as it was.
  const int z = next_int();
  if (z < 1) {
    if (output_on()) {
      fortio::write(6, R"(/," ERROR - ZVAL: the number of formula units per cell must be at least 1,",)"
                       R"(" value read in is",I8,/)", z);
    }
    settings.directive_state.input_error = kTrue;
    return;
  }
  model.molecule_data.z = z;
  if (output_on()) {
    fortio::write(6, R"(/," Number of formula units per cell"," (read from input file) =",I8,/)", model.molecule_data.z);
  }
}

// A per-molecule table index from the directive line; reports an index outside the table.
bool molecule_index_ok(RunSettings& settings, int m, const char* directive) {
  if (m >= 1 && m <= kMaxMolecules) return true;
  if (output_on()) {
    fortio::write(6, R"(/," ERROR - molecule number ",I8," on the ",A4," directive is outside 1 to ",I6,/)", m,
                  directive, kMaxMolecules);
  }
  settings.directive_state.input_error = kTrue;
  return false;
}

// A damping constant of DIND or DDMP (1/bohr) for molecule M as read on the directive's line.
// A negative constant has no meaning (the Tang–Toennies factor of a negative argument is no
// damping): it is refused, naming the line, and the molecule keeps what it had. A constant of 0
// is how VESTROMAL writes a molecule type its definition file gave none: the molecule has no
// value of its own, so its pairs take their partner's and a pair of two such molecules is not
// damped; the report and the screen say so, as a reader of "0" may expect no damping at all.
bool damping_value_ok(RunSettings& settings, const char* directive, int m, double d) {
  if (d < 0.0) {
    if (output_on()) {
      fortio::write(6, R"(/," ERROR - ",A4," on line",I7," of ",A,": the damping constant of molecule",I6," is negative,",)"
                       R"(1P,E12.4," per bohr;",/," give a positive constant, or 0 for none",/)",
                    directive, fortio::records_read(5), fortio::unit_file_name(5), m, d);
    }
    settings.directive_state.input_error = kTrue;
    return false;
  }
  if (d == 0.0) {
    fortio::screen_and_report(output_on(),
                              R"(/," Warning - ",A4," on line",I7," of ",A,": molecule",I6," has the damping constant 0, that is none of",)"
                              R"(" its own:",/," its pairs take the constant of their partner, and a pair of two molecules without one",)"
                              R"(" is not damped",/)",
                              directive, fortio::records_read(5), fortio::unit_file_name(5), m);
  }
  return true;
}

void dind(RunModel& model, RunSettings& settings) {
  Polarisabilities& polarisabilities = model.polarisabilities;
  if (!ltrue(polarisabilities.induce)) {
    if (output_on()) {
      fortio::write(6, R"(/," DAMPing has been requested before POLZ section.  Exiting.",/)");
    }
    fortio::stop(fortio::kFatal);
  }
  const int m = next_int();
  const double d = next_real();
  if (!molecule_index_ok(settings, m, "DIND")) return;
  if (!damping_value_ok(settings, "DIND", m, d)) return;
  // A second DIND for one molecule replaces the first: a line meant for another molecule, or
  // a value changed in one place only, would otherwise pass unseen.
  const int line = fortio::records_read(5);
  const int earlier = polarisabilities.fdamp_line(m);
  if (earlier > 0 && earlier != line) {
    fortio::screen_and_report(output_on(),
                              R"(/," Warning - DIND on line",I7," of ",A,": molecule",I6," was given the damping constant",)"
                              R"(1P,E12.4," on line",I7,";",/," the value",E12.4," of this line replaces it",/)",
                              line, fortio::unit_file_name(5), m, polarisabilities.mol_fdamp(m), earlier, d);
  }
  polarisabilities.mol_fdamp(m) = d;
  polarisabilities.fdamp_line(m) = line;
  polarisabilities.ldamp = kTrue;
  if (output_on()) {
    if (m == 1) {
      fortio::write(6, R"(/," Induction damping has been requested",/," Molecule",5X,"Damping parameter")");
    }
    fortio::write(6, "I8,10X,E12.4", m, d);
  }
}

void ddmp(RunModel& model, RunSettings& settings) {
  const int m = next_int();
  const double d = next_real();
  if (!molecule_index_ok(settings, m, "DDMP")) return;
  // The parameter is given per bohr and stored per lattice unit: without a lattice unit the
  // conversion would silently switch the damping off.
  if (model.lattice.unit == 0.0) {
    if (output_on()) {
      fortio::write(6, R"(/," ERROR - DDMP needs the lattice unit: CUTO must be given before DDMP",/)");
    }
    settings.directive_state.input_error = kTrue;
    return;
  }
  if (!damping_value_ok(settings, "DDMP", m, d)) return;
  if (output_on()) {
    if (m == 1) {
      fortio::write(6, R"(/," Dispersion damping has been requested",/," Molecule",5X,"Damping parameter")");
    }
    fortio::write(6, "I8,10X,E12.4", m, d);
  }
  model.dispersion_damping(m) = d * model.lattice.unit / shared::kBohrAngstrom;
}

// SPLI: every cut-off keeps its value as the start of a taper of width t and grows by x.
void spli(RunModel& model, RunSettings& settings) {
  EwaldConstants& ewald = settings.ewald_constants;
  CutoffRadii& regcut = settings.cutoffs;
  if (!ltrue(settings.directive_state.basi_given)) {
    if (output_on()) {
      fortio::write(6, R"(/," ERROR - crystal basis must be defined before spline limits")");
    }
    settings.directive_state.input_error = kTrue;
  }
  const double t = next_real();
  const double x = next_real();
  regcut.taper = kTrue;
  if (output_on()) {
    fortio::write(6,
                  R"(/," Potentials will be cutoff with a spline terminating at ",F8.2,"Angstroms",/," with limit in expansion set to ",F8.2," Angstroms",/)",
                  t, x);
  }
  const double tw = t / model.lattice.unit;
  const double xw = x / model.lattice.unit;
  regcut.spline_width = tw;
  regcut.spline_extension = xw;

  regcut.ewald_taper_start = regcut.ewald_cutoff;
  regcut.ewald_taper_end = regcut.ewald_cutoff + tw;
  regcut.ewald_cutoff += xw;

  // The taper multiplies the screened terms erfc(ηr)/r by S(r) from the window's start on, so
  // the real-space half is the Ewald one only where S = 1. For the sum to keep the accuracy A
  // that ACCM asks for, the screened terms must have decayed to it before the taper begins:
  // exp(−η² r_start²) = 1/A, η = sqrt(ln A)/r_start, the criterion by which parmad chose η for
  // Rc (a single SPLI therefore keeps the split of BASI). The extended cut-off then only takes in
  // pairs whose screened terms lie below the accuracy. Choosing η for the extended cut-off
  // instead would leave erfc(ηr) of the order of 1e-3 where the taper starts, and the taper would
  // cut away a real part of the sum (2e-4 of a Madelung energy). The reciprocal cut-off follows
  // η with the same accuracy, exp(−(π Gcut/η)²) = 1/A.
  const double rs = regcut.ewald_taper_start;
  if (rs > 0.0 && ewald.accuracy > 1.0 && model.lattice.volume > 0.0) {
    const double s = std::sqrt(std::log(ewald.accuracy));
    const double eta = s / rs;
    ewald.quarter_inv_eta2 = 1.0 / (4.0 * eta * eta);
    ewald.pi_over_v_eta2 = shared::kPi / (model.lattice.volume * eta * eta);
    ewald.eta = eta;
    ewald.table_r2 = 10.0 / (eta * eta);
    regcut.gcut = s * s / (shared::kPi * rs);  // = sη/π
  }
  // Before BASI (an input error already) there is no η to keep; the words stay as they are.
  if (output_on()) {
    fortio::write(6,
                  R"(/,/," Cut off value for direct lattice sum = ",F12.6," lattice units",/," Cut off value for reciprocal lattice sum = ",F12.6," reciprocal lattice units",/," Values of the"," constants used in these summations are:",/,"Eta parameter for division of sum between real and reciprocal",1X,"lattice=",F12.6,/,"PI/(ETA^2 * Vol.Cell) = ",F12.6,/,/)",
                  regcut.ewald_cutoff, regcut.gcut, ewald.eta, ewald.pi_over_v_eta2);
  }

  MoleculePairTranslations& window = model.molecule_pairs;
  window.taper_start = window.multipole_cutoff;
  window.taper_end = window.multipole_cutoff + tw;
  window.multipole_cutoff += xw;

  regcut.rd_taper_start = regcut.rd_cutoff;
  regcut.rd_taper_end = regcut.rd_cutoff + tw;
  regcut.rd_cutoff += xw;
}

// The settings RESE restores, which start-up sets as well.
void common_defaults(RunModel& model, RunSettings& settings) {
  settings.print_levels = PrintControl{};

  // RESE lets the directives after it run, but the errors before it stay in the report: the run
  // still ends with the failure status.
  if (shared::ltrue(settings.directive_state.input_error)) fortio::note_failure();
  settings.directive_state.input_error = kFalse;
  settings.directive_state.latt_given = kFalse;
  settings.directive_state.basi_given = kFalse;
  settings.directive_state.pote_given = kFalse;
  settings.directive_state.thbo_given = kFalse;
  settings.directive_state.cuto_given = kFalse;
  settings.directive_state.mole_given = kFalse;
  settings.directive_state.tors_given = kFalse;

  settings.readpt = kFalse;
  settings.rest.dbas = 1;
  settings.cell_charge.charged_cell_allowed = kFalse;
  settings.nion = kFalse;
  settings.cluster = kFalse;
  settings.symmetry_switches.symm_run = kFalse;
  settings.symmetry_switches.fdat_read = kFalse;
  model.molecule_data.z = 0;
  model.species_multipoles.scale_factor = 1.0;
  model.atom_flags.scal_given = kFalse;
  settings.ewald_constants.accuracy = 1000000.0;
  settings.ewald_constants.weighting = 1.0;
  model.lattice.accuracy = 1.0e-6;
  settings.cutoffs.min_separation = 1.0e-6;
  model.molecule_pairs.multipole_cutoff = 0.0;
  shared::tokenizer().work.record_length = 120;
  shared::tokenizer().work.records_read = 0;
  model.mole_read = kFalse;
  model.three_body_read = kFalse;
  model.torsion_read = kFalse;
  model.two_body_records = 0;
  model.three_body_records = 0;
  model.torsion_records = 0;
  model.species_data.species_count = 0;
  settings.route.word2 = "THBR";
  settings.acrlx.displacement_limit = 5.0e-6;
  settings.wupd.maxu = 1000;
  settings.wupd.wcal_gdpo = kFalse;
  settings.wupd.wcal_ngcv = kFalse;
  settings.wupd.stdc = kFalse;
  settings.wdump.stage_skip = kFalse;
}

}  // namespace

void set_startup_defaults(RunModel& model, RunSettings& settings, FdatFields& fdat) {
  common_defaults(model, settings);
  settings.directive_state.ther_given = kTrue;
  settings.directive_state.symm_or_fdat = kFalse;
  settings.logext = kFalse;
  settings.exth = 0.0;
  settings.cutoffs.spline_width = 0.0;
  settings.cutoffs.spline_extension = 0.0;
  settings.cutoffs.taper = kFalse;
  for (int k = 2; k <= 11; ++k) settings.timing_table.word(k) = 0.0;
  settings.timing_table.setup_taken = false;
  settings.void_flag = kFalse;
  // FDAT header of a structure that has no FDAT data: marker, reference code, space group.
  fdat.chicsd.replace(0, 17, "#UNKNOWN P1      ");
  fdat.cicsd.fill(0);
  fdat.cicsd(2) = 3;
  fdat.cicsd(5) = 2;
  fdat.cicsd(16) = 1;
  fdat.cicsd(18) = 2;
  fdat.cicsd(51) = 1;
}

void rese(RunModel& model, RunSettings& settings) {
  common_defaults(model, settings);
  settings.directive_state.ther_given = kFalse;
  settings.print_levels.varn = 12;
}

void stored_directive(RunModel& model, RunSettings& settings, TitleState& title_state, FdatFields& fdat, int entry) {
  switch (entry) {
    case kTitl: titl(title_state, fdat); break;
    case kPrin: prin(settings); break;
    case kDump:
      settings.print_levels.dump_level = next_int();
      if (output_on()) fortio::write(6, R"(1X,"The output dump option is now",I3)", settings.print_levels.dump_level);
      break;
    case kCuto: cuto(model, settings); break;
    case kAccu:
      model.lattice.accuracy = next_real();
      if (output_on()) fortio::write(6, R"(1X,"The coordinate accuracy is now set at ",1P,E15.8)", model.lattice.accuracy);
      break;
    case kAccm: accm(settings); break;
    case kIrec: irec(); break;
    case kRdma: {
      const double r = next_real();
      // A cut-off is a distance: a negative one would silently switch the higher multipoles off
      // as 0 does. It is refused and the cut-off is left as it was.
      if (r < 0.0) {
        if (output_on()) {
          fortio::write(6, R"(/," ERROR - RDMA on line",I7," of ",A,": the cut-off for the higher multipoles must not be ",)"
                           R"("negative, value read in is ",1P,E12.4," lattice units",/," give 0.0 to leave the higher multipoles out",/)",
                        fortio::records_read(5), fortio::unit_file_name(5), r);
        }
        settings.directive_state.input_error = kTrue;
        break;
      }
      model.molecule_pairs.multipole_cutoff = r;
      model.molecule_pairs.taper_start = r;
      model.molecule_pairs.taper_end = r;
      if (output_on()) {
        fortio::write(6, R"(/," Cut off for higher multipole summation = ",F16.8," Angstroms",/)", r * model.lattice.unit);
      }
      break;
    }
    case kScal:
      model.species_multipoles.scale_factor = next_real();
      model.atom_flags.scal_given = kTrue;
      if (output_on()) fortio::write(6, R"(/," Scaling factor for multipoles = ",F16.8,/)", model.species_multipoles.scale_factor);
      break;
    case kClus:
      settings.cluster = kTrue;
      if (output_on()) fortio::write(6, R"(/,"Cluster calculation requested. ",/)");
      break;
    case kNoio:
      settings.nion = kTrue;
      if (output_on()) fortio::write(6, R"(/," Non-ionic model",/)");
      break;
    case kPt13:
      settings.readpt = kTrue;
      settings.pt13_given = kTrue;
      if (output_on()) {
        fortio::write(6, R"(/," Potential information will be read from FORTRAN"," unit 13",/)");
      }
      break;
    case kRewi: {
      const int unit = next_int();
      fortio::rewind_unit(unit);
      if (output_on()) fortio::write(6, R"(/," Fortran unit number ",I8," rewound",/)", unit);
      break;
    }
    case kDbas: settings.rest.dbas = next_int(); break;
    case kChgc: settings.cell_charge.charged_cell_allowed = kTrue; break;
    case kTher: settings.directive_state.ther_given = kTrue; break;
    case kVoid: settings.void_flag = kTrue; break;
    case kZval: zval(model, settings); break;
    case kExtn:
      settings.logext = kTrue;
      settings.exth = next_real();
      if (output_on()) {
        fortio::write(6, R"(/," H atoms will be moved to extend the bond"," by ",F12.4," Angstroms",/)",
                      settings.exth);
      }
      break;
    case kDind: dind(model, settings); break;
    case kDdmp: ddmp(model, settings); break;
    case kSpli: spli(model, settings); break;
    case kRese: rese(model, settings); break;
    default: break;
  }
}

}  // namespace kalmort
