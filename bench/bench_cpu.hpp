#pragma once
// CPU time, user and system, of this process, of the children it waited
// for, and of another running process (from /proc), in milliseconds.

#include <sys/types.h>

#include <optional>
#include <string>

namespace zevrol::bench {

double own_cpu_ms();
double children_cpu_ms();
double ticks_to_ms(double ticks);

// A process's name and CPU time in clock ticks; nothing when it has ended or
// the text is cut short.
struct StatTimes {
  std::string name;
  double ticks = 0;
};
std::optional<StatTimes> read_stat_times(pid_t pid);

// 0 when the process has ended.
double process_cpu_ms(pid_t pid);

}  // namespace zevrol::bench
