#pragma once
// The readers of terminal_open's target and of a terminal size.

#include "call/json_value.hpp"
#include "ssh/connection/terminal_size.hpp"
#include "ssh/route/route.hpp"

namespace zevrol::app {

// {"kind":"host","hostId":text} or {"kind":"quick","address":text,"port":u16,"username":text}.
Parsed<Target> read_target(const Json& value);
// {"cols":u16,"rows":u16} or [cols, rows].
Parsed<TerminalSize> read_terminal_size(const Json& value);

}  // namespace zevrol::app
