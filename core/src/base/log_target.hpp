#pragma once
// The core's log targets. Each is a named logger on the default logger's
// sinks, so that the program's log filter can select its lines by target.

#include <memory>

#include <spdlog/logger.h>

namespace zevrol {

enum class CoreLog { Store, RunTime, Connection, Auth, Terminal, SessionLog };

// "zevrol_core::store", "zevrol_core::runtime", "zevrol_core::ssh::connection",
// "zevrol_core::ssh::auth", "zevrol_core::ssh::terminal",
// "zevrol_core::ssh::session_log".
const char* core_log_name(CoreLog target);
// Made on first use from the default logger's sinks and level.
std::shared_ptr<spdlog::logger> core_log(CoreLog target);
// The logger of that name, made as above (the command layer's targets too).
std::shared_ptr<spdlog::logger> named_log(const char* name);

}  // namespace zevrol
