// preprocessor/program/stage_seam.hpp — the stages the driver and the structure step call,
// reached through one table so that a test can put an inert stub in place of any of them and
// run the whole question order. The table starts with the program's own routines.
#pragma once

#include <functional>

#include "program/molecule_pipeline.hpp"
#include "structure/basis_check.hpp"
#include "structure/cell_generation.hpp"
#include "structure/cell_reduction.hpp"
#include "structure/definition_files.hpp"
#include "structure/fdat_reader.hpp"
#include "structure/fdat_records.hpp"
#include "structure/frame.hpp"
#include "structure/molecules.hpp"
#include "structure/shelx_reader.hpp"
#include "symmetry/directive_file.hpp"
#include "symmetry/interface_file.hpp"
#include "symmetry/multipole_file.hpp"
#include "symmetry/polarisability_file.hpp"
#include "symmetry/space_group.hpp"
#include "symmetry/subgroup.hpp"
#include "structure/symmetry_blocks.hpp"

namespace vestromal {

struct VestromalRun;

// orthog on the group's operator table.
void orthog_on_group(VestromalRun& vrun);
// The multipole file, read and then held against the crystal's labels.
void getpun_checked(VestromalRun& vrun, const std::string& root, int length, std::string& pufile);

struct LaterStages {
  std::function<decltype(vestromal::getcsd)> getcsd = vestromal::getcsd;
  std::function<decltype(vestromal::getshx)> getshx = vestromal::getshx;
  std::function<decltype(vestromal::inlat)> inlat = vestromal::inlat;
  std::function<void(VestromalRun&)> orthog = orthog_on_group;
  std::function<decltype(vestromal::defsym)> defsym = vestromal::defsym;
  std::function<decltype(vestromal::run)> run = vestromal::run;
  std::function<decltype(vestromal::shxtfd)> shxtfd = vestromal::shxtfd;
  std::function<decltype(vestromal::looprp)> looprp = vestromal::looprp;
  std::function<decltype(vestromal::resymm)> resymm = vestromal::resymm;
  std::function<decltype(vestromal::cktr)> cktr = vestromal::cktr;
  std::function<decltype(vestromal::baschk)> baschk = vestromal::baschk;
  std::function<decltype(vestromal::basrlb)> basrlb = vestromal::basrlb;
  std::function<decltype(vestromal::comrep)> comrep = vestromal::comrep;
  std::function<decltype(vestromal::setwar)> setwar = vestromal::setwar;
  std::function<decltype(vestromal::getpun)> getpun = getpun_checked;
  std::function<decltype(vestromal::getax)> getax = vestromal::getax;
  std::function<decltype(vestromal::getpol)> getpol = vestromal::getpol;
  std::function<decltype(vestromal::interf)> interf = vestromal::interf;
  std::function<decltype(vestromal::thbip)> thbip = vestromal::thbip;
};

}  // namespace vestromal
