#pragma once
// The command typed into every new shell of a terminal: the one the user
// interface asked for, else the host's own.

#include <optional>
#include <string>
#include <string_view>

namespace zevrol {

// The first command when there is one (only blanks: no command at all, even
// when the host has one), else the host's start-up command; a blank one is
// none. Kept unchanged otherwise.
std::optional<std::string> choose_startup_command(const std::optional<std::string>& first_command,
                                                  const std::string* host_command);

// The bytes typed for a command: trailing white space removed, each line
// feed made a carriage return, and one carriage return added.
std::string startup_command_keys(std::string_view command);

}  // namespace zevrol
