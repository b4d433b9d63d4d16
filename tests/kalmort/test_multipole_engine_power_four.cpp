// The term engine on a table of random terms with base power 4 (and two other powers in
// classes 1 and 2): its energies follow from the terms evaluated here, its GRAD and SEC from
// differences, and its field blocks from differences of one site's potential.
#include "multipole_engine_support.hpp"

namespace kalmort_test::engine_test {

namespace {
constexpr RandomKernel kRandom4 = random_kernel(4, 44);
}  // namespace
extern constexpr KernelTable kTable4 = kRandom4.table;

namespace {

TEST_F(TermEngine, RandomMonomialsPowerFour) { check_random_kernel(kRandom4, call_table<kTable4>, 400); }

}  // namespace
}  // namespace kalmort_test::engine_test
