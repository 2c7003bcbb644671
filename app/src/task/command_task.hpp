#pragma once
// One command call while it runs on the command pool: the call, its argument
// reader, and the services once the command's vault rule let it through.
// Every command is a type with
//   static std::optional<C> read(CommandTask&);  // the arguments, in order
//   CommandReply run(CommandTask&);              // the body
// and run_command<C> puts read, the vault rule of the table and run together.

#include <optional>
#include <string>

#include "base/cancel_token.hpp"
#include "call/command_call.hpp"
#include "error/command_error.hpp"
#include "foundation/arg_reader.hpp"
#include "state/app_state.hpp"
#include "task/command_context.hpp"
#include "task/command_row.hpp"

namespace zevrol::app {

struct CommandTask {
  CommandTask(CommandContext& context, AppState& state, CommandCall& call, CancelToken cancel = {})
      : context(context), state(state), call(call), args(call.name, call.body), cancel(std::move(cancel)) {}

  CommandContext& context;
  AppState& state;
  CommandCall& call;
  ArgReader args;
  // The call's own cancellation: fired when the command layer closes (the
  // window closed, the program quits). Every wait on the person watches it.
  CancelToken cancel;
  // A read step's own refusal (a CommandError met before the vault rule).
  std::optional<CommandReply> rejection;
  // Set when the vault rule is "unlocked" or "store" and passed.
  const Services* services = nullptr;

  // Ends the read step with a CommandError.
  template <class C>
  std::optional<C> reject(CommandError error);
};

CommandReply answer_json(std::string json);
CommandReply answer_null();
CommandReply answer_bool(bool value);
CommandReply refuse(CommandError error);
CommandReply refuse(CoreError error);
// A plain JSON string, as the shell's own refusals are.
CommandReply refuse_text(std::string_view text);

template <class C>
std::optional<C> CommandTask::reject(CommandError error) {
  rejection = refuse(std::move(error));
  return std::nullopt;
}

// The command when every argument was read; nothing (the argument error
// stands) otherwise.
template <class C>
std::optional<C> when_read(CommandTask& task, C command) {
  if (!task.args.ok()) return std::nullopt;
  return command;
}

// The argument error of the reader, or nothing when every argument was read.
std::optional<CommandReply> argument_refusal(const CommandTask& task);
// Applies the table's vault rule; the refusal when it does not pass.
std::optional<CommandReply> apply_vault_rule(const CommandRow& row, CommandTask& task);

template <class C>
CommandReply run_command(const CommandRow& row, CommandTask& task) {
  std::optional<C> command = C::read(task);
  if (auto refused = argument_refusal(task)) return std::move(*refused);
  if (!command) return task.rejection ? std::move(*task.rejection) : refuse_text("the arguments could not be read");
  if (row.records_activity) task.state.record_activity();
  if (auto refused = apply_vault_rule(row, task)) return std::move(*refused);
  return command->run(task);
}

}  // namespace zevrol::app
