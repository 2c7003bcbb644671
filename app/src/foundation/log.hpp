#pragma once
// The command layer's log targets. Each is a named logger that writes to the
// default logger's sinks, so the program's one log set-up covers them all.

#include <memory>

#include <spdlog/logger.h>

namespace zevrol::app {

enum class LogTarget { State, Keychain, Error, Commands };

// "zevrol_app_lib::state", "zevrol_app_lib::keychain", "zevrol_app_lib::error",
// "zevrol_app_lib::commands".
const char* log_target_name(LogTarget target);
// Made on first use from the default logger's sinks and level.
std::shared_ptr<spdlog::logger> log_for(LogTarget target);

}  // namespace zevrol::app
