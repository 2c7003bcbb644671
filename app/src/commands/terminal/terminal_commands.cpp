/*
 * Decodes the page's terminal calls and passes them to the SSH manager. Opening ties an id to a
 * channel for output and a prompter for questions; write, resize, ack, retry and stop-waiting
 * later find the terminal by that id through with_terminal. Closing goes to the manager directly
 * and answers null even when there is none. Input takes its own path, with the id in a header and
 * the bytes in a raw body.
 */
#include "commands/terminal/terminal_commands.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "commands/terminal/page_terminal_sink.hpp"
#include "ssh/manager/ssh_manager.hpp"

namespace zevrol::app {

namespace {

// The manager, or the answer for a state built without one.
SshManager* manager_of(const CommandTask& task) { return task.services->manager.get(); }
CommandReply no_terminals() { return refuse(invalid_input("Terminals are not available in this build.")); }

// Finds the terminal and runs `work` on its handle; "not_found" otherwise.
template <class Work>
CommandReply with_terminal(CommandTask& task, const std::string& id, Work work) {
  SshManager* manager = manager_of(task);
  if (manager == nullptr) return no_terminals();
  auto handle = manager->find_terminal(id);
  if (!handle.ok()) return refuse(std::move(handle).error());
  // The reference is meant for the length of this call only; work must not keep it after
  // returning.
  return work(**handle);
}

}  // namespace

std::optional<std::string> terminal_header(const HeaderList& headers) {
  auto value = find_header(headers, kTerminalHeader);
  if (!value) return std::nullopt;
  // The cast matters where char is signed: bytes from 0x80 up would turn negative, and as unsigned
  // values they fail both tests. "term-1" passes, a value with a line feed (0x0A) is treated like
  // a missing header, and an empty value passes as an empty string.
  const bool plain = std::all_of(value->begin(), value->end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b == 0x09 || (b >= 0x20 && b <= 0x7E);
  });
  if (!plain) return std::nullopt;
  return value;
}

std::optional<TerminalOpenCommand> TerminalOpenCommand::read(CommandTask& task) {
  std::string id = task.args.text("id");
  Target target = task.args.required<Target>("target", read_target);
  TerminalSize size = task.args.required<TerminalSize>("size", read_terminal_size);
  std::optional<std::string> first = task.args.optional_text("firstCommand");
  std::string channel_id = task.args.text("channel");
  // Stops before the channel lookup, so a bad argument is not followed by a second rejection about
  // a channel id that was never properly read.
  if (!task.args.ok()) return std::nullopt;
  // The lookup function itself may be empty; that case and an unknown id both end as a null
  // channel.
  std::shared_ptr<CallChannel> channel = task.call.channels ? task.call.channels(channel_id) : nullptr;
  if (!channel) {
    // A channel the window does not know is a malformed argument too.
    task.rejection = refuse_text(
        argument_error("channel", "terminal_open", fmt::format("no channel is open under the id \"{}\"", channel_id)));
    return std::nullopt;
  }
  return TerminalOpenCommand{std::move(id), std::move(target), size, std::move(first), std::move(channel)};
}

// Moves the command's fields into the manager, so a command object can be run only once.
CommandReply TerminalOpenCommand::run(CommandTask& task) {
  SshManager* manager = manager_of(task);
  if (manager == nullptr) return no_terminals();
  // Needs id while it is still intact, so it must stay ahead of the call that moves id away.
  auto prompter = std::make_shared<AppPrompter>(id, task.state.prompts());
  auto sink = std::make_shared<PageTerminalSink>(std::move(channel));
  // false: the page closed this terminal before this open ran; it waits for nothing.
  (void)manager->open_terminal(std::move(id), std::move(target), size, std::move(first_command), std::move(sink),
                               std::move(prompter));
  return answer_null();
}

std::optional<TerminalWriteCommand> TerminalWriteCommand::read(CommandTask& task) {
  auto id = terminal_header(task.call.headers);
  if (!id) {
    return task.reject<TerminalWriteCommand>(invalid_input(fmt::format("No {} header.", kTerminalHeader)));
  }
  // run takes the body with std::get, which throws for any other kind, so this check is its
  // precondition.
  if (!std::holds_alternative<RawBody>(task.call.body)) {
    return task.reject<TerminalWriteCommand>(invalid_input("Input must be sent as bytes."));
  }
  return TerminalWriteCommand{std::move(*id)};
}

CommandReply TerminalWriteCommand::run(CommandTask& task) {
  return with_terminal(task, id, [&](const TerminalHandle& handle) {
    auto& raw = std::get<RawBody>(task.call.body).bytes;
    // Built from a pointer and a length, so a zero byte in the input does not end it.
    InputBytes bytes(raw.data(), raw.size());
    // Passes on what write_input returned, where the other controls answer null.
    return answer_bool(write_input(handle, std::move(bytes)));
  });
}

std::optional<TerminalResizeCommand> TerminalResizeCommand::read(CommandTask& task) {
  std::string id = task.args.text("id");
  TerminalSize size = task.args.required<TerminalSize>("size", read_terminal_size);
  return when_read(task, TerminalResizeCommand{std::move(id), size});
}

CommandReply TerminalResizeCommand::run(CommandTask& task) {
  return with_terminal(task, id, [&](const TerminalHandle& handle) {
    resize_terminal(handle, size);
    return answer_null();
  });
}

std::optional<TerminalAckCommand> TerminalAckCommand::read(CommandTask& task) {
  std::string id = task.args.text("id");
  const std::uint64_t bytes = task.args.u64("bytes");
  return when_read(task, TerminalAckCommand{std::move(id), bytes});
}

CommandReply TerminalAckCommand::run(CommandTask& task) {
  return with_terminal(task, id, [&](const TerminalHandle& handle) {
    ack_output(handle, bytes);
    return answer_null();
  });
}

std::optional<TerminalRetryCommand> TerminalRetryCommand::read(CommandTask& task) {
  return when_read(task, TerminalRetryCommand{task.args.text("id")});
}

CommandReply TerminalRetryCommand::run(CommandTask& task) {
  return with_terminal(task, id, [](const TerminalHandle& handle) {
    retry_terminal(handle);
    return answer_null();
  });
}

std::optional<TerminalStopWaitingCommand> TerminalStopWaitingCommand::read(CommandTask& task) {
  return when_read(task, TerminalStopWaitingCommand{task.args.text("id")});
}

CommandReply TerminalStopWaitingCommand::run(CommandTask& task) {
  return with_terminal(task, id, [](const TerminalHandle& handle) {
    stop_waiting(handle);
    return answer_null();
  });
}

std::optional<TerminalCloseCommand> TerminalCloseCommand::read(CommandTask& task) {
  return when_read(task, TerminalCloseCommand{task.args.text("id")});
}

CommandReply TerminalCloseCommand::run(CommandTask& task) {
  // Skips with_terminal on purpose of order: a close can arrive before the open with the same id
  // has run, and the manager must hear of it instead of the page getting "not_found".
  if (SshManager* manager = manager_of(task)) manager->close_terminal(id);
  return answer_null();
}

CommandReply TerminalCloseAllCommand::run(CommandTask& task) {
  // A missing manager skips only this step; the open prompts are withdrawn either way.
  if (SshManager* manager = manager_of(task)) manager->close_all_terminals();
  // Only the window calls this, when the page that was asked is gone.
  task.state.prompts()->withdraw_all();
  return answer_null();
}

}  // namespace zevrol::app
