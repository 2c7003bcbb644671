#pragma once
// The supervisor of one terminal: it runs the terminal's session attempts one
// after another, reports "connecting", "waiting", "locked", "ended" and
// "failed", and decides after each attempt what comes next: reconnect on a
// back-off schedule, wait for the vault to be unlocked, or wait for the
// user's retry. It ends only when the terminal's token is cancelled, and then
// sends nothing more.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "runtime/asio.hpp"
#include "ssh/terminal/terminal_context.hpp"

namespace zevrol {

// The delay before reconnect attempt `attempt` + 1: 2^attempt seconds, at most 60.
std::uint32_t reconnect_delay_secs(std::uint32_t attempt);

// A lost session that lasted longer than this starts the schedule again.
inline constexpr std::chrono::seconds kLongSession{20};

// The task body of a terminal; returns once its token is cancelled.
Task<void> supervise_terminal(std::shared_ptr<TerminalContext> context, SessionRunner run_session);

// Both read the store, so they may wait for its mutex: call them off the
// run time's threads.
// Reconnecting is on unless the setting "autoReconnect" is exactly "false".
bool auto_reconnect_on(Core& core);
// The terminal's name in the lost-connection message: a quick target's
// address, a stored host's label, or "" when the host can't be read.
std::string load_terminal_host(Core& core, const Target& target);

}  // namespace zevrol
