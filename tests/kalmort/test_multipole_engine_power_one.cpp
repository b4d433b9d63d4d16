// The term engine on a table of random terms with base power 1 (and two other powers in
// classes 1 and 2): its energies follow from the terms evaluated here, its GRAD and SEC from
// differences, and its field blocks from differences of one site's potential.
#include "multipole_engine_support.hpp"

namespace kalmort_test::engine_test {

namespace {
constexpr RandomKernel kRandom1 = random_kernel(1, 11);
}  // namespace
extern constexpr KernelTable kTable1 = kRandom1.table;
// Classes 1..3 at power 1, classes 1 and 2 again at other powers, the two field classes.
static_assert(kTable1.ngroups == 7);

namespace {

TEST_F(TermEngine, RandomMonomialsPowerOne) { check_random_kernel(kRandom1, call_table<kTable1>, 100); }

}  // namespace
}  // namespace kalmort_test::engine_test
