#include "foundation/log.hpp"

#include <mutex>

#include <spdlog/spdlog.h>

namespace zevrol::app {

const char* log_target_name(LogTarget target) {
  switch (target) {
    case LogTarget::State: return "zevrol_app_lib::state";
    case LogTarget::Keychain: return "zevrol_app_lib::keychain";
    case LogTarget::Error: return "zevrol_app_lib::error";
    case LogTarget::Commands: return "zevrol_app_lib::commands";
  }
  return "zevrol_app_lib";
}

std::shared_ptr<spdlog::logger> log_for(LogTarget target) {
  static std::mutex mutex;
  const std::lock_guard lock(mutex);
  const char* name = log_target_name(target);
  if (auto found = spdlog::get(name)) return found;
  auto base = spdlog::default_logger();
  auto made = std::make_shared<spdlog::logger>(name, base->sinks().begin(), base->sinks().end());
  made->set_level(base->level());
  spdlog::register_logger(made);
  return made;
}

}  // namespace zevrol::app
