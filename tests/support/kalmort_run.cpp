// tests/support/kalmort_run.cpp — clean runs of the directive loop.
#include "support/kalmort_run.hpp"

#include <memory>

#include "crystal/basis_blocks.hpp"
#include "crystal/bond_tables.hpp"
#include "crystal/molecule_axes.hpp"
#include "crystal/molecule_blocks.hpp"
#include "crystal/multipole_blocks.hpp"
#include "crystal/polarisability_blocks.hpp"
#include "crystal/species_blocks.hpp"
#include "input/bonded_lists.hpp"
#include "input/input_blocks.hpp"
#include "run_settings/record_reader.hpp"
#include "input/settings_directives.hpp"
#include "evaluation/contacts.hpp"
#include "lattice_sums/energy_driver.hpp"
#include "evaluation/energy_terms.hpp"
#include "lattice_sums/pair_search.hpp"
#include "evaluation/sum_constants.hpp"
#include "potentials/potential_blocks.hpp"
#include "potentials/species.hpp"
#include "program/directive_loop.hpp"
#include "relaxation/induction.hpp"
#include "relaxation/stage.hpp"
#include "relaxation/stage_blocks.hpp"
#include "run_settings/cutoffs.hpp"
#include "run_settings/print_control.hpp"
#include "run_settings/run_control.hpp"
#include "run_settings/stage_settings.hpp"
#include "run_settings/timing.hpp"

namespace testsupport {
namespace {

// The run context of the current test; heap-held (the stage blocks are several megabytes).
std::unique_ptr<kalmort::RunContext>& current_run() {
  // Made on first use and kept for the process; new_run_context replaces what it points to, so a
  // reference got from run_context, stage, settings or model before a reset refers to the
  // destroyed context afterwards.
  static std::unique_ptr<kalmort::RunContext> run = std::make_unique<kalmort::RunContext>();
  return run;
}

}  // namespace

void reset_symmetry_tables() {
  using namespace kalmort;
  InterfaceTables& t = interface_tables();
  t.symmi = GroupTables{};
  t.symmf = SymmetryOperators{};
  t.basrep = SymmetryTypeFunctions{};
  t.bassym = ProjectionSizes{};
  t.basxq = PointGroupFunctions{};
  t.crrep.trans_store.clear();
  t.crrep.rot_store.clear();
  t.crrep.mat_store.fill(0.0);
  // Each count is zeroed together with the arrays it sizes, so no count is left pointing past
  // cleared entries.
  t.n_inequiv = t.natoms = 0;
  t.centres_of_mass.fill(CentreOfMass{});
  t.in_cofm_ptr.fill(0);
  t.e_cofm_ptr.fill(0);
  t.n_inequiv_cofm = 0;
  t.ncofm = 0;
  t.atom_pointer.species.fill(0);
  t.atom_pointer.inequivalent.fill(0);
  t.elem_pointer.fill(0);
  t.elem_cell.fill(0);
  t.nspen = t.nielem = 0;
  t.latcen = CentringMatrix{};
}

void reset_kalmort() {
  // A fresh run: its model, settings, tables and stage start empty by construction.
  new_run_context();
  settings().logwr = shared::kTrue;
  kalmort::configure_kalmort_tokenizer();
  shared::report_output().output_on = true;
}

void new_run_context() { current_run() = std::make_unique<kalmort::RunContext>(); }

kalmort::RunContext& run_context() { return *current_run(); }

kalmort::Stage& stage() { return current_run()->stage; }

kalmort::RunSettings& settings() { return current_run()->settings; }

kalmort::RunModel& model() { return current_run()->model; }

kalmort::InterfaceTables& interface_tables() { return current_run()->tables; }
kalmort::BondedLists& bonded_lists() { return current_run()->bonded_lists; }
kalmort::AnisotropyAxes& coanis() { return current_run()->coanis; }

Run run_directives(const std::string& directives) {
  reset_kalmort();
  // The lambda calls run_context() only when capture runs it, after reset_kalmort has made the
  // fresh context, so the loop fills the context the test inspects; a program stop ends the loop
  // and is recorded in the Run.
  return capture(directives, [] { kalmort::cascad(run_context()); });
}

std::vector<double> molecular_gradient_now() {
  using namespace kalmort;
  const int nbas = model().basis_atoms;
  // Sizes traced: n is three per basis atom plus six, so 4 basis atoms give 18; m is six per
  // molecule, less three per free ion, plus six, so 2 molecules with 1 free ion give 12 - 3 + 6 =
  // 15.
  const int n = 3 * nbas + 6;
  const int m = 6 * model().molecule_counts.molecules - 3 * model().molecule_counts.free_ions + 6;
  // The index tables are given their smallest shapes, one column each.
  FArray<int, 2> l2(7, 1), l3(9, 1), l4(14, 1);
  FArray<double, 2> fcs(1, 1), fcm(1, 1);  // not touched at order 1
  // dsix alone is sized 6 * nbas + 6, and the same size is the last value handed in EnergyOutputs.
  FArray<double, 1> drec(n), grad(m), dsite(n), dpair(n), dextra(n), dsix(6 * nbas + 6), daux(n);
  EnergyRequest request;
  request.settings = &settings();
  request.model = &model();
  request.order = 1;
  request.mode = 2;
  request.terms = kNonIonicTerms;
  request.no_contacts = true;
  EnergyOutputs out{fcs.view(), fcm.view(), drec.view(), grad.view(), dsite.view(), dpair.view(),
                    dextra.view(), dsix.view(), daux.view(), n, m, 6 * nbas + 6};
  // The crystal is built from the current model and anisotropy axes at this call, so it reflects
  // the structure as the last run left it.
  frcnst(run_crystal(model(), coanis()), l2.view(), l3.view(), l4.view(), request, out);
  // The vector has m entries, in grad's storage order.
  return std::vector<double>(grad.storage().begin(), grad.storage().end());
}

}  // namespace testsupport
