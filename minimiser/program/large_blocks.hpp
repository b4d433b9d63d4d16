// minimiser/program/large_blocks.hpp — the program's storage (large_blocks.cpp).
#pragma once

namespace kalmort {

// Sets the C library's heap up for a run of a large crystal: blocks under 32 MB from the heap
// and kept there when freed, the heap grown 64 MB at a time, its first 64 MB in 2 MB pages.
// Called first thing in main, before the run allocates; a hint to the library and the kernel,
// nothing else changes where they do not take it.
void prepare_program_heap();

}  // namespace kalmort
