/*
 * Builds one coloured stderr sink, wraps it in a sink that filters by logger name, and shares it
 * among all loggers made here. setup_logging settles the filter, fills the shared output and then
 * routes libssh; it has to run before the first logger_for, which copies the sink pointer from
 * that output. A record passes two gates: its logger's own level, set to the loosest level in the
 * filter, and then the exact level for its name in the sink.
 */
#include "main/logging.hpp"

#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include "ssh/libssh/log_route.hpp"
#include "text/ascii.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>

namespace zevrol::logging {

namespace {

// Takes a whole level name in either case: "WARN" is a level, "warning" is not.
std::optional<spdlog::level::level_enum> parse_level(std::string_view text) {
  static constexpr std::pair<std::string_view, spdlog::level::level_enum> names[] = {
      {"trace", spdlog::level::trace}, {"debug", spdlog::level::debug}, {"info", spdlog::level::info},
      {"warn", spdlog::level::warn},   {"error", spdlog::level::err},   {"critical", spdlog::level::critical},
      {"off", spdlog::level::off},
  };
  for (const auto& [name, level] : names) {
    if (ascii_equal_ignoring_case(text, name)) return level;
  }
  return std::nullopt;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// The cast to unsigned char is needed because isalnum is undefined for negative char values, which
// non-ASCII bytes can be.
bool valid_target(std::string_view target) {
  return !target.empty() && std::all_of(target.begin(), target.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':' || c == '.' || c == '-';
  });
}

// Decides per record, by the record's logger name, so that loggers made
// elsewhere from the default logger's sinks follow the same filter.
class FilterSink final : public spdlog::sinks::sink {
 public:
  FilterSink(spdlog::sink_ptr inner, LogFilter filter) : inner_(std::move(inner)), filter_(std::move(filter)) {}
  void log(const spdlog::details::log_msg& msg) override {
    const std::string_view name(msg.logger_name.data(), msg.logger_name.size());
    // The level "off" ranks above critical, so a target set to it lets no ordinary record through.
    if (msg.level >= filter_.level_for(name)) inner_->log(msg);
  }
  void flush() override { inner_->flush(); }
  void set_pattern(const std::string& pattern) override { inner_->set_pattern(pattern); }
  void set_formatter(std::unique_ptr<spdlog::formatter> f) override { inner_->set_formatter(std::move(f)); }

 private:
  spdlog::sink_ptr inner_;
  // Const, so several threads can read it in log() without a lock; the stderr sink behind it does
  // its own locking.
  const LogFilter filter_;
};

// The most verbose level any target may log at: loggers pass that much on
// to the filter.
spdlog::level::level_enum lowest_level(const LogFilter& f) {
  auto low = f.everything;
  for (const auto& [target, level] : f.targets) low = std::min(low, level);
  return low;
}

// The mutex covers setting up the sink and filter and the making of new loggers, not the writing
// of lines.
struct Output {
  std::mutex mutex;
  spdlog::sink_ptr sink;
  LogFilter filter = default_filter();
};
Output& output() {
  static Output o;
  return o;
}

// Lets libssh drop unwanted messages at the source. It has no level above a warning, so warn,
// error and critical all ask for its warnings; the filter sink still decides what is written.
int libssh_level(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace: return SSH_LOG_FUNCTIONS;
    case spdlog::level::debug: return SSH_LOG_DEBUG;
    case spdlog::level::info: return SSH_LOG_INFO;
    case spdlog::level::warn:
    case spdlog::level::err:
    case spdlog::level::critical: return SSH_LOG_WARN;
    default: return SSH_LOG_NOLOG;
  }
}

// Called by libssh on whichever thread logs. The logger is looked up at the first message and then
// kept. Priorities above SSH_LOG_DEBUG become trace, and null texts are replaced because they
// can't be formatted as strings.
void libssh_message(int priority, const char* function, const char* message, void*) {
  static auto logger = logger_for("libssh");
  const auto level = priority <= SSH_LOG_WARN    ? spdlog::level::warn
                     : priority == SSH_LOG_INFO  ? spdlog::level::info
                     : priority == SSH_LOG_DEBUG ? spdlog::level::debug
                                                 : spdlog::level::trace;
  logger->log(level, "{}: {}", function ? function : "", message ? message : "");
}

}  // namespace

