// A directive file of one water molecule per cell whose oxygens repel each other anisotropically
// along site axes of their own (the ANIS block of the MOLE section: z along O–H, x in the
// molecular plane), relaxed at constant volume for up to CYCLES cycles.
#pragma once

#include <string>

namespace testsupport {

inline std::string water_with_site_axes(int cycles) {
  return "CUTO 1.0 6.0\nLATT\n 4.0 0.0 0.0\n 0.3 4.2 0.0\n 0.2 0.4 3.9\nBASI\n"
         "O_1             1.000000 1.000000 1.000000 1\nLEVEL 0\n 0.0\n"
         "H_1             1.757000 1.586000 1.000000 1\nLEVEL 0\n 0.0\n"
         "H_2             0.243000 1.586000 1.000000 1\nLEVEL 0\n 0.0\nENDS\n"
         "ZVAL 1\nRDMA 6.0\nPRIN MINI 3\nPOTE\nSPEC\nO_ 0.0 15.999\nH_ 0.0 1.008\nENDS\n"
         "BUCK O_1 O_1\n 4000.0 0.28 20.0 6.0\nANIS O_1 O_1\n 0 0 0 0 0 2.9\n 0 0 1 0 1 0.15\n 0 0 0 1 1 0.15\n"
         " 0 0 2 0 2 0.10\n 0 0 0 2 2 0.10\nENDS\nENDS\n"
         "MOLE\nNFXP\nCUTM 3.0\nNNCU\nO_ H_ 1.1\nENDS\nMOLX 1\nX LINE O_1        H_1        1\n"
         "Y PLAN O_1        H_1        1 H_2        1\nANIS\nO_1\nZ LINE O_1        H_1        1\n"
         "X PLAN O_1        H_1        1 H_2        1\nENDS\nENDS\n"
         "STAR VARN\nCONV\nMAXI " + std::to_string(cycles) + "\nSTAR\nSTOP\n";
}

}  // namespace testsupport
