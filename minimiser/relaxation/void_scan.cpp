// minimiser/relaxation/void_scan.cpp — the lattice energy of one molecule or ion moved through a
// list of points.
#include "relaxation/void_scan.hpp"

#include <string>
#include <vector>

#include "crystal/lattice_block.hpp"
#include "crystal/molecule_blocks.hpp"
#include "fortio/format.hpp"
#include "fortio/read.hpp"
#include "fortio/stop.hpp"
#include "fortio/units.hpp"
#include "lattice_sums/energy_driver.hpp"
#include "relaxation/stage_blocks.hpp"
#include "relaxation/step.hpp"
#include "run_settings/print_control.hpp"
#include "physical_constants.hpp"
#include "run_settings/stage_settings.hpp"

namespace kalmort {
namespace {

constexpr const char* kVoidInput = "void.input";
constexpr double kHalfCoulomb = shared::kHalfCoulombEvAngstrom;  // eV·Å: energy unit of the totals × L
constexpr double kKjPerEv = shared::kKjPerMolPerEv;
constexpr int kTermsOfTheScan = kTermEwald + kTermShortRange + kTermThreeBody;

constexpr int kFirstPointLimit = 99999;  // the first point names the output file in five digits

[[noreturn]] void refuse(const std::string& what) {
  if (output_on()) fortio::write(6, R"(/,' ERROR - VOID scan: ',A,/)", what);
  fortio::stop(fortio::kFatal);
}

// The output file of a scan from point J1.
std::string output_name(int j1) { return "outvoid" + fortio::format("I5.5", j1)[0]; }

// The header of void.input, open on its unit: the number of points, then the first and last
// points to evaluate. Each record's read outcome is kept for the caller to stop on or pass over;
// the second record is read only when the first was.
struct VoidHeader {
  int npts = 0;
  int j1 = 0;
  int j2 = 0;
  fortio::ReadOutcome count;
  fortio::ReadOutcome range;
};

VoidHeader read_void_header() {
  VoidHeader h;
  h.count = fortio::read_list_status(kVoidInputUnit, h.npts);
  if (h.count.status == 0) h.range = fortio::read_list_status(kVoidInputUnit, h.j1, h.j2);
  return h;
}

// void.input opened on its unit and its header read and checked: a missing file, a missing value
// or a malformed number, or a range the scan cannot evaluate, stops the run with its message.
VoidHeader open_checked_header(const Stage& stage) {
  if (!fortio::open_old(kVoidInputUnit, kVoidInput)) fortio::fail_open(kVoidInput);
  const VoidHeader h = read_void_header();
  const int npts = h.npts;
  const int j1 = h.j1;
  const int j2 = h.j2;
  if (h.count.status != 0) fortio::fail_read(kVoidInputUnit, h.count);
  if (npts < 0) {
    refuse(std::string(kVoidInput) + " gives " + std::to_string(npts) + " points; the count cannot be negative");
  }
  if (h.range.status != 0) fortio::fail_read(kVoidInputUnit, h.range);
  if (j1 < 1 || j1 > kFirstPointLimit) {
    refuse("the first point to evaluate, " + std::to_string(j1) + ", must lie in 1 .. " +
           std::to_string(kFirstPointLimit) + " (it names the output file)");
  }
  if (j2 < j1) {
    refuse("the last point, " + std::to_string(j2) + ", lies before the first, " + std::to_string(j1));
  }
  if (j2 > npts) {
    refuse("the last point to evaluate, " + std::to_string(j2) + ", lies beyond the " + std::to_string(npts) +
           " points of " + kVoidInput);
  }
  if (stage.model.molecule_data.z < 1) {
    refuse("the energies are given per formula unit, and Z is " + std::to_string(stage.model.molecule_data.z) + " (give ZVAL)");
  }
  return h;
}

}  // namespace

std::string checked_void_scan_file(const Stage& stage) {
  const VoidHeader h = open_checked_header(stage);
  // Every point the scan will read: one that is missing or malformed is reported now, before
  // the relaxation, not after it.
  for (int p = 1; p <= h.npts; ++p) {
    double x = 0.0, y = 0.0, z = 0.0;
    const fortio::ReadOutcome r = fortio::read_list_status(kVoidInputUnit, x, y, z);
    if (r.status != 0) fortio::fail_read(kVoidInputUnit, r);
  }
  fortio::close_unit(kVoidInputUnit);
  return output_name(h.j1);
}

void void_section(Stage& stage, FView<int, 2> list2, FView<int, 2> list3, FView<int, 2> list4, StageArrays& a, int g) {
  StageControl& itcntl = stage.itcntl;
  if (output_on()) fortio::write(6, R"('VOID SECTION',/)");
  const VoidHeader h = open_checked_header(stage);
  const int order = itcntl.order;
  zzvoid(stage, h.npts, h.j1, h.j2, list2, list3, list4, StageArrays::column(a.gmol, g), a.hmol.view(),
         StageArrays::column(a.gsite, g), a.wk6n.view(), a.wkn1.view(), a.wkn2.view(), a.wkl.view(), a.wkn3.view(),
         a.n, a.m, a.l);
  // The order of the stage back, and void.input closed (the run's structure was never moved).
  itcntl.order = order;
  fortio::close_unit(kVoidInputUnit);
}

void zzvoid(Stage& stage, int npts, int j1, int j2, FView<int, 2> list2, FView<int, 2> list3, FView<int, 2> list4,
            FView<double, 1> gmol, FView<double, 2> hmol, FView<double, 1> gsite, FView<double, 1> wk6n,
            FView<double, 1> wkn1, FView<double, 1> wkn2, FView<double, 1> wkl, FView<double, 1> wkn3, int n, int m,
            int l) {
  if (output_on()) fortio::write(6, "/,/");
  // The points, one read each (a point may run over records).
  std::vector<double> px, py, pz;
  for (int p = 1; p <= npts; ++p) {
    double x = 0.0, y = 0.0, z = 0.0;
    fortio::read_list(kVoidInputUnit, x, y, z);
    px.push_back(x);
    py.push_back(y);
    pz.push_back(z);
  }
  const std::string name = output_name(j1);
  const double to_kj = kHalfCoulomb / stage.model.lattice.unit * kKjPerEv / stage.model.molecule_data.z;

  StageControl& itcntl = stage.itcntl;
  // Every point is placed from the crystal as it stands; the run's own structure is left as it is.
  const Crystal reference = run_crystal(stage.model, stage.coanis);
  itcntl.order = 1;
  std::vector<double> xs(static_cast<std::size_t>(m), 0.0);
  FView<double, 1> x(xs.data(), {m});
  if (!fortio::open_replace(kVoidOutputUnit, name)) {
    refuse("the output file " + name + " cannot be written");
  }
  // Energy, electrostatics, repulsion–dispersion and three-body terms, without strain part,
  // without print-out; contacts as the stage has them.
  EnergyRequest request = stage_request(stage, 1, kTermsOfTheScan, false, false);
  request.structure_moves = true;
  FArray<double, 2> work_site(1, 1);  // not written at derivative order 1
  const int mol = stage.model.molecule_counts.molecules;
  for (int p = j1; p <= j2; ++p) {
    const std::size_t k = static_cast<std::size_t>(p - 1);
    x(3 * mol - 2) = px[k] - reference.centre(1, mol);
    x(3 * mol - 1) = py[k] - reference.centre(2, mol);
    x(3 * mol) = pz[k] - reference.centre(3, mol);
    const Crystal point = placed_crystal(stage.model, stage.settings, reference, x, 1.0, itcntl.mode, stage.coanis);
    if (output_on()) fortio::write(6, "");
    EnergyOutputs out{work_site.view(), hmol, gsite, gmol, wk6n, wkn1, wkn2, wkl, wkn3, n, m, l};
    frcnst(point, list2, list3, list4, request, out);
    take_evaluation_times(stage.settings, request);
    fortio::write(kVoidOutputUnit, "I8,E16.8", p, out.etot * to_kj);
  }
  fortio::close_unit(kVoidOutputUnit);
}

}  // namespace kalmort
