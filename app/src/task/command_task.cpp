/*
 * Builds the replies of the commands, each a success flag with JSON text, and holds the checks
 * that run_command makes between reading the arguments and running the body.
 */
#include "task/command_task.hpp"

#include "base/json_writer.hpp"

namespace zevrol::app {

CommandReply answer_json(std::string json) { return {true, std::move(json)}; }
CommandReply answer_null() { return {true, "null"}; }
CommandReply answer_bool(bool value) { return {true, value ? "true" : "false"}; }
CommandReply refuse(CommandError error) { return {false, write_command_error(std::move(error))}; }
CommandReply refuse(CoreError error) { return refuse(to_command_error(std::move(error))); }

CommandReply refuse_text(std::string_view text) {
  std::string out;
  append_json_string(out, text);
  return {false, std::move(out)};
}

std::optional<CommandReply> argument_refusal(const CommandTask& task) {
  if (task.args.ok()) return std::nullopt;
  return refuse_text(*task.args.failure());
}

std::optional<CommandReply> apply_vault_rule(const CommandRow& row, CommandTask& task) {
  if (row.rule == VaultRule::None) return std::nullopt;
  Gate gate = row.rule == VaultRule::Unlocked ? require_unlocked(task.state) : require_services(task.state);
  if (!gate.ok()) return refuse(std::move(gate.error()));
  // Points at the services inside the AppState, not into the local gate, so it stays valid after
  // this function returns. Under VaultRule::None it is left null, and such a command must not
  // follow it.
  task.services = &gate.services();
  return std::nullopt;
}

}  // namespace zevrol::app
