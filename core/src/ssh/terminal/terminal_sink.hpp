#pragma once
// What a terminal reports back to the page, in order, over the terminal's
// one channel: raw output bytes and its state. The command layer implements
// TerminalSink over the channel; the terminal's tasks call it from the run
// time's threads (a key's echo from the connection's thread), so neither
// operation may block, and a send the channel refuses is dropped silently.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace zevrol {

namespace terminal_status {
struct Connecting {};
struct Connected {};
struct Waiting {
  std::uint32_t attempt = 0;        // the coming reconnect attempt, from 1
  std::uint32_t retry_in_secs = 0;  // 1, 2, 4 ... at most 60
  std::string reason;
};
struct Locked {
  std::string reason;
};
struct Ended {
  std::optional<std::uint32_t> exit_status;
  std::optional<std::string> signal;
};
struct Failed {
  std::string code;  // the command-error code, such as "unreachable"
  std::string message;
};
}  // namespace terminal_status

using TerminalStatus = std::variant<terminal_status::Connecting, terminal_status::Connected, terminal_status::Waiting,
                                    terminal_status::Locked, terminal_status::Ended, terminal_status::Failed>;

// The status as the page reads it: {"state": ..., fields in order}, compact;
// an absent exit status or signal is written as null.
std::string terminal_status_json(const TerminalStatus& status);
// "connecting", "connected", "waiting", "locked", "ended" or "failed".
const char* terminal_state_name(const TerminalStatus& status);

class TerminalSink {
 public:
  virtual ~TerminalSink() = default;
  // One chunk of the shell's output, sent as one binary message, unchanged.
  virtual void send_output(std::string bytes) = 0;
  // One status, sent as one JSON message (terminal_status_json).
  virtual void send_status(const TerminalStatus& status) = 0;
};

}  // namespace zevrol
