// minimiser/run_settings/print_control.cpp — the print levels by PRIN option number.
#include "run_settings/print_control.hpp"

namespace kalmort {
namespace {

// The word of each PRIN option, in option order.
constexpr int PrintControl::* kLevels[] = {
    &PrintControl::reg1, &PrintControl::reg2, &PrintControl::reci, &PrintControl::symm, &PrintControl::varn,
    &PrintControl::clas, &PrintControl::latt, &PrintControl::basi, &PrintControl::stru, &PrintControl::matr,
    &PrintControl::engy, &PrintControl::mini, &PrintControl::bond, &PrintControl::pote, &PrintControl::tors,
    &PrintControl::phon, &PrintControl::mole, &PrintControl::eprs, &PrintControl::geom};

}  // namespace

int& PrintControl::option(int k) { return this->*kLevels[k - 1]; }

int PrintControl::option(int k) const { return this->*kLevels[k - 1]; }

}  // namespace kalmort
