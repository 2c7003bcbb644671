#pragma once
// Log lines on standard error through one level filter. The filter is
// "info,libssh=off" unless ZEVROL_LOG holds a valid one: comma-separated
// items, each a level (trace, debug, info, warn, error, critical, off) for
// everything, or target=level for the loggers whose name begins with target.

#include <spdlog/common.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace spdlog {
class logger;
}

namespace zevrol::logging {

struct LogFilter {
  spdlog::level::level_enum everything = spdlog::level::info;
  std::vector<std::pair<std::string, spdlog::level::level_enum>> targets;

  // The level of the longest target that `logger_name` begins with.
  spdlog::level::level_enum level_for(std::string_view logger_name) const;
};

LogFilter default_filter();
// Nothing when the text is not a valid filter.
std::optional<LogFilter> parse_filter(std::string_view text);

// Installs the default logger ("zevrol") and routes libssh's messages in as
// the logger "libssh". Reads ZEVROL_LOG and NO_COLOR.
void setup_logging();

// A logger of its own for `target`, on the same output and filter.
std::shared_ptr<spdlog::logger> logger_for(const std::string& target);

// libssh keeps its log callback per thread: this routes the calling thread's
// messages here and names the route every connection thread takes.
void route_libssh_on_this_thread();

}  // namespace zevrol::logging
