// The term engine on a table of random terms with base power 3 (and two other powers in
// classes 1 and 2): its energies follow from the terms evaluated here, its GRAD and SEC from
// differences, and its field blocks from differences of one site's potential.
#include "multipole_engine_support.hpp"

namespace kalmort_test::engine_test {

namespace {
constexpr RandomKernel kRandom3 = random_kernel(3, 33);
}  // namespace
extern constexpr KernelTable kTable3 = kRandom3.table;

namespace {

TEST_F(TermEngine, RandomMonomialsPowerThree) { check_random_kernel(kRandom3, call_table<kTable3>, 300); }

}  // namespace
}  // namespace kalmort_test::engine_test
