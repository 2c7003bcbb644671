#pragma once
// The SSH figures: connecting, output, input and echo round trips of our
// connections against real sshd instances on 127.0.0.1, OpenSSH's `ssh`
// measured in the same run on the same servers, and the CPU of idle
// connections.

#include "bench_clock.hpp"

namespace zevrol::bench {

void bench_ssh(Report& report);

}  // namespace zevrol::bench
