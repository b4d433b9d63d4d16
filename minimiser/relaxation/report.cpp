// minimiser/relaxation/report.cpp — the end-of-run report, the summary file and the calls of
// the structure writers.
#include "relaxation/report.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "crystal/bond_tables.hpp"
#include "crystal/capacities.hpp"
#include "crystal/lattice_block.hpp"
#include "crystal/molecule_blocks.hpp"
#include "crystal/multipole_blocks.hpp"
#include "crystal/polarisability_blocks.hpp"
#include "fortio/format.hpp"
#include "fortio/stop.hpp"
#include "input/input_blocks.hpp"
#include "evaluation/energy_terms.hpp"
#include "matrix.hpp"
#include "relaxation/cell_turn.hpp"
#include "relaxation/orientation.hpp"
#include "relaxation/stage_blocks.hpp"
#include "relaxation/structure_files.hpp"
#include "run_settings/print_control.hpp"
#include "run_settings/run_control.hpp"
#include "physical_constants.hpp"

namespace kalmort {
namespace {

using shared::ltrue;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kDegreesPerRadian = 57.29577951;
constexpr double kHalfCoulomb = shared::kHalfCoulombEvAngstrom;  // eV·Å: energy unit of the totals × L
constexpr double kKjPerEv = shared::kKjPerMolPerEv;
constexpr double kAmuPerCubicAngstrom = shared::kGramPerCm3PerAmuPerCubicAngstrom;  // g/cm³ of one amu per Å³
constexpr const char* kVersion = "2.0.8       ";  // the version text, 12 characters

std::string right_aligned(const std::string& text, int w) {
  if (static_cast<int>(text.size()) >= w) return text.substr(0, static_cast<std::size_t>(w));
  return std::string(static_cast<std::size_t>(w) - text.size(), ' ') + text;
}

// C = A·B for 3 × 3 tables, through the strided product.
void product(FTable<double, 3, 3>& a, FTable<double, 3, 3>& b, FTable<double, 3, 3>& c) {
  shared::mxma(FView<double, 1>(a.data(), {9}), 1, 3, FView<double, 1>(b.data(), {9}), 1, 3,
               FView<double, 1>(c.data(), {9}), 1, 3, 3, 3, 3);
}

// The inverse of a 3 × 3 table (a singular one stops the run inside fminv).
void invert(const FTable<double, 3, 3>& a, FTable<double, 3, 3>& inverse) {
  inverse = a;
  FArray<double, 1> work(6);
  shared::fminv(FView<double, 2>(inverse.data(), {3, 3}), 3, 3, work.view(), 0.0, 1e-30, 0, 1);
}

double determinant(const FTable<double, 3, 3>& a) {
  return a(1, 1) * (a(2, 2) * a(3, 3) - a(2, 3) * a(3, 2)) - a(1, 2) * (a(2, 1) * a(3, 3) - a(2, 3) * a(3, 1)) +
         a(1, 3) * (a(2, 1) * a(3, 2) - a(2, 2) * a(3, 1));
}

double column_length(const FTable<double, 3, 3>& a, int i) {
  return std::sqrt(a(1, i) * a(1, i) + a(2, i) * a(2, i) + a(3, i) * a(3, i));
}

// The centring matrix of a centring letter, in sixths of the centred edges (column j =
// primitive vector j). False for a letter that is not a lattice type.
bool centring_sixths(char letter, FTable<double, 3, 3>& m) {
  static const struct {
    char letter;
    double c[9];
  } kTable[7] = {{'P', {6, 0, 0, 0, 6, 0, 0, 0, 6}},   {'A', {6, 0, 0, 0, 6, 0, 0, 3, 3}},
                 {'B', {6, 0, 0, 0, 6, 0, 3, 0, 3}},   {'C', {3, 3, 0, 0, 6, 0, 0, 0, 6}},
                 {'I', {-3, 3, 3, 3, -3, 3, 3, 3, -3}}, {'F', {0, 3, 3, 3, 0, 3, 3, 3, 0}},
                 {'R', {4, 2, 2, -2, 2, 2, -2, -4, 2}}};
  for (const auto& e : kTable) {
    if (e.letter != letter) continue;
    for (int k = 0; k < 9; ++k) m.data()[k] = e.c[k];
    return true;
  }
  return false;
}

// Records of the outcome of the relaxation, each after an empty record.
void outcome_record(int unit, const RelaxationOutcome& cexit) {
  switch (cexit.outcome) {
    case kNoMinimisation: fortio::write(unit, R"(/,' No minimisation carried out this run')"); break;
    case kConvergedOnDisplacements: fortio::write(unit, R"(/,' Valid minimisation - converged on displacements')"); break;
    case kConvergedOnGradients: fortio::write(unit, R"(/,' Valid minimisation - converged on gradients',/)"); break;
    case kPersistentNegativeCurvature: fortio::write(unit, R"(/,' Invalid minimisation - negative curvature')"); break;
    case kAtomsTooClose: fortio::write(unit, R"(/,' Invalid minimisation - atoms too close')"); break;
    case kCycleLimit: fortio::write(unit, R"(/,' Invalid minimisation - too many iteration cycles')"); break;
    case kChargedCell: fortio::write(unit, R"(/,' Invalid minimisation - charged unit cell')"); break;
    case kFullGradientNotConverged: fortio::write(unit, R"(/,' Invalid minimisation - full gradient not converged')"); break;
    default: break;
  }
}

void summary_header(const RunSettings& settings, const FdatFields& fdat) {
  const auto& t = settings.run_date;
  fortio::write(kSummaryUnit, R"(1X,'Summary file for KALMORT version ',A12,' Run on ',I4,'-',I2.2,'-',I2.2,'  ',I2.2,':',I2.2,/)",
                kVersion, t[0], t[1], t[2], t[4], t[5]);
  const int n = std::clamp(fdat.txtrec(1), 0, kTitleCapacity);
  fortio::write(kSummaryUnit, "80A1", fortio::Chars{std::string_view(fdat.chicsd).substr(kTitleStart - 1, static_cast<std::size_t>(n))});
}

// One row of the cell table: a label and six fields.
void cell_row(int unit, const char* label, const double v[6], int d) {
  std::string f[6];
  for (int i = 0; i < 6; ++i) f[i] = fixed_field(v[i], 10, d);
  fortio::write(unit, "A10,1X,'=> ',6(A,1X)", label, f[0], f[1], f[2], f[3], f[4], f[5]);
}

// Edges (lattice units) and alpha, beta, gamma (degrees) of the primitive cells S0 and S1,
// 1-3 initial and 4-6 final.
void primitive_cell_constants(const FTable<double, 3, 3>& s0, const FTable<double, 3, 3>& s1, ChangeWork& w) {
  const FTable<double, 3, 3>* cells[2] = {&s0, &s1};
  for (int c = 0; c < 2; ++c) {
    const FTable<double, 3, 3>& s = *cells[c];
    for (int i = 1; i <= 3; ++i) w.primitive_edges(3 * c + i) = column_length(s, i);
    for (int i = 1; i <= 3; ++i) {
      const int j = i % 3 + 1;
      const int k = (i + 1) % 3 + 1;
      const double dot = s(1, j) * s(1, k) + s(2, j) * s(2, k) + s(3, j) * s(3, k);
      const double cosine = std::clamp(dot / (w.primitive_edges(3 * c + j) * w.primitive_edges(3 * c + k)), -1.0, 1.0);
      w.primitive_angles(3 * c + i) = std::acos(cosine) * kDegreesPerRadian;
    }
  }
}

void volume_row(int unit, const char* label, double volume, double density) {
  fortio::write(unit, "A10,1X,'=> ',A,12X,A", label, fixed_field(volume, 18, 4), fixed_field(density, 18, 4));
}

}  // namespace

std::string fixed_field(double value, int w, int d) {
  if (!std::isfinite(value)) return right_aligned("n/a", w);
  return fortio::widened_fixed(value, w, d);
}

std::string exponent_field(double value, int w, int d) {
  if (!std::isfinite(value)) return right_aligned("n/a", w);
  return fortio::edit_exponent(value, w, d, -1, 0, 'E');
}

double ratio(double a, double b) { return b == 0.0 ? kNaN : a / b; }

std::vector<EnergyRow> bonded_energy_rows(const RunModel& model, const NonEwaldTotals& dngs) {
  std::vector<EnergyRow> rows;
  if (ltrue(model.three_body_read)) rows.push_back({"Total three-body (bond-angle) energy....= ", dngs.three_body});
  if (ltrue(model.torsion_read)) rows.push_back({"Total torsion (four-body) energy........= ", dngs.torsion});
  return rows;
}

void stopped_stage_summary(const Stage& stage) {
  summary_header(stage.settings, stage.tables.fdat);
  outcome_record(kSummaryUnit, stage.cexit);
  fortio::write(kSummaryUnit, "1X,'Number of Iterations: ',I5", stage.itcntl.cycle);
}

void change(Stage& stage, double e0, double e1, int nneg) {
  const StageStart& start = stage.start;
  const StageControl& itcntl = stage.itcntl;
  const double l = stage.model.lattice.unit;
  const double fev = kHalfCoulomb / l;
  const double fkj = ratio(fev * kKjPerEv, stage.model.molecule_data.z);
  const bool symm = ltrue(stage.settings.symmetry_switches.symm_run);
  const bool data = symm || ltrue(stage.settings.symmetry_switches.fdat_read);
  const bool out = output_on();
  InterfaceTables& tables = stage.tables;
  ChangeWork w;

  // 2. Centring matrix: column j = primitive vector j in fractions of the centred vectors.
  char ccent = 'P';
  FTable<double, 3, 3> cen;
  if (data) ccent = tables.fdat.chicsd[9];
  if (symm) {
    cen = tables.latcen.matrix;
  } else if (!data) {
    for (int i = 1; i <= 3; ++i) cen(i, i) = 1.0;
  } else {
    if (!centring_sixths(ccent, cen)) {
      fortio::write(6, R"(/,' UNRECKOGNISED LATTICE CENTERING TYPE',' IN FDAT FILE',/)");
      fortio::stop(fortio::kFatal);
    }
    if (out && (ccent == 'A' || ccent == 'C')) {
      fortio::write(6, R"(/,' Warning - assuming b axis is unique axis',/)");
    } else if (out && ccent == 'B') {
      fortio::write(6, R"(/,' Warning - assuming a axis is unique axis',/)");
    }
    for (int k = 0; k < 9; ++k) cen.data()[k] /= 6.0;
    tables.latcen.matrix = cen;
  }
  const double detc = std::fabs(determinant(cen));
  FTable<double, 3, 3> q;
  invert(cen, q);

  // 3. Initial and final centred cells and their inverses.
  FTable<double, 3, 3> s0 = start.vectors;
  FTable<double, 3, 3> s1 = stage.model.lattice.vectors;
  product(s0, q, w.xlatp1);
  product(s1, q, w.xlatp2);
  invert(w.xlatp1, w.xrcpp1);
  invert(w.xlatp2, w.xrcpp2);
  w.turn = cell_turn(s0, s1);
  primitive_cell_constants(s0, s1, w);

  // 4. Edge lengths and angles (alpha between b and c, beta between c and a, gamma between a
  //    and b).
  for (int i = 1; i <= 3; ++i) {
    w.sizlat(i) = column_length(w.xlatp1, i);
    w.sizlat(3 + i) = column_length(w.xlatp2, i);
    stage.model.lattice.cell[static_cast<std::size_t>(i - 1)] = l * w.sizlat(3 + i);
  }
  for (int i = 1; i <= 3; ++i) {
    const int j = i % 3 + 1;
    const int k = (i + 1) % 3 + 1;
    double c0 = 0.0;
    double c1 = 0.0;
    for (int r = 1; r <= 3; ++r) {
      c0 += w.xlatp1(r, j) * w.xlatp1(r, k);
      c1 += w.xlatp2(r, j) * w.xlatp2(r, k);
    }
    c0 /= w.sizlat(j) * w.sizlat(k);
    c1 /= w.sizlat(3 + j) * w.sizlat(3 + k);
    if (std::fabs(c0) > 1.001 || std::fabs(c1) > 1.001) {
      fortio::write(6, R"('ERROR - Cosine of angle between axes not in range',/,'ARGCS1=',E16.8,/,'ARGCS2=',E16.8)", c0, c1);
      c0 = 1.0;
      c1 = 1.0;
    }
    if (std::fabs(c0) > 1.0) c0 /= std::fabs(c0);
    if (std::fabs(c1) > 1.0) c1 /= std::fabs(c1);
    w.anglat(i) = std::acos(c0) * kDegreesPerRadian;
    w.anglat(3 + i) = std::acos(c1) * kDegreesPerRadian;
    stage.model.lattice.cell[static_cast<std::size_t>(2 + i)] = w.anglat(3 + i);
  }

  // 5. Volumes of the centred cell and densities (from the primitive cell and its mass).
  const double v0 = start.volume * l * l * l;
  const double v1 = stage.model.lattice.volume * l * l * l;
  const double rho0 = ratio(kAmuPerCubicAngstrom * stage.model.cell_contents.cell_mass, v0);
  const double rho1 = ratio(kAmuPerCubicAngstrom * stage.model.cell_contents.cell_mass, v1);

  // 6. Final cell dipole: every molecule's dipole turned into the global frame.
  const int nmol = std::min({stage.model.molecule_counts.molecules, stage.model.molecule_frames.highest_explicit, kMaxMolecules});
  double mu1[3] = {0.0, 0.0, 0.0};
  for (int m = 1; m <= nmol; ++m) {
    for (int i = 1; i <= 3; ++i) {
      for (int j = 1; j <= 3; ++j) mu1[i - 1] += stage.model.molecule_frames.rotation(i, j, m) * stage.model.molecular_dipoles.molecule(j, m);
    }
  }
  const auto& mu0 = stage.model.molecular_dipoles.cell;

  // The cell on the report.
  const double initial[6] = {l * w.sizlat(1), l * w.sizlat(2), l * w.sizlat(3), w.anglat(1), w.anglat(2), w.anglat(3)};
  const double final_[6] = {l * w.sizlat(4), l * w.sizlat(5), l * w.sizlat(6), w.anglat(4), w.anglat(5), w.anglat(6)};
  double diff[6];
  double percent[6];
  for (int i = 1; i <= 3; ++i) {
    const double edge = w.sizlat(3 + i) - w.sizlat(i);  // lattice units
    const double angle = w.anglat(3 + i) - w.anglat(i);
    diff[i - 1] = l * edge;
    diff[i + 2] = angle;
    percent[i - 1] = ratio(100.0 * edge, w.sizlat(i));
    percent[i + 2] = ratio(100.0 * angle, w.anglat(i));
  }
  if (out) {
    // Without the space group (no SYMM or FDAT) the cell is the primitive one of the input.
    fortio::write(6, data ? R"(/,'Changes in structure during program run (Refer to centered cell)')"
                          : R"(/,'Changes in structure during program run (Refer to primitive cell)')");
    fortio::write(6, R"(/,/,'Lattice vectors (Angstroms and Degrees)',/,18X,'a',10X,'b',10X,'c',8X,'alpha',7X,'beta',6X,'gamma',/,/)");
    cell_row(6, "Initial", initial, 4);
    cell_row(6, "Final", final_, 4);
    fortio::write(6, "");
    cell_row(6, "diff.(abs)", diff, 4);
    cell_row(6, "diff.(%)", percent, 4);
    fortio::write(6, R"(/,10X,' Cell Volume ( Cubic Angstroms )','  Cell density ( g/cubic cm)',/)");
    volume_row(6, "Initial", v0 / detc, rho0);
    volume_row(6, "Final  ", v1 / detc, rho1);
    fortio::write(6, "");
    volume_row(6, "diff.(abs)", (v1 - v0) / detc, rho1 - rho0);
    volume_row(6, "diff.(%)  ", ratio(100.0 * (v1 - v0), v0), ratio(100.0 * (rho1 - rho0), rho0));
    fortio::write(6, R"('Dipole per unit cell in global axis system (eA)',/,'                x       y      z     total dipole')");
    // The dipole of a large cell (a supercell of polar molecules) passes 100 e·Å: the fields
    // widen for it.
    fortio::write(6, "1X,'Initial : ',4(F10.7,2X)", fortio::wide(mu0[0] * l), fortio::wide(mu0[1] * l),
                  fortio::wide(mu0[2] * l), fortio::wide(std::sqrt(mu0[0] * mu0[0] + mu0[1] * mu0[1] + mu0[2] * mu0[2]) * l));
    fortio::write(6, "1X,'Final   : ',4(F10.7,2X)", fortio::wide(mu1[0] * l), fortio::wide(mu1[1] * l),
                  fortio::wide(mu1[2] * l), fortio::wide(std::sqrt(mu1[0] * mu1[0] + mu1[1] * mu1[1] + mu1[2] * mu1[2]) * l));
  }

  // 7. Molecular centres in fractions of the initial and final centred cells.
  const int nmc = stage.model.molecule_counts.molecules;
  const MoleculePairTranslations& pairs = stage.model.molecule_pairs;
  w.delxml.assign(static_cast<std::size_t>(std::max(nmc, 0)), 0.0);
  const char* const centre_heading = R"('Molecule',4X,'a-vectors',6X,'b-vectors',6X,'c-vectors',/)";
  if (out) {
    fortio::write(6, R"(/,' Initial crystalographic positions of molecule',' centres of mass',/)");
    fortio::write(6, centre_heading);
  }
  // The movement of every centre against the crystal: the final centre turned back by the
  // cell's rigid turn, less the starting centre, and, where the crystal is free to shift as a
  // whole (no atom held fixed), less the mean of these over all centres. That mean is a rigid
  // shift of the crystal: a relaxation without SYMM keeps molecule 1 where it was, one with SYMM
  // keeps the symmetry elements, and a strain acts about the origin, so that the shift depends on
  // the route and on the order of the molecules, and the crystal does not.
  std::vector<double> moved(static_cast<std::size_t>(3 * std::max(nmc, 0)), 0.0);
  double mean[3] = {0.0, 0.0, 0.0};
  for (int m = 1; m <= nmc; ++m) {
    for (int i = 1; i <= 3; ++i) {
      double back = 0.0;
      for (int k = 1; k <= 3; ++k) back += w.turn(k, i) * pairs.centre(k, m);
      const double d = back - start.centres(i, m);
      moved[static_cast<std::size_t>(3 * (m - 1) + i - 1)] = d;
      mean[i - 1] += d / nmc;
    }
  }
  w.shift_removed = !(stage.variables ? stage.variables->any_held : itcntl.atoms_held());
  if (w.shift_removed) w.shift = l * std::sqrt(mean[0] * mean[0] + mean[1] * mean[1] + mean[2] * mean[2]);
  for (int m = 1; m <= nmc; ++m) {
    double f[3];
    double d2 = 0.0;
    for (int i = 1; i <= 3; ++i) {
      f[i - 1] = w.xrcpp1(i, 1) * start.centres(1, m) + w.xrcpp1(i, 2) * start.centres(2, m) +
                 w.xrcpp1(i, 3) * start.centres(3, m);
      const double d = moved[static_cast<std::size_t>(3 * (m - 1) + i - 1)] - (w.shift_removed ? mean[i - 1] : 0.0);
      d2 += d * d;
    }
    w.delxml[static_cast<std::size_t>(m - 1)] = l * std::sqrt(d2);
    w.sumsq += d2;
    if (out) fortio::write(6, "2X,I4,3(4X,F10.6)", fortio::wide(m), f[0], f[1], f[2]);
  }
  if (out) {
    fortio::write(6, R"(/,'Final crystalographic positions of molecule',' centres of mass',/)");
    fortio::write(6, centre_heading);
    for (int m = 1; m <= nmc; ++m) {
      double f[3];
      for (int i = 1; i <= 3; ++i) {
        f[i - 1] = w.xrcpp2(i, 1) * pairs.centre(1, m) + w.xrcpp2(i, 2) * pairs.centre(2, m) +
                   w.xrcpp2(i, 3) * pairs.centre(3, m);
      }
      fortio::write(6, "2X,I4,3(4X,F10.6)", fortio::wide(m), f[0], f[1], f[2]);
    }
  }

  // 8. Orientations, movements, the figure of merit and the atom tables.
  if (out) {
    const double turned = turn_angle(w.turn);
    if (turned >= 5e-7) {
      FTable<double, 3, 3> unit;
      for (int i = 1; i <= 3; ++i) unit(i, i) = 1.0;
      const OrientationChange t = orientation_change(unit, w.turn);
      fortio::write(6, R"(/,' The cell turned as a whole by ',F10.6,' degrees about the global axis',3(2X,F10.6),/,)"
                       R"(' (a rigid turn, no change of the crystal): the orientations and movements below, and the',/,)"
                       R"(' elastic constants, are given against the crystal with that turn removed')",
                    turned, t.axis(1), t.axis(2), t.axis(3));
    }
  }
  orientation_changes(stage.model, start, w);
  const FigureOfMerit merit = movement_and_atoms(stage, w);

  // 9. The summary file.
  summary_header(stage.settings, stage.tables.fdat);
  outcome_record(kSummaryUnit, stage.cexit);
  if (symm || stage.varsav.curvature_judged) {
    // The eigenvalue test is made by the symmetry-adapted projection, or without it on the final
    // second derivatives of a relaxation that converged; a stage that made neither has no
    // verdict to report.
    fortio::write(kSummaryUnit, ltrue(stage.settings.symmetry_switches.word4) ? "' Eigenvalue calculation',' is exact'"
                                                    : "' Eigenvalue calculation',' is approximate'");
    if (nneg < 1) {
      fortio::write(kSummaryUnit, "' Minimum passed eigenvalue test'");
    } else {
      fortio::write(kSummaryUnit, R"(' Warning - Non-zero eigenvalues found.',/,' A subgroup has a lower energy structure')");
    }
  }
  fortio::write(kSummaryUnit, "1X,'Number of Iterations: ',I5", itcntl.cycle);
  const char* const energy_layout =
      ltrue(stage.model.polarisabilities.induce)
          ? R"(1X,'Lattice is ',A1,' Centred. Calculated Lattice Energies (including induction)',/,)"
            R"('Initial Lattice Energy: ',A,' kJ/mol',/,'Final Lattice Energy:   ',A,' kJ/mol',/)"
          : R"(1X,'Lattice is ',A1,' Centred. Calculated Lattice Energies',/,)"
            R"('Initial Lattice Energy: ',A,' kJ/mol',/,'Final Lattice Energy:   ',A,' kJ/mol',/)";
  fortio::write(kSummaryUnit, energy_layout, std::string(1, ccent), fixed_field(e0 * fkj, 14, 4),
                fixed_field(e1 * fkj, 14, 4));
  fortio::write(kSummaryUnit, "18X,'a (Ang)',4X,'b (Ang)',4X,'c (Ang)',2X,'alpha (Deg)',1X,'beta (Deg)',1X,'gamma (Deg)'");
  cell_row(kSummaryUnit, "Initial", initial, 4);
  cell_row(kSummaryUnit, "Final", final_, 4);
  cell_row(kSummaryUnit, "diff.(abs)", diff, 4);
  cell_row(kSummaryUnit, "diff.(%)", percent, 4);
  fortio::write(kSummaryUnit, R"(/,10X,' Cell Volume ( Cubic Angstroms )','  Cell density ( g/cubic cm)',/)");
  volume_row(kSummaryUnit, "Initial", v0 / detc, rho0);
  volume_row(kSummaryUnit, "Final  ", v1 / detc, rho1);
  volume_row(kSummaryUnit, "diff.(abs)", (v1 - v0) / detc, rho1 - rho0);
  volume_row(kSummaryUnit, "diff.(%)  ", ratio(100.0 * (v1 - v0), v0), ratio(100.0 * (rho1 - rho0), rho0));
  fortio::write(kSummaryUnit, R"(/,' F = ',F12.6,/)", fortio::wide(merit.f));
  fortio::write(kSummaryUnit, R"('Contributions to lattice energy',' (eV per primitive unit cell [kJ/mol])  ( Z = ',I8,')')",
                stage.model.molecule_data.z);
  // The terms of the structure as it stands, from the stage's last evaluation of it (with
  // induction, that of the permanent moments): with the PV row they add up to the final
  // lattice energy.
  const EnergyTerms& engs = stage.workspace->record.engs;
  const NonEwaldTotals& dngs = stage.workspace->record.dngs;
  std::vector<EnergyRow> terms = {{"Inter-molecular charge-charge energy....= ", engs.ewald_charge},
                                  {"Total charge-dipole+dipole-dipole energy= ", engs.ewald_dipole},
                                  {"Higher multipole interaction energy.....= ", dngs.pair_sum},
                                  {"Total isotropic repulsion-dispersion....= ", dngs.repulsion_dispersion},
                                  {"Total anisotropic repulsion energy......= ", dngs.anisotropic},
                                  {"Intermolecular induction energy.........= ", stage.induced_moments.eeind}};
  for (const EnergyRow& row : bonded_energy_rows(stage.model, dngs)) terms.push_back(row);
  for (const EnergyRow& t : terms) {
    fortio::write(kSummaryUnit, "A42,8X,A,'[',9X,A,1X,']'", t.label, fixed_field(t.value * fev, 12, 4),
                  fixed_field(t.value * fkj, 12, 4));
  }
  fortio::write(kSummaryUnit, "A16,E10.2,A16,8X,A,'[',9X,A,1X,']'", "PV energy..(P = ", stage.settings.pressure_and_strain.pressure_pa,
                " Pa)..........= ", fixed_field(engs.pv * fev, 12, 4), fixed_field(engs.pv * fkj, 12, 4));

  // The structure files.
  simple_structure_file(stage.model, stage.settings.pt13_given);
  otfdat(stage.model, stage.settings, tables, w.xrcpp2.view2());
  otshlx(stage.model, stage.settings, tables, w.xlatp1.view2(), w.xrcpp1.view2(), w.xrcpp2.view2());
}

}  // namespace kalmort
