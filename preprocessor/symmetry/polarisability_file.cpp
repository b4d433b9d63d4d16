// preprocessor/symmetry/polarisability_file.cpp — reading the polarisability file.
#include "symmetry/polarisability_file.hpp"

#include "fortio/format.hpp"
#include "fortio/list_input.hpp"
#include "fortio/stop.hpp"
#include "fortio/units.hpp"
#include "structure/capacity_refusal.hpp"
#include "structure/dialogue.hpp"
#include "structure/screen.hpp"
#include "structure/structure_blocks.hpp"
#include "structure/vestromal_run.hpp"
#include "structure/multipole_store.hpp"

namespace vestromal {

namespace {

constexpr int kPolarisabilityUnit = 42;
constexpr std::size_t kLineLength = 192;

bool site_record(const std::string& line) {
  return line.find("Rank") != std::string::npos || line.find("RANK") != std::string::npos ||
         line.find("rank") != std::string::npos;
}

// A read of the site record or of a value group; these have no error branch.
void read_or_stop(const fortio::ReadOutcome& r) {
  if (r.status != 0) fortio::fail_read(kPolarisabilityUnit, r);
}

// `count` values of site a from value `first` on, from a record of their own.
void read_values(VestromalRun& vrun, int a, int first, int count) {
  auto& punc = vrun.punc;
  fortio::TargetList list;
  for (int q = 0; q < count; ++q) list.add(punc.polarisabilities(first + q, a));
  read_or_stop(fortio::list_input(kPolarisabilityUnit, nullptr, list.targets));
}

}  // namespace

void getpol(VestromalRun& vrun, const std::string& pufile) {
  auto& cact = vrun.cact;
  auto& csymrd = vrun.csymrd;
  auto& neigh_tables = vrun.neigh_tables;
  auto& punc = vrun.punc;
  auto& punch = vrun.punch;
  auto& static_common2 = vrun.static_common2;
  punc.polarisabilities_read = shared::kFalse;
  // The multipole file's whole name, as the message below says.
  const std::string name = trim_trailing(pufile) + ".pol";
  if (!fortio::open_old(kPolarisabilityUnit, name)) {
    fatal_prompt(vrun.cact, R"(/," Atomic Polarizabilities file must have same name as",/," Charges file with .pol appended",/)");
    fortio::stop(fortio::kFatal);
  }
  punc.polarisabilities_read = shared::kTrue;
  const bool reduced = shared::ltrue(csymrd);
  if (reduced) {
    fortio::open_unit(kSubgroupPolarisabilityUnit, static_common2.root.substr(0, static_cast<std::size_t>(neigh_tables.root_length)) + ".new.pol");
  }

  int a = 1;
  std::string line;
  while (fortio::read_record(kPolarisabilityUnit, line) == 0) {
    line.resize(kLineLength, ' ');
    if (line.find('!') == std::string::npos && site_record(line)) {
      if (a > kMaxMultipoleSites) refuse_capacity(vrun, "polarisability file", "sites", kMaxMultipoleSites);
      int index = 0;
      std::string label(10, ' ');
      double x = 0.0, y = 0.0, z = 0.0;
      std::string word(5, ' ');
      double rank = 0.0;
      read_or_stop(fortio::list_reinput_status(kPolarisabilityUnit, line, index, label, x, y, z, word, rank));
      punch.pol_labels(a) = label;
      punc.polarisabilities(kPolarisabilityValues, a) = rank;
      std::string dma_label = a <= punc.nsites ? punch.site_labels(a) : std::string();
      dma_label.resize(10, ' ');
      if (label != dma_label) {
        fatal_prompt(vrun.cact, R"("Error: pol atom label ",I8," is not consistent with dma label.")", a);
        fortio::stop(fortio::kFatal);
      }
      // The coordinates are single-precision values in the file's own program.
      fortio::write(cact.listing_unit, "A4,4X,3F16.8,4X,A4,I3", label.substr(0, 4), static_cast<double>(static_cast<float>(x)),
                    static_cast<double>(static_cast<float>(y)), static_cast<double>(static_cast<float>(z)),
                    word.substr(0, 4), polarisability_rank(rank));
      if (rank >= 1.0) read_values(vrun, a, 1, 6);
      if (rank >= 2.0) read_values(vrun, a, 7, 30);
      ++a;
      continue;
    }
    if (line.find('!') == std::string::npos && line.compare(0, 4, "    ") == 0) continue;
    if (reduced) fortio::write(kSubgroupPolarisabilityUnit, "A", line);
  }
  punc.npol_sites = a - 1;
  fortio::close_unit(kPolarisabilityUnit);
}

}  // namespace vestromal
