#pragma once
// terminal_open and the terminal control commands: thin handlers over the
// session manager's registry of open terminals.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/terminal/terminal_readers.hpp"
#include "task/command_task.hpp"

namespace zevrol::app {

inline constexpr std::string_view kTerminalHeader = "x-zevrol-terminal";

struct TerminalOpenCommand {
  std::string id;
  Target target;
  TerminalSize size;
  std::optional<std::string> first_command;
  std::shared_ptr<CallChannel> channel;
  static std::optional<TerminalOpenCommand> read(CommandTask& task);
  CommandReply run(CommandTask& task);
};

struct TerminalWriteCommand {
  std::string id;  // from the header
  static std::optional<TerminalWriteCommand> read(CommandTask& task);
  CommandReply run(CommandTask& task);
};

struct TerminalResizeCommand {
  std::string id;
  TerminalSize size;
  static std::optional<TerminalResizeCommand> read(CommandTask& task);
  CommandReply run(CommandTask& task);
};

struct TerminalAckCommand {
  std::string id;
  std::uint64_t bytes = 0;
  static std::optional<TerminalAckCommand> read(CommandTask& task);
  CommandReply run(CommandTask& task);
};

struct TerminalRetryCommand {
  std::string id;
  static std::optional<TerminalRetryCommand> read(CommandTask& task);
  CommandReply run(CommandTask& task);
};

struct TerminalStopWaitingCommand {
  std::string id;
  static std::optional<TerminalStopWaitingCommand> read(CommandTask& task);
  CommandReply run(CommandTask& task);
};

struct TerminalCloseCommand {
  std::string id;
  static std::optional<TerminalCloseCommand> read(CommandTask& task);
  CommandReply run(CommandTask& task);
};

struct TerminalCloseAllCommand {
  static std::optional<TerminalCloseAllCommand> read(CommandTask&) { return TerminalCloseAllCommand{}; }
  CommandReply run(CommandTask& task);
};

// The value of the header (names compared without regard to case), when it
// is there and holds only visible ASCII and tabs.
std::optional<std::string> terminal_header(const HeaderList& headers);

}  // namespace zevrol::app
