// minimiser/run_settings/print_control.cpp — the print levels by PRIN option number.
#include "run_settings/print_control.hpp"

namespace kalmort {

int& PrintControl::option(int k) {
  int* levels[] = {&reg1, &reg2, &reci, &symm, &varn, &clas, &latt, &basi, &stru, &matr,
                   &engy, &mini, &bond, &pote, &tors, &phon, &mole, &eprs, &geom};
  return *levels[k - 1];
}

}  // namespace kalmort
