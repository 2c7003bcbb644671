#pragma once
// A small command host for the window's own tests: it answers app_info and
// vault_status the way the command layer does on a fresh database, sends
// numbered frames through a channel (standin_channel_burst), and names every
// other command as not found. It runs each call on a thread of its own, as
// the command pool would.

#include <memory>

#include "call/command_call.hpp"

namespace zevrol::testing {

std::shared_ptr<app::CommandHost> make_standin_host(std::shared_ptr<app::EventEmitter> events);

}  // namespace zevrol::testing
