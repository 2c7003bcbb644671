#pragma once
// What the process holds, for the figures of what a cycle leaves behind: the
// live heap by the allocator's count, and its threads and descriptors.

#include <cstddef>
#include <functional>
#include <string>

#include "bench_clock.hpp"

namespace zevrol::bench {

// Bytes of the blocks malloc counts as in use (its arenas' and the ones
// mapped on their own), once free memory went back to the system. Blocks a
// thread keeps in its own cache of freed blocks (glibc's tcache) count as in
// use: run with GLIBC_TUNABLES=glibc.malloc.tcache_count=0 to leave them out.
double live_heap_bytes();

std::size_t thread_count();
std::size_t descriptor_count();

// Runs `cycle` 50 times to fill what a process keeps once, then `cycles`
// times (ZEVROL_BENCH_HEAP_CYCLES overrides it; at most 3 minutes of
// them), and reports `name` (live
// heap per cycle over all of them), `name`_second_half (over the second
// half alone: a bounded cache stops growing, a leak grows in both) and the
// threads and descriptors left over. Every reading waits (a few seconds at
// most) for the threads of the last cycle to have ended.
void heap_cycles(Report& report, const std::string& name, int cycles, const std::function<void()>& cycle);

}  // namespace zevrol::bench
