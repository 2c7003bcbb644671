#pragma once
// One command run to its end on an exec channel of its own, with its whole
// output collected (the key installer's authorized_keys step).

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "base/cancel_token.hpp"
#include "error/result.hpp"

namespace zevrol {

class Connection;

struct CommandOutput {
  std::string out;  // at most RemoteCommandLimits::stream_cap bytes
  std::string err;  // the same, kept apart
  std::optional<int> exit_status;
  std::optional<std::string> exit_signal;
};

struct RemoteCommandLimits {
  // The whole run, from opening the channel to its end.
  std::chrono::milliseconds time = std::chrono::seconds(20);
  // Bytes kept per stream; the rest is read and dropped, so that a command
  // that writes without end neither stalls nor fills memory.
  std::size_t stream_cap = 4 * 1024 * 1024;
};

// Runs `command` on the connection's target (no pseudo-terminal, no input:
// end-of-file is sent at once). Fails with Remote "{label} does not allow
// running commands." when the server refuses the exec request, Timeout
// {label, seconds} past the time limit (the channel is then abandoned), and
// Disconnected with the end reason when the connection ended before an
// exit status came, and Cancelled (the channel abandoned as past the limit)
// once `cancel` fires.
Result<CommandOutput> run_remote_command(const std::shared_ptr<Connection>& connection, const std::string& command,
                                         RemoteCommandLimits limits = {}, const CancelToken& cancel = {});

}  // namespace zevrol
