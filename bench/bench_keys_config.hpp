#pragma once
// Figures for the configuration import and for hostile key files.

#include "bench_clock.hpp"

namespace zevrol::bench {

// Config preview time for large and hostile files beside ssh -G on the same
// file, and the longest key decode among key files whose derivation settings
// sit at the caps.
void bench_keys_config(Report& report);

}  // namespace zevrol::bench