// A target is a plain prefix, not a whole name part: "lib" covers "libssh" too. With lib=debug and
// libssh=off, the logger "libssh" matches both and gets off, as 6 characters beat 3; a logger that
// matches no target gets `everything`.
spdlog::level::level_enum LogFilter::level_for(std::string_view logger_name) const {
  std::size_t best = 0;
  auto level = everything;
  for (const auto& [target, l] : targets) {
    if (logger_name.starts_with(target) && target.size() >= best) {
      best = target.size();
      level = l;
    }
  }
  return level;
}

LogFilter default_filter() {
  LogFilter f;
  f.everything = spdlog::level::info;
  // libssh's own lines are off: its warnings come with every refused key or
  // closed channel, and what matters of them reaches the log as our own errors.
  f.targets = {{"zevrol", spdlog::level::info}, {"libssh", spdlog::level::off}};
  return f;
}

// One bad item rejects the whole text, so a filter is never half applied. "debug,libssh=warn" sets
// everything to debug and then replaces the preset libssh=off with warn. An empty item as in
// "info,,debug" is refused, but one comma at the very end is accepted, because nothing is left to
// read after it.
std::optional<LogFilter> parse_filter(std::string_view text) {
  text = trim(text);
  if (text.empty()) return std::nullopt;
  LogFilter f;
  // Unnamed targets start from the default; "debug" alone still keeps libssh off.
  f.targets = {{"libssh", spdlog::level::off}};
  while (!text.empty()) {
    const auto comma = text.find(',');
    const std::string_view item = trim(text.substr(0, comma));
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    if (item.empty()) return std::nullopt;
    const auto eq = item.find('=');
    if (eq == std::string_view::npos) {
      auto level = parse_level(item);
      if (!level) return std::nullopt;
      f.everything = *level;
      continue;
    }
    const auto target = trim(item.substr(0, eq));
    const auto level = parse_level(trim(item.substr(eq + 1)));
    if (!valid_target(target) || !level) return std::nullopt;
    // Keeps one entry per target, so the last mention of a repeated target wins.
    std::erase_if(f.targets, [&](const auto& t) { return t.first == target; });
    f.targets.emplace_back(std::string(target), *level);
  }
  return f;
}

std::shared_ptr<spdlog::logger> logger_for(const std::string& target) {
  if (auto existing = spdlog::get(target)) return existing;
  auto& o = output();
  std::lock_guard lock(o.mutex);
  // Asked again under the lock: another thread may have registered the name since the first look,
  // and spdlog throws when a name is registered twice.
  if (auto existing = spdlog::get(target)) return existing;
  auto logger = std::make_shared<spdlog::logger>(target, o.sink);
  logger->set_level(lowest_level(o.filter));
  spdlog::register_logger(logger);
  return logger;
}

void route_libssh_on_this_thread() {
  // Connection threads take the same route when they start.
  set_libssh_log_route(libssh_message, libssh_level(output().filter.level_for("libssh")));
  apply_libssh_log_route();
}

void setup_logging() {
  auto& o = output();
  {
    std::lock_guard lock(o.mutex);
    const char* override_text = std::getenv("ZEVROL_LOG");
    if (override_text != nullptr) {
      if (auto parsed = parse_filter(override_text)) o.filter = *parsed;
    }
    const char* no_color = std::getenv("NO_COLOR");
    // An empty NO_COLOR counts as unset; any other value, even "0", turns colour off.
    const bool colour = no_color == nullptr || *no_color == '\0';
    auto sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>(colour ? spdlog::color_mode::automatic
                                                                             : spdlog::color_mode::never);
    // UTC time stamp, level, target, message.
    sink->set_formatter(std::make_unique<spdlog::pattern_formatter>("%Y-%m-%dT%H:%M:%S.%fZ %^%l%$ %n: %v",
                                                                    spdlog::pattern_time_type::utc));
    // The sink gets its own copy of the filter, so ZEVROL_LOG has to be read before this point.
    o.sink = std::make_shared<FilterSink>(sink, o.filter);
    auto main_logger = std::make_shared<spdlog::logger>("zevrol", o.sink);
    main_logger->set_level(lowest_level(o.filter));
    spdlog::set_default_logger(main_logger);
  }
  route_libssh_on_this_thread();
}

}  // namespace zevrol::logging
