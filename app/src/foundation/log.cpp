/*
 * Maps each log target to a fixed logger name and fetches the logger of that name; a value outside
 * the enum gets the bare "zevrol_app_lib".
 */
#include "foundation/log.hpp"

#include "base/log_target.hpp"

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

std::shared_ptr<spdlog::logger> log_for(LogTarget target) { return named_log(log_target_name(target)); }

}  // namespace zevrol::app
