#pragma once
// The session's calls on the connection, awaited: the connection thread does
// the work and the coroutine waits for its answer.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "error/result.hpp"
#include "runtime/asio.hpp"
#include "runtime/clock.hpp"
#include "ssh/connection/channel.hpp"
#include "ssh/connection/connection.hpp"

namespace zevrol {

class ChannelInbox;

// The longest wait for the connection's end after its channel went away.
inline constexpr std::chrono::milliseconds kEndReasonWait{500};

// A session channel on the connection, reporting to `inbox`.
Task<Result<std::shared_ptr<RemoteChannel>>> open_shell_channel(const std::shared_ptr<Connection>& connection,
                                                                std::shared_ptr<ChannelInbox> inbox);

// The connection's end reason once it has ended, waiting at most `limit`;
// none while it is still up after that.
Task<std::optional<std::string>> await_connection_end(const Connection& connection, Clock& clock,
                                                      Clock::Duration limit);

// Sends one channel request (pty-req, shell, exec) and waits for the server's
// answer: true accepted, false refused. A channel that closes meanwhile gives
// Disconnected with the connection's end reason (if it ends within 0.5 s).
enum class ChannelRequest { Pty, Shell, Exec };
struct RequestArgs {
  std::string term;
  TerminalSize size;
  std::string command;
};
Task<Result<bool>> await_reply(RemoteChannel& channel, const Connection& connection, Clock& clock,
                               ChannelRequest request, RequestArgs args);

// Writes `bytes` as channel data and waits until they went into the channel.
// A channel that ends first gives Disconnected with the connection's end
// reason, as for a request; any other failure is the channel's own error.
Task<Status> await_written(RemoteChannel& channel, const Connection& connection, Clock& clock, std::string bytes);

}  // namespace zevrol
