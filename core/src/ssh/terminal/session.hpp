#pragma once
// One session attempt of a terminal: from its target to a running shell on
// a pseudo-terminal ("connected"), then the shell's life until it ends. The
// supervisor runs it once per attempt and decides from the result what
// comes next; abandoning it releases everything it opened.

#include <string_view>

#include "error/core_error.hpp"
#include "runtime/asio.hpp"
#include "ssh/route/route.hpp"
#include "ssh/terminal/terminal_context.hpp"

namespace zevrol {

inline constexpr std::string_view kTerminalType = "xterm-256color";
// The longest wait for the environment wrapper's marker.
inline constexpr std::chrono::seconds kMarkerWait{10};

// Ends with a SessionEnd once the shell has run, or with a CoreError before
// `connected` was set. Fits SessionRunner.
Task<SessionResult> run_session(TerminalContext& context, bool& connected);

// "{host} does not allow {what}. This account may be limited to file
// transfer.", what being "terminals" or "a shell".
CoreError refusal_text(std::string_view host, std::string_view what);

// Opens the terminal's session log when its host records and none is open
// yet; a failure is shown in the terminal and the session goes on.
Task<void> open_session_log(TerminalContext& context, const Route& route);

}  // namespace zevrol
