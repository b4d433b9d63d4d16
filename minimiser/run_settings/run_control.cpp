// minimiser/run_settings/run_control.cpp — the report of failed allocations.
#include "run_settings/run_control.hpp"

#include "fortio/format.hpp"
#include "fortio/stop.hpp"
#include "memory_limit.hpp"

namespace kalmort {

void check_alloc(const AllocationStatus& ialloc, int /*isite*/, int n) {
  bool failed = false;
  for (int i = 1; i <= n; ++i) {
    if (ialloc(i) == 0) continue;
    failed = true;
    fortio::ItemList items;
    items.add(i);
    for (int k = 1; k <= n; ++k) items.add(ialloc(k));
    fortio::write_items(6, R"(/," Error - unable to allocate memory at position",I8,/," Error return codes are ",1(5I8))",
                        items.items);
  }
  if (!failed) return;
  // The report's codes say only where the memory was refused: the closing lines say how much was
  // asked, under what limit, and what the user can do.
  report_refused_memory();
  fortio::stop(fortio::kFatal);
}

void report_refused_memory() {
  fortio::write(6, R"(/," ERROR - not enough memory for the tables this input asks for: ",A,/,A,/)",
                shared::refused_memory_text(), shared::refused_memory_advice());
}

}  // namespace kalmort
