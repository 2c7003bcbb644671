/*
 * Measures what a repeated action leaves behind in the whole process, so other work running
 * meanwhile shows up too. heap_cycles warms up, takes a baseline, reads the heap again near the
 * middle and at the end, and reports the differences.
 */
#include "bench_memory.hpp"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>

namespace zevrol::bench {
namespace {

// A folder that cannot be opened counts as 0, and an error midway ends the count early.
std::size_t entries_in(const char* folder) {
  std::error_code error;
  std::size_t count = 0;
  for (auto it = std::filesystem::directory_iterator(folder, error); !error && it != std::filesystem::end(it);
       it.increment(error)) {
    ++count;
  }
  return count;
}

// The measured cycles stop here even when fewer than asked for have run.
constexpr auto kHeapBudget = std::chrono::minutes(3);

}  // namespace

double live_heap_bytes() {
  malloc_trim(0);
  const struct mallinfo2 info = mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd);
}

std::size_t thread_count() { return entries_in("/proc/self/task"); }

// The listing's own descriptor is counted too, but it is in both readings and cancels out in a
// difference.
std::size_t descriptor_count() { return entries_in("/proc/self/fd"); }

void heap_cycles(Report& report, const std::string& name, int cycles, const std::function<void()>& cycle) {
  // Text that is not a number reads as 0 and is raised to 2, the least that gives each half a
  // cycle.
  if (const char* wanted = std::getenv("ZEVROL_BENCH_HEAP_CYCLES")) cycles = std::max(std::atoi(wanted), 2);
  // A connection's last thread may still be on its way out when the cycle
  // returns (a name lookup's, detached).
  const std::size_t threads_before = thread_count();
  const auto settle = [&] {
    const auto until = Clock::now() + std::chrono::seconds(5);
    while (thread_count() > threads_before && Clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };
  for (int i = 0; i < 50; ++i) cycle();
  settle();
  const double threads = static_cast<double>(thread_count());
  const double descriptors = static_cast<double>(descriptor_count());
  const double start = live_heap_bytes();
  double half = start;
  int done = 0;
  int half_done = 0;
  const auto budget_end = Clock::now() + kHeapBudget;
  while (done < cycles && (done < 2 || Clock::now() < budget_end)) {
    cycle();
    ++done;
    // Taken once, at half the count or half the time, whichever comes first: with 300 cycles after
    // the 150th, or after 90 seconds if they are slow.
    if (half_done == 0 && (done == cycles / 2 || Clock::now() >= budget_end - kHeapBudget / 2)) {
      settle();
      half = live_heap_bytes();
      half_done = done;
    }
  }
  settle();
  const double end = live_heap_bytes();
  report.figure(name, (end - start) / done, "bytes");
  // The divisor is kept at 1 or more for when the middle reading fell on the last cycle.
  report.figure(name + "_second_half", (end - half) / std::max(done - half_done, 1), "bytes");
  report.figure(name + "_cycles", done, "cycles");
  report.figure(name + "_threads_left", static_cast<double>(thread_count()) - threads, "threads");
  report.figure(name + "_fds_left", static_cast<double>(descriptor_count()) - descriptors, "descriptors");
}

}  // namespace zevrol::bench
