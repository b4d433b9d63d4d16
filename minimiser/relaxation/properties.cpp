// minimiser/relaxation/properties.cpp — forces, energies, close contacts and elastic constants
// of one evaluation of the stage.
#include "relaxation/properties.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "crystal/basis_blocks.hpp"
#include "crystal/capacities.hpp"
#include "crystal/lattice_block.hpp"
#include "crystal/molecule_blocks.hpp"
#include "crystal/multipole_blocks.hpp"
#include "crystal/polarisability_blocks.hpp"
#include "crystal/run_model.hpp"
#include "crystal/species_blocks.hpp"
#include "fortio/format.hpp"
#include "fortio/report_and_screen.hpp"
#include "eigen_solver.hpp"
#include "lattice_sums/assembly.hpp"
#include "evaluation/contacts.hpp"
#include "evaluation/energy_terms.hpp"
#include "matrix.hpp"
#include "potentials/potential_blocks.hpp"
#include "relaxation/cell_turn.hpp"
#include "relaxation/report.hpp"
#include "relaxation/stage_blocks.hpp"
#include "run_settings/cutoffs.hpp"
#include "run_settings/print_control.hpp"
#include "run_settings/run_control.hpp"
#include "physical_constants.hpp"

namespace kalmort {
namespace {

using shared::ltrue;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
using shared::kCoulombEvAngstrom;  // e²/4πε₀ in eV·Å
constexpr double kHalfCoulomb = shared::kHalfCoulombEvAngstrom;        // the energy unit of the totals × L
constexpr double kKjPerEv = shared::kKjPerMolPerEv;
using shared::kGpaCoulomb;  // turns a strain second derivative over the cell volume into GPa
constexpr int kContactUnit = 17;

double norm3(double x, double y, double z) { return std::sqrt(x * x + y * y + z * z); }

// Conversion factors of one call.
struct Factors {
  double length = 0.0;  // Å per lattice unit
  double fev = 0.0;  // eV per energy unit of the totals
  double fkj = 0.0;  // kJ/mol per formula unit
  double ff = 0.0;   // eV/Å per unit of a site or molecule force
  double ft = 0.0;   // eV per unit of a torque or strain derivative
};

Factors factors(const RunModel& model) {
  const double l = model.lattice.unit;
  Factors f;
  f.length = l;
  f.fev = kHalfCoulomb / l;
  f.fkj = ratio(f.fev * kKjPerEv, model.molecule_data.z);
  f.ff = kCoulombEvAngstrom / (l * l);
  f.ft = kCoulombEvAngstrom / l;
  return f;
}

// The species name of an atom (its potential species, the sign that marks atoms held fixed
// ignored).
std::string species_label(const RunModel& model, int atom) {
  const int s = std::abs(model.atom_species.species(atom));
  return s >= 1 ? model.species_names.name[static_cast<std::size_t>(s - 1)] : std::string();
}

// ---------------------------------------------------------------------------------------------
// Forces, torques, strain derivatives and the energy table.

// The site forces GSITE are laid out by the site map SITMAP of the evaluation that gave them.
// HOLD: FIX is in force, and the atoms it holds are shown as held whatever the layout.
void print_forces(const RunModel& model, FView<double, 1> gsite, FView<double, 1> gmol, const SiteMap& sitmap, const Factors& f,
                  bool hold) {
  const MoleculeCounts& counts = model.molecule_counts;
  const int nmc = counts.molecules;
  for (int m = 1; m <= nmc; ++m) {
    // Molecule numbers of five digits (a crystal of 10000 ions or more) get a fifth column.
    fortio::write(6,
                  m < 10000 ? R"(/,'Centralisation of forces (global axes)',/,'and torques (global axes) for molecule:',1X,I4,/)"
                            : R"(/,'Centralisation of forces (global axes)',/,'and torques (global axes) for molecule:',1X,I5,/)",
                  m);
    fortio::write(6, R"('Basis No.',3X,'Species',32X,'force (eV per Angstrom)',/,29X,'x',20X,'y',20X,'z',18X,'magnitude')");
    for (int p = model.molecule_lists.start(m) + 1; p <= model.molecule_lists.start(m + 1); ++p) {
      const int a = model.molecule_lists.list(p);
      const int slot = sitmap.slot(a);
      if (slot < 1 || (hold && model.free_atoms.free_position(a) == 0)) {
        // An atom held fixed is no variable: in the free-site layout no force is computed for
        // it, in the whole layout its force moves nothing.
        fortio::write(6, "I8,2X,A10,2X,'held fixed'", a, species_label(model, a));
        continue;
      }
      // The force is minus the energy gradient (0 − g keeps a zero unsigned).
      const double x = (0.0 - gsite(3 * slot - 2)) * f.ff;
      const double y = (0.0 - gsite(3 * slot - 1)) * f.ff;
      const double z = (0.0 - gsite(3 * slot)) * f.ff;
      fortio::write(6, "I8,2X,A10,4(2X,E16.8,3X)", a, species_label(model, a), x, y, z, norm3(x, y, z));
    }
    fortio::write(6, "");
    const double fx = (0.0 - gmol(counts.translation_row(m, 1))) * f.ff;
    const double fy = (0.0 - gmol(counts.translation_row(m, 2))) * f.ff;
    const double fz = (0.0 - gmol(counts.translation_row(m, 3))) * f.ff;
    fortio::write(6, "4X,'Central force',3X,4(2X,E16.8,3X)", fx, fy, fz, norm3(fx, fy, fz));
    const int last = model.molecule_lists.start(m + 1);
    const bool free_ion = last >= 1 && ltrue(model.atom_flags.free_ion(model.molecule_lists.list(last)));
    if (!free_ion && m <= kMaxMolecules) {
      // The torque about the centre is minus the energy gradient along the rotation vector, as
      // the force is minus the gradient along the translation: Σ (r − c) × F of the site forces
      // above.
      const double t[3] = {0.0 - gmol(counts.rotation_row(m, 1)), 0.0 - gmol(counts.rotation_row(m, 2)),
                           0.0 - gmol(counts.rotation_row(m, 3))};
      fortio::write(6, "3X,'Central torque ',2X,4(2X,E16.8,3X)", t[0] * f.ft, t[1] * f.ft, t[2] * f.ft,
                    norm3(t[0], t[1], t[2]) * f.ft);
      // The torque in the molecule's own axes: Rᵀ·t.
      double local[3];
      for (int j = 1; j <= 3; ++j) {
        local[j - 1] = 0.0;
        for (int i = 1; i <= 3; ++i) local[j - 1] += model.molecule_frames.rotation(i, j, m) * t[i - 1];
      }
      fortio::write(6, "1X,'(eV per radian) [',2X,3(2X,E16.8,3X),' ]'", local[0] * f.ft, local[1] * f.ft,
                    local[2] * f.ft);
      fortio::write(6, "");
    }
  }
  double g[6];
  for (int k = 0; k < 6; ++k) g[k] = gmol(counts.strain_row(k + 1)) * f.ft;
  fortio::write(6, "'Strain derivatives for matrix deformation of',' form: '");
  fortio::write(6, "");
  static const char* const kDrawing[9] = {
      "                /                       | ", "               |     E   1/2 E   1/2 E  |",
      "               |      1       6       5 |", "               |                        |",
      "   R =>   R  + | 1/2 E       E   1/2 E  |  R", "               |      6       2       4 |",
      "               |                        |", "               | 1/2 E   1/2 E       E  |",
      "               |      5       4       3/"};
  for (const char* line : kDrawing) fortio::write(6, "A", line);
  fortio::write(6, "");
  fortio::write(6, R"(1X,6(2X,'dU/dE',6X),/,8X,A1,5(12X,A1),/)", "1", "2", "3", "4", "5", "6");
  // Per cell: a supercell's strain derivatives grow with its size, and the fields widen for them.
  fortio::write(6, "1X,6(F10.4,3X)", fortio::wide(g[0]), fortio::wide(g[1]), fortio::wide(g[2]), fortio::wide(g[3]),
                fortio::wide(g[4]), fortio::wide(g[5]));
  fortio::write(6, R"('[',5(F10.2,3X),F10.2,' ]',/)", fortio::wide(g[0] * kKjPerEv), fortio::wide(g[1] * kKjPerEv),
                fortio::wide(g[2] * kKjPerEv), fortio::wide(g[3] * kKjPerEv), fortio::wide(g[4] * kKjPerEv),
                fortio::wide(g[5] * kKjPerEv));
  fortio::write(6, R"(1X,'Units for strain derivatives',' : eV [kJ/mol].',/,/,/)");
}

void energy_row(const char* label, double value, const Factors& f) {
  fortio::write(6, "A43,A16,'[',1X,A16,1X,']'", label, exponent_field(value * f.fev, 16, 8),
                exponent_field(value * f.fkj, 16, 8));
}

// The contributions of the evaluation RECORD to the lattice energy ETOT. The inter-molecular
// charge-charge, charge-dipole+dipole-dipole, higher multipole, repulsion-dispersion,
// anisotropic, induction, bonded and PV rows are the parts of the total and add up to it; the
// Ewald summed row splits into the intra- and inter-molecular ones, and the charge-dipole and
// dipole-dipole rows are the two parts of their sum.
void print_energies(const RunModel& model, const RunSettings& settings, double etot, const EvaluationRecord& record, double induction,
                    const Factors& f) {
  const EnergyTerms& engs = record.engs;
  const NonEwaldTotals& dngs = record.dngs;
  const EwaldDipoleSums& rrfpol = record.rrfpol;
  fortio::write(6, R"('Contributions to lattice energy',' (eV per unit cell [kJ/mol])',/,' Z = ',I8)", model.molecule_data.z);
  energy_row("Ewald summed charge-charge energy.......= ", engs.electrostatic, f);
  energy_row("Intra-molecular charge-charge energy....= ", engs.intramolecular, f);
  energy_row("Inter-molecular charge-charge energy....= ", engs.ewald_charge, f);
  energy_row("Total charge-dipole energy= ", rrfpol.charge_dipole_copy, f);
  energy_row("Total dipole-dipole energy= ", rrfpol.dipole_dipole, f);
  energy_row("Total charge-dipole+dipole-dipole energy= ", engs.ewald_dipole, f);
  energy_row("Higher multipole interaction energy.....= ", dngs.pair_sum, f);
  energy_row("Total isotropic repulsion-dispersion....= ", dngs.repulsion_dispersion, f);
  energy_row("Total anisotropic repulsion energy......= ", dngs.anisotropic, f);
  energy_row("Intermolecular induction energy.........= ", induction, f);
  for (const EnergyRow& row : bonded_energy_rows(model, dngs)) energy_row(row.label, row.value, f);
  fortio::write(6, "1X,A16,E10.2,A16,A16,'[',1X,A16,']'", "PV energy..(P = ", settings.pressure_and_strain.pressure_pa,
                " Pa)..........= ", exponent_field(engs.pv * f.fev, 16, 8), exponent_field(engs.pv * f.fkj, 16, 8));
  energy_row("Total lattice energy....................= ", etot, f);
}

// ---------------------------------------------------------------------------------------------
// Close contacts.

struct ContactValues {
  double distance, coulomb, higher, repulsion, dispersion, anisotropic, x, y, z;
};

// Values of entry p of LIST (first-cycle copy when `first`), in Å and kJ/mol.
ContactValues contact_values(const ContactList& list, int p, bool first, const Factors& f) {
  const int o = first ? 9 : 0;
  const double l = f.length;
  return ContactValues{list.value(p, o + 1) * l,     list.value(p, o + 4) * f.fkj, list.value(p, o + 5) * f.fkj,
                       list.value(p, o + 3) * f.fkj, list.value(p, o + 2) * f.fkj, list.value(p, o + 6) * f.fkj,
                       list.value(p, o + 7) * l,     list.value(p, o + 8) * l,     list.value(p, o + 9) * l};
}

void contact_heading(const ContactSettings& cctac, const Factors& f) {
  fortio::write(6, R"(/,' Intermolecular contacts and energies',/,' Closest ',I8,' calculated within ',F8.4,' Angstroms',/,)"
                   R"(' Distances in Angstroms. Energies in kJ mol-1',/,/,1X,'Atom labels. Molecule numbers',16X,'Final',14X,'Initial',/)",
                cctac.pairs_kept, cctac.distance * f.length);
}

void contact_block(const RunModel& model, int a, int b, const ContactValues& v, const ContactValues* first) {
  const AtomRecord& sa = model.atom_records(a);
  const AtomRecord& sb = model.atom_records(b);
  fortio::write(6, "4X,A15,4X,A15,3X,2I4", sa.label, sb.label, fortio::wide(sa.molecule), fortio::wide(sb.molecule));
  struct Row {
    const char* layout;
    double now;
    double then;
  };
  const ContactValues& w = first ? *first : v;
  const Row rows[9] = {{"1X,'Distance',27X", v.distance, w.distance},
                       {"1X,'Coulomb',7X,'Charge + Dipole',6X", v.coulomb, w.coulomb},
                       {"15X,'Higher Poles',9X", v.higher, w.higher},
                       {"1X,'Repulsion-dispersion',3X,'Exp(-r/rho)',10X", v.repulsion, w.repulsion},
                       {"15X,'C/r**6',15X", v.dispersion, w.dispersion},
                       {"15X,'Anisotropic',10X", v.anisotropic, w.anisotropic},
                       {"1X,'Intersite',5X,'x',20X", v.x, w.x},
                       {"15X,'y',20X", v.y, w.y},
                       {"15X,'z',20X", v.z, w.z}};
  // Energies per mole need Z; without it they print "n/a" like the other per-mole fields.
  for (const Row& r : rows) {
    if (first) {
      fortio::write(6, std::string(r.layout) + ",A16,4X,A16", exponent_field(r.now, 16, 8),
                    exponent_field(r.then, 16, 8));
    } else {
      fortio::write(6, std::string(r.layout) + ",A16", exponent_field(r.now, 16, 8));
    }
  }
}

// A contact energy of the contact file, kJ/mol ("n/a" without Z).
std::string energy_field(double value) { return fixed_field(value, 10, 6); }

// The first contact pair of the first-cycle list of LIST with the labels of sites a and b, 0 if
// none.
int first_cycle_match(const RunModel& model, const ContactList& list, const ContactSettings& cctac, int a, int b) {
  const std::string& la = model.atom_records(a).label;
  const std::string& lb = model.atom_records(b).label;
  int p = list.first_head;
  for (int k = 1; k <= cctac.pairs_kept && p > 0; ++k) {
    if (model.atom_records(list.link(p, 5)).label == la && model.atom_records(list.link(p, 6)).label == lb) return p;
    p = list.link(p, 2);
  }
  return 0;
}

// The contact list of the latest evaluation RECORDED (and its first-cycle copies beside it).
void print_contacts(const RunModel& model, const RunSettings& settings, const EvaluationRecord& recorded, const Factors& f, int cycle) {
  const ContactSettings& cctac = settings.contact_settings;
  const ContactList& list = recorded.contacts;
  const bool first_cycle = ltrue(settings.contact_switch.requested) && cycle == 0;
  if (!first_cycle && !ltrue(recorded.contacts_active)) return;
  if (!output_on()) return;
  contact_heading(cctac, f);
  if (!first_cycle) {
    fortio::write(kContactUnit,
                  R"(3X,'Species',2X,'Molecule',8X,'Distance',27X,'Coulomb',46X,'Repulsion-dispersion',52X,)"
                  R"('Intersite Vector',/,46X,'Charge + dipole',8X,'Higher Poles',12X,'Exp(-r/rho)',13X,'C/r**6',14X,)"
                  R"('Anisotropic',16X,'x',21X,'y',21X,'z',/,20X,9('      Final    Initial'))");
  }
  int p = list.head;
  for (int k = 1; k <= cctac.pairs_kept && p > 0; ++k) {
    if (list.value(p, 1) > cctac.distance) break;
    const int a = list.link(p, 3);
    const int b = list.link(p, 4);
    const ContactValues v = contact_values(list, p, false, f);
    if (first_cycle) {
      contact_block(model, a, b, v, nullptr);
    } else {
      const AtomRecord& sa = model.atom_records(a);
      const AtomRecord& sb = model.atom_records(b);
      const int q = first_cycle_match(model, list, cctac, a, b);
      if (q > 0) {
        const ContactValues w = contact_values(list, q, true, f);
        contact_block(model, a, b, v, &w);
        fortio::write(kContactUnit, "1X,A15,1X,A15,1X,I4,1X,I4,2(1X,F10.2),10(1X,A),6(1X,F10.2)", sa.label,
                      sb.label, sa.molecule, sb.molecule, v.distance, w.distance, energy_field(v.coulomb),
                      energy_field(w.coulomb), energy_field(v.higher), energy_field(w.higher),
                      energy_field(v.repulsion), energy_field(w.repulsion), energy_field(v.dispersion),
                      energy_field(w.dispersion), energy_field(v.anisotropic), energy_field(w.anisotropic), v.x, w.x,
                      v.y, w.y, v.z, w.z);
      } else {
        contact_block(model, a, b, v, nullptr);
        fortio::write(kContactUnit,
                      R"(1X,A15,1X,A15,1X,I4,1X,I4,1X,F10.2,1X,'     --     ',5(1X,A,1X,'    --    '),)"
                      R"(3(1X,F10.2,1X,'    --    '))",
                      sa.label, sb.label, sa.molecule, sb.molecule, v.distance, energy_field(v.coulomb),
                      energy_field(v.higher), energy_field(v.repulsion), energy_field(v.dispersion),
                      energy_field(v.anisotropic), v.x, v.y, v.z);
      }
    }
    p = list.link(p, 1);
  }
}

// ---------------------------------------------------------------------------------------------
// Mechanical properties.

// The four rows of one modulus: Voigt, Reuss and their two means, with the unit after each
// value (none for a ratio).
void modulus_rows(const char* voigt, const char* reuss, double xv, double xr, bool gpa = true) {
  const std::string unit = gpa ? ",1X,'GPa'" : "";
  fortio::write(6, std::string("1X,\"") + voigt + "\",1X,'averaging):',2X,A" + unit, fixed_field(xv, 10, 5));
  fortio::write(6, std::string("1X,\"") + reuss + "\",1X,'averaging):',2X,A" + unit, fixed_field(xr, 10, 5));
  fortio::write(6, "1X,'Arithmetic mean:',2X,A" + unit, fixed_field(arithmetic_mean(xv, xr), 10, 5));
  fortio::write(6, "1X,'Geometric mean:',2X,A" + unit, fixed_field(geometric_mean(xv, xr), 10, 5));
}

void print_tensor(const FTable<double, 6, 6>& t, bool valid) {
  for (int i = 1; i <= 6; ++i) {
    std::string f[6];
    for (int j = 1; j <= 6; ++j) f[j - 1] = fixed_field(valid ? t(i, j) : kNaN, 10, 5);
    fortio::write(6, "6(3X,A)", f[0], f[1], f[2], f[3], f[4], f[5]);
  }
  fortio::write(6, "");
}

void print_mechanical_properties(const RunSettings& settings, const FTable<double, 6, 6>& c) {
  const ElasticModuli e = elastic_moduli(c);
  if (!ltrue(settings.symmetry_switches.word4)) {
    fortio::write(6, R"(/,' Warning - NOPR directive was used - properties',' will only be approximate',/)");
  }
  fortio::write(6, R"(/,/,1X,'MECHANICAL PROPERTIES CALCULATED FROM HESSIAN',1X,'MATRIX',/,/,)"
                   R"(1X,'Elastic stiffness tensor (Cij): GPa',1X,'(10**10 DYNE/CM**2)')");
  print_tensor(c, true);
  if (e.eigenvalues(1) > 0.0) {
    fortio::write(6, "' Born stability criteria satisfied.'");
  } else {
    fortio::write(6, R"('WARNING: Born stability criteria not met.',/,'The elastic constant matrix is not ',)"
                     R"('positive definite.',/,'   Lowest eigenvalue: ',E16.8)",
                  e.eigenvalues(1));
  }
  fortio::write(6, "A47,F10.5,A4", "Lowest eigenvalue of shear submatrix of Cij = ", fortio::wide(e.shear_lowest), " GPa");
  fortio::write(6, "A30,3F10.5,A", " Corresponding eigenvector  ( ", e.shear_vector[0], e.shear_vector[1],
                e.shear_vector[2], " )");
  fortio::write(6, R"(/,/,1X,'Elastic compliance tensor (Sij): GPa^(-1)',1X,'(10**-10 CM**2/DYNE)')");
  print_tensor(e.compliance, e.compliance_valid);
  fortio::write(6, "1X,'Mechanical properties calculated for a',1X,'microcrystalline aggregate.'");
  modulus_rows("Bulk modulus from elastic constants (Voigt", "Bulk modulus from compliance constants (Reuss",
               e.bulk_voigt, e.bulk_reuss);
  fortio::write(6, "");
  modulus_rows("Shear modulus from elastic constants (Voigt", "Shear modulus from compliance constants (Reuss",
               e.shear_voigt, e.shear_reuss);
  fortio::write(6, "");
  modulus_rows("Young's modulus from elastic constants (Voigt", "Young's modulus from compliance constants (Reuss",
               e.young_voigt, e.young_reuss);
  fortio::write(6, "");
  // Poisson's ratio is a pure number.
  modulus_rows("Poisson's ratio from elastic constants (Voigt", "Poisson's ratio from compliance constants (Reuss",
               e.poisson_voigt, e.poisson_reuss, false);
  fortio::write(6, "");
  const double mean = (e.young_single[0] + e.young_single[1] + e.young_single[2]) / 3.0;
  fortio::write(6, R"(1X,"Single crystal Young's modulus along optical axes",/,)"
                   R"(5X,'x-component:',2X,A,1X,'GPa',/,5X,'y-component:',2X,A,1X,'GPa',/,)"
                   R"(5X,'z-component:',2X,A,1X,'GPa',/,5X,'arithmetic mean:',2X,A,1X,'GPa',/)",
                fixed_field(e.young_single[0], 10, 5), fixed_field(e.young_single[1], 10, 5),
                fixed_field(e.young_single[2], 10, 5), fixed_field(mean, 10, 5));
}

}  // namespace

// A stiffness tensor that is not positive definite is the mark of a structure that is not a
// minimum: some strain lowers the lattice energy. A relaxation may still have ended "Valid"
// (in symmetry-adapted coordinates a strain that breaks the symmetry is no variable), so the
// person who started the run is told on the screen, not only deep in the report.
void warn_if_unstable(const RunSettings& settings, const FTable<double, 6, 6>& c, bool route_given) {
  // A cluster (CLUS) has no lattice: its strain derivatives are no elastic constants.
  if (ltrue(settings.cluster)) return;
  const double lowest = elastic_moduli(c).eigenvalues(1);
  if (lowest > 0.0) return;
  fortio::screen_and_report(
      output_on(),
      R"(/," Warning - the elastic constants fail the Born stability criteria: the lowest eigenvalue",)"
      R"(/,"           of the stiffness tensor Cij is",1P,E11.3," GPa. The structure is not a minimum of the",)"
      R"(/,"           lattice energy: a strain lowers it further.")",
      lowest);
  if (route_given) {
    fortio::screen_and_report(output_on(), R"("           The warning above says how to reach the structure below it.")");
  } else if (ltrue(settings.symmetry_switches.symm_run)) {
    fortio::screen_and_report(output_on(),
                              R"("           A relaxation in symmetry-adapted coordinates (SYMM) keeps the symmetry and",)"
                              R"(/,"           cannot take a strain that breaks it.")");
  }
  if (!ltrue(settings.symmetry_switches.word4)) {
    fortio::screen_and_report(output_on(), R"x("           (NOPR: the constants are approximate; run without NOPR to confirm.)")x");
  }
  fortio::screen_and_report(output_on(), "");
}

double arithmetic_mean(double a, double b) { return 0.5 * (a + b); }

double geometric_mean(double a, double b) {
  if (!std::isfinite(a) || !std::isfinite(b)) return kNaN;
  if (a == 0.0 || b == 0.0) return 0.0;
  if ((a > 0.0) != (b > 0.0)) return kNaN;
  return (a > 0.0 ? 1.0 : -1.0) * std::sqrt(a * b);
}

ElasticModuli elastic_moduli(const FTable<double, 6, 6>& c) {
  ElasticModuli e;
  // Born test: the eigenvalues of C, ascending.
  FArray<double, 2> a(6, 6), v(6, 6);
  FArray<double, 1> w(6);
  for (int j = 1; j <= 6; ++j) {
    for (int i = 1; i <= 6; ++i) a(i, j) = c(i, j);
  }
  reign(a.view(), v.view(), w.view(), 6, 6, 0, 1, 0);
  for (int k = 1; k <= 6; ++k) e.eigenvalues(k) = w(k);
  // The shear block and its softest direction.
  FArray<double, 2> s3(3, 3), v3(3, 3);
  FArray<double, 1> w3(3);
  for (int j = 1; j <= 3; ++j) {
    for (int i = 1; i <= 3; ++i) s3(i, j) = c(3 + i, 3 + j);
  }
  reign(s3.view(), v3.view(), w3.view(), 3, 3, 0, 1, 0);
  e.shear_lowest = w3(1);
  for (int i = 0; i < 3; ++i) e.shear_vector[i] = v3(i + 1, 1);

  // Voigt averages from C.
  e.bulk_voigt = (c(1, 1) + c(2, 2) + c(3, 3) + 2.0 * (c(2, 1) + c(3, 1) + c(3, 2))) / 9.0;
  e.shear_voigt = (c(1, 1) + c(2, 2) + c(3, 3) - (c(1, 2) + c(1, 3) + c(2, 3)) + 3.0 * (c(4, 4) + c(5, 5) + c(6, 6))) / 15.0;

  // The compliance exists when C is not singular: every eigenvalue clear of zero against the
  // largest one, and that one a stiffness at all. A relaxation at constant volume leaves the
  // strain block at the rounding of the sums, which, however tiny, may be well conditioned.
  constexpr double kNoStiffness = 1e-6;  // GPa: far below any solid's
  double largest = 0.0;
  double smallest = std::numeric_limits<double>::infinity();
  for (int k = 1; k <= 6; ++k) {
    largest = std::max(largest, std::fabs(w(k)));
    smallest = std::min(smallest, std::fabs(w(k)));
  }
  e.compliance_valid = largest > kNoStiffness && smallest > 1e-12 * largest;
  if (e.compliance_valid) {
    FArray<double, 2> s(6, 6);
    FArray<double, 1> work(12);
    for (int j = 1; j <= 6; ++j) {
      for (int i = 1; i <= 6; ++i) s(i, j) = c(i, j);
    }
    shared::fminv(s.view(), 6, 6, work.view(), 0.0, 1e-100, 0, 1);
    for (int j = 1; j <= 6; ++j) {
      for (int i = 1; i <= 6; ++i) e.compliance(i, j) = s(i, j);
    }
    const auto& s_ = e.compliance;
    e.bulk_reuss = ratio(1.0, s_(1, 1) + s_(2, 2) + s_(3, 3) + 2.0 * (s_(2, 1) + s_(3, 1) + s_(3, 2)));
    e.shear_reuss = ratio(15.0, 4.0 * (s_(1, 1) + s_(2, 2) + s_(3, 3) - (s_(1, 2) + s_(1, 3) + s_(2, 3))) +
                                    3.0 * (s_(4, 4) + s_(5, 5) + s_(6, 6)));
    for (int k = 0; k < 3; ++k) e.young_single[k] = ratio(1.0, s_(k + 1, k + 1));
  } else {
    e.bulk_reuss = e.shear_reuss = kNaN;
    for (double& y : e.young_single) y = kNaN;
  }
  // Young's modulus 1/(1/9K + 1/3G) = 9KG/(3K + G) and Poisson's ratio (3K − 2G)/(2(3K + G)).
  auto young = [](double k, double g) { return ratio(9.0 * k * g, 3.0 * k + g); };
  auto poisson = [](double k, double g) { return ratio(3.0 * k - 2.0 * g, 2.0 * (3.0 * k + g)); };
  e.young_voigt = young(e.bulk_voigt, e.shear_voigt);
  e.young_reuss = young(e.bulk_reuss, e.shear_reuss);
  e.poisson_voigt = poisson(e.bulk_voigt, e.shear_voigt);
  e.poisson_reuss = poisson(e.bulk_reuss, e.shear_reuss);
  return e;
}

// C = H_ee − H_eK H_KK⁻¹ H_Ke: the strains relaxed with the molecules following at their
// minimum. H_KK⁻¹ H_Ke comes from a solve with the six strain columns, on the molecular block of
// HMOL itself (its lower triangle holds the factors meanwhile, its upper triangle stays), so no
// second matrix of that order is needed; the block is rebuilt afterwards from its upper triangle
// and the diagonal blocks kept before the pins.
void relaxed_stiffness(const RunModel& model, FView<double, 2> hmol, int m, bool pin, FTable<double, 6, 6>& c, RelaxationCorrection& stran,
                       const shared::FactoredInverse& factor) {
  const int k = m - 6;
  const int ld = static_cast<int>(hmol.extent(1));
  const double fc = ratio(kGpaCoulomb, model.lattice.volume * std::pow(model.lattice.unit, 4));
  const shared::FactoredInverse& f = factor;
  if (f.kind == shared::FactoredInverse::Kind::Cholesky && f.data == hmol.data() && f.n == m && f.lda == ld) {
    // HMOL holds the Cholesky factor of the whole matrix, strains last: H_eK = L_eK·L_KKᵀ and
    // H_ee = L_eK·L_eKᵀ + L_ee·L_eeᵀ, so the part the molecules relax away is L_eK·L_eKᵀ and
    // what is left is L_ee·L_eeᵀ. The translation pin in the factor changes neither: the
    // strains do not couple to the crystal's uniform translation.
    for (int j = 1; j <= 6; ++j) {
      for (int i = 1; i <= 6; ++i) {
        double relaxed = 0.0;
        for (int q = 1; q <= k; ++q) relaxed += hmol(k + i, q) * hmol(k + j, q);
        double left = 0.0;
        for (int q = k + 1; q <= k + std::min(i, j); ++q) left += hmol(k + i, q) * hmol(k + j, q);
        stran.correction(i, j) = relaxed;
        c(i, j) = fc * left;
      }
    }
    return;
  }
  // The pins touch only the 3 × 3 blocks on the diagonal (a translation's diagonal, a rotation's
  // block): those blocks are kept to be put back.
  std::vector<double> blocks(static_cast<std::size_t>(3 * std::max(k, 1)));
  auto each_block_entry = [k](auto&& visit) {
    for (int r = 1; r <= k; r += 3) {
      for (int b = r; b <= std::min(r + 2, k); ++b) {
        for (int a = r; a <= std::min(r + 2, k); ++a) visit(a, b);
      }
    }
  };
  std::size_t at = 0;
  each_block_entry([&](int i, int j) { blocks[at++] = hmol(i, j); });
  if (pin) add_pins(model, hmol, k, translation_pin(hmol, k, m));
  // Y = H_KK⁻¹ H_Ke (K × 6), then X = H_eK Y (6 × 6).
  FArray<double, 2> y(std::max(k, 1), 6);
  for (int j = 1; j <= 6; ++j) {
    for (int i = 1; i <= k; ++i) y(i, j) = hmol(i, k + j);
  }
  shared::solve_symmetric_lower(hmol, k, ld, y.view(), 6, std::max(k, 1), 1e-100);
  FArray<double, 2> x(6, 6);
  shared::mxma(shared::from_element(hmol, k + 1, 1), 1, ld, FView<double, 1>(y.data(), {y.size()}), 1,
               std::max(k, 1), FView<double, 1>(x.data(), {x.size()}), 1, 6, 6, k, 6);
  for (int j = 1; j <= k; ++j) {
    for (int i = j + 1; i <= k; ++i) hmol(i, j) = hmol(j, i);
  }
  at = 0;
  each_block_entry([&](int i, int j) { hmol(i, j) = blocks[at++]; });
  for (int j = 1; j <= 6; ++j) {
    for (int i = 1; i <= 6; ++i) {
      stran.correction(i, j) = x(i, j);
      c(i, j) = fc * (hmol(k + i, k + j) - x(i, j));
    }
  }
}

void ltprop(Stage& stage, FView<double, 2>, FView<double, 1> gsite, FView<double, 1> gmol, FView<double, 2> hmol,
            FView<double, 1>, double etot, int, int m, int, int ikind) {
  const StageControl& itcntl = stage.itcntl;
  const StagePrintSwitches& varctl = stage.varctl;
  PropertyResults& prop = stage.prop;
  const RelaxationVariables& variables = stage.variables.value();
  prop.energy = etot;
  // The first evaluation of a relaxing stage: nothing of this stage has been computed yet.
  if (itcntl.cycle == 0 && itcntl.loop_state == 1) prop.stiffness_valid = shared::kFalse;
  const Factors f = factors(stage.model);
  const bool print_cycle = itcntl.cycle == 0 || itcntl.loop_state > 1;
  const int d1 = varctl.varn_units;
  const int d2 = varctl.varn_tens;

  if (output_on() && (d1 == 2 || (d1 == 1 && print_cycle))) {
    if (!print_cycle) {
      fortio::write(6, R"(1X,'Lattice energy = ',F20.8,3X,'(in internal units)',6X,'(Repulsion-dispersion cutoff = ',F10.3,)"
                       R"(' lattice units)')",
                    etot, stage.settings.cutoffs.rd_cutoff);
    } else {
      print_forces(stage.model, gsite, gmol, stage.workspace->record.site_map, f, variables.fix);
      print_energies(stage.model, stage.settings, etot, stage.workspace->record, stage.induced_moments.eeind, f);
    }
  }

  print_contacts(stage.model, stage.settings, stage.workspace->record, f, itcntl.cycle);

  if (itcntl.order > 1 && (ikind == 1 || itcntl.cycle_limit_reached()) && m >= 7) {
    const bool shown = output_on() && (d2 == 2 || (d2 == 1 && print_cycle));
    // At constant volume the relaxation's own evaluations take no strain derivatives; only the
    // final properties (or the symmetry-adapted route's final pass) add them. Under NOPR there
    // are none to form constants from.
    const bool strain_derivatives = !itcntl.constant_volume() || ltrue(stage.settings.symmetry_switches.symm_run) ||
                                    ltrue(stage.settings.symmetry_switches.word4);
    if (!strain_derivatives) {
      if (shown) {
        fortio::write(6, R"(/," No elastic constants: at constant volume (CONV) with NOPR the second derivatives hold no",)"
                         R"(/," strain derivatives. Run without NOPR for them.",/)");
      }
      return;
    }
    // The springs on the motions that cost no energy, where the variables leave them to the
    // elastic constants (they would leave the molecular block singular).
    FTable<double, 6, 6> c;
    relaxed_stiffness(stage.model, hmol, m, variables.springs_for_stiffness(), c, stage.stran, stage.inverse_hessian);
    // In the crystal's own frame: the strain steps at constant pressure turn the cell as a whole
    // by an amount that depends on the path (and so on the route), which is no change of the
    // crystal and must not mix the components.
    stiffness_turned_back(cell_turn(stage.start.vectors, stage.model.lattice.vectors), c);
    prop.stiffness = c;
    prop.stiffness_valid = shared::kTrue;
    if (shown) print_mechanical_properties(stage.settings, c);
  }
}

}  // namespace kalmort
