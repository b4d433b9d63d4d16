// The term engine on a table of random terms with base power 5 (and two other powers in
// classes 1 and 2): its energies follow from the terms evaluated here, its GRAD and SEC from
// differences, and its field blocks from differences of one site's potential.
#include "multipole_engine_support.hpp"

namespace kalmort_test::engine_test {

namespace {
constexpr RandomKernel kRandom5 = random_kernel(5, 55);
}  // namespace
extern constexpr KernelTable kTable5 = kRandom5.table;
// Classes 1..3 at power 5, classes 1 and 2 again at other powers, the two field classes.
static_assert(kTable5.ngroups == 7);

namespace {

TEST_F(TermEngine, RandomMonomialsPowerFive) { check_random_kernel(kRandom5, call_table<kTable5>, 500); }

}  // namespace
}  // namespace kalmort_test::engine_test
