#pragma once
// Figures of the run time: how fast a command thread's signal reaches a
// terminal's coroutine, and how many input buffers the queue carries.

#include "bench_clock.hpp"

namespace zevrol::bench {

void bench_runtime(Report& report);

}  // namespace zevrol::bench
