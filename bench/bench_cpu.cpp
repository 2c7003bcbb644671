/*
 * Reads CPU time as the kernel accounts for it: through getrusage for this process and its
 * children, and from the stat text under /proc for another one. That text counts in clock ticks,
 * which stay ticks until ticks_to_ms, so a caller can add or subtract several processes first.
 */
#include "bench_cpu.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <sstream>

#include <fmt/format.h>

namespace zevrol::bench {

double own_cpu_ms() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

double children_cpu_ms() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

double ticks_to_ms(double ticks) { return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK)); }

std::optional<StatTimes> read_stat_times(pid_t pid) {
  // Plain reads: the process may end meanwhile.
  char text[1024];
  const int fd = ::open(fmt::format("/proc/{}/stat", pid).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return std::nullopt;
  const std::string stat(text, static_cast<std::size_t>(n));
  const auto open = stat.find('(');
  // The name may itself hold spaces and parentheses, so the last one closes it.
  const auto close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close + 2 > stat.size()) return std::nullopt;
  std::istringstream rest(stat.substr(close + 2));
  std::string field;
  double total = 0;
  // The first word after the name is field 3; fields 14 and 15 are user and system time, so 250
  // and 50 give 300 ticks.
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i >= 14) total += std::stod(field);
  }
  return StatTimes{stat.substr(open + 1, close - open - 1), total};
}

double process_cpu_ms(pid_t pid) {
  const auto times = read_stat_times(pid);
  return times ? ticks_to_ms(times->ticks) : 0;
}

}  // namespace zevrol::bench
