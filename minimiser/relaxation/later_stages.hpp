// minimiser/relaxation/later_stages.hpp — routines the stage calls that belong to parts of the
// program not written yet. Each stops the run with "not available yet" (status 1) when a
// calculation really needs it, so a run never looks successful without having done its work.
// The induction iteration, the numerical second derivatives, the lattice properties and the
// end-of-run report have headers of their own; the stage reaches them through this one.
#pragma once

#include "farray.hpp"
#include "input/molecule_geometry.hpp"  // tblcnt: the molecule-pair table, rebuilt after a step
#include "lattice_sums/energy_driver.hpp"
#include "relaxation/induction.hpp"
#include "relaxation/numerical_hessian.hpp"
#include "relaxation/properties.hpp"
#include "relaxation/report.hpp"
#include "relaxation/stage.hpp"
