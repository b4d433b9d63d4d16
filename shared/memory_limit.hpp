// shared/memory_limit.hpp — running within a limit on the address space (ulimit -v).
#pragma once

#include <cstddef>
#include <string>

namespace shared {

// Batch systems often limit a job's address space rather than its resident memory. Most of what
// a thread maps it never touches (its stack, the C library's heap of its own), and a failed map
// there ends in a clear message; but OpenBLAS maps a work buffer of 128 MB for every call in
// progress (and for every thread of its OpenMP build) and, when it finds no room, tries again
// without end. Under a limit the programs therefore choose their threads by the room their
// buffers need and map those buffers as they start, before the run's tables take the room: a
// table that then finds none ends the run with its message, and no call of the BLAS ever waits
// for room.

// The soft limit of the process's address space in bytes, 0 when there is none.
std::size_t address_space_limit();

// Whether BYTES more of address space can be mapped now (a reservation made and given back).
bool address_space_room(std::size_t bytes);

// The address space one thread may map beyond the run's tables: its stack, the BLAS's buffer of
// a call in progress and, where the BLAS keeps one per thread, that one too.
std::size_t thread_address_space();

// The address space THREADS threads may still map once the libraries have started: as many
// times the above, less the buffer the BLAS has mapped as it started for its first thread.
std::size_t address_space_still_needed(int threads);

// How many of WANTED threads a limit of LIMIT bytes (0: none) leaves room for, at PER_THREAD
// bytes each: at least one; where the count is the program's default (CHOSEN_BY_USER false), no
// more than a third of the limit goes to the threads, the rest being the run's.
int threads_within_limit(std::size_t limit, std::size_t per_thread, int wanted, bool chosen_by_user);

// Under an address-space limit, the thread count of a program that would run on WANTED threads
// (CHOSEN_BY_USER: the user's OMP_NUM_THREADS): as many as the limit leaves room for now, 0 when
// not even one thread's buffers fit. Without a limit, WANTED.
int threads_for_memory_limit(int wanted, bool chosen_by_user);

// Under an address-space limit, maps the BLAS's buffers for THREADS calls at once now and returns
// true (a program with a team of threads then starts it, mapping their stacks); nothing without
// a limit.
bool hold_blas_buffers(int threads);

// OpenBLAS takes its first thread count from the environment in its constructor (its OpenMP
// build from OMP_NUM_THREADS alone, the others from OPENBLAS_NUM_THREADS, GOTO_NUM_THREADS or
// OMP_NUM_THREADS), by default one per core, and maps a work buffer for each of those threads at
// once; its POSIX-threads build also starts the threads, which the programs shut down again
// (lapack::no_blas_threads). Called from the executable's pre-initialisation list with the
// loader's environment ENVP: unless the user set OMP_NUM_THREADS, an entry is lent to
// OMP_NUM_THREADS=1 (shared/lent_environment.hpp), so that the library starts on one thread and
// the program chooses its thread count in main (the OpenMP run time reads the same variable). Under
// a limit that leaves no room for the buffers of the threads the library starts on (one per core
// where the environment has no entry to lend and no thread count), the program
// stops at once with the message of refuse_for_memory_limit, before that constructor could wait
// for room without end.
void start_blas_within_limit(char** envp);

// The size of the last table whose memory was refused, noted by the allocator of the programs'
// tables (shared/unfilled_allocator.hpp) as it passes the refusal on: bytes, 0 when none was.
void note_refused_allocation(std::size_t bytes) noexcept;
std::size_t last_refused_allocation() noexcept;

// The address space the process has mapped now, in bytes (0 where the system does not say).
std::size_t address_space_in_use();

// What a refused allocation asked for and under what limit, for the message that ends the run:
// "a table of 1526.4 MB was asked for, with 611.2 MB of address space in use, under the
// address-space limit (ulimit -v) of 2048 MB" (without the size when no table noted it; "with no
// limit on the address space" when there is none).
std::string refused_memory_text();

// The line that closes such a message: what the user can do.
std::string refused_memory_advice();

// Says on standard output and on standard error (once where the two are one file) that the
// address-space limit leaves no room for the buffers of THREADS threads, and returns the failure
// status.
int refuse_for_memory_limit(int threads = 1);

}  // namespace shared
