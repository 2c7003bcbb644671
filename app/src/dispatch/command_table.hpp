#pragma once
// The table of the 43 commands: the one place that lists each command's
// name, arguments, result and vault rule. The dispatcher finds a call's
// command here, and the rule here decides whether the vault must be open.

#include <span>
#include <string_view>

#include "task/command_row.hpp"

namespace zevrol::app {

std::span<const CommandRow> command_table();
// Exact, case-sensitive; null for an unknown name.
const CommandRow* find_command(std::string_view name);

}  // namespace zevrol::app
