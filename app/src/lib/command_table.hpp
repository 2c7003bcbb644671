#pragma once
// The table of the 43 commands: the one place that lists each command's
// name, arguments, result and vault rule. The dispatcher finds a call's
// command here, and the rule here decides whether the vault must be open.

#include <span>
#include <string_view>

#include "lib/command_call.hpp"

namespace zevrol::app {

struct CommandTask;

// unlocked: the services must be there and the vault must hold a key;
// store: the services must be there; none: neither.
enum class VaultRule { Unlocked, Store, None };
std::string_view vault_rule_name(VaultRule rule);

struct CommandRow {
  std::string_view name;
  std::string_view arguments;  // as the page sends them, in reading order
  std::string_view result;
  VaultRule rule;
  // Resets the idle time once the arguments are read, before the rule.
  bool records_activity;
  CommandReply (*run)(const CommandRow& row, CommandTask& task);
};

std::span<const CommandRow> command_table();
// Exact, case-sensitive; null for an unknown name.
const CommandRow* find_command(std::string_view name);

}  // namespace zevrol::app
