// preprocessor/structure/vestromal_main.cpp — VESTROMAL: the run mode on standard input, the
// dialogue, the listing on fort.21, the directive and interface files for KALMORT.
#include "structure/startup.hpp"

int main() { return vestromal::run_vestromal(); }
