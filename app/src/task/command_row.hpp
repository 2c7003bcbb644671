#pragma once
// One row of the command table (dispatch/command_table.hpp): a command's
// name, arguments, result and vault rule, and the function that runs it.

#include <string_view>

#include "call/command_call.hpp"

namespace zevrol::app {

struct CommandTask;

// unlocked: the services must be there and the vault must hold a key;
// store: the services must be there; none: neither.
enum class VaultRule { Unlocked, Store, None };

struct CommandRow {
  std::string_view name;
  std::string_view arguments;  // as the page sends them, in reading order
  std::string_view result;
  VaultRule rule;
  // Resets the idle time once the arguments are read, before the rule.
  bool records_activity;
  CommandReply (*run)(const CommandRow& row, CommandTask& task);
};

}  // namespace zevrol::app
