#pragma once
// The text that a terminal shows for the signal that ended its shell.

#include <string>
#include <string_view>

namespace zevrol {

// The twelve names of RFC 4254 as the server sends them ("KILL"); any other
// name as Custom("NAME"), with quotes, backslashes and control characters
// escaped.
std::string exit_signal_text(std::string_view name);

}  // namespace zevrol
