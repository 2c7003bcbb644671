/*
 * Finds or makes named spdlog loggers, which share the default logger's sinks. spdlog's registry
 * holds them, so later calls for a name get the same logger.
 */
#include "base/log_target.hpp"

#include <mutex>

#include <spdlog/spdlog.h>

namespace zevrol {

const char* core_log_name(CoreLog target) {
  switch (target) {
    case CoreLog::Store: return "zevrol_core::store";
    case CoreLog::RunTime: return "zevrol_core::runtime";
    case CoreLog::Connection: return "zevrol_core::ssh::connection";
    case CoreLog::Auth: return "zevrol_core::ssh::auth";
    case CoreLog::Terminal: return "zevrol_core::ssh::terminal";
    case CoreLog::SessionLog: return "zevrol_core::ssh::session_log";
  }
  return "zevrol_core";
}

std::shared_ptr<spdlog::logger> core_log(CoreLog target) { return named_log(core_log_name(target)); }

std::shared_ptr<spdlog::logger> named_log(const char* name) {
  static std::mutex mutex;
  // Makes the look-up and the registration one step: two threads could otherwise both miss the
  // name, and register_logger throws on a second one.
  const std::lock_guard lock(mutex);
  if (auto found = spdlog::get(name)) return found;
  auto base = spdlog::default_logger();
  auto made = std::make_shared<spdlog::logger>(name, base->sinks().begin(), base->sinks().end());
  // Copied once: a later set_level on the default logger object itself doesn't reach this one.
  made->set_level(base->level());
  spdlog::register_logger(made);
  return made;
}

}  // namespace zevrol
