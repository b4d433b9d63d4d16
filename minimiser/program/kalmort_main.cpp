// minimiser/program/kalmort_main.cpp — KALMORT: reads the directive file on standard input and
// writes its report on standard output.
#include "program/program_entry.hpp"

int main() { return kalmort::run_kalmort(); }
