#pragma once
// Figures of whole terminals against a real sshd: output through the
// terminal path and keystroke echo, each beside OpenSSH's `ssh -tt` on the
// same server in the same run, and the cost of an idle terminal.

#include "bench_clock.hpp"

namespace zevrol::bench {

void bench_terminal(Report& report);

}  // namespace zevrol::bench
