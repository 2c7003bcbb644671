#pragma once
// A live SSH connection to the last hop of a route, and the attempt that
// makes one: the first hop over TCP, every later hop through a direct-tcpip
// channel of the hop before it, each with its own handshake, host-key check
// and sign-in.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/cancel_token.hpp"
#include "error/result.hpp"
#include "ssh/connection/connection_thread.hpp"
#include "ssh/connection/end_reason.hpp"
#include "ssh/prompter.hpp"
#include "ssh/route/route.hpp"

namespace zevrol {

class Core;
class PasswordCache;
namespace detail {
class Worker;
}

// The bounds of one attempt's steps: the first hop's name resolution with
// its TCP connection, each handshake, and each later hop's channel.
struct ConnectLimits {
  std::chrono::milliseconds step = std::chrono::seconds(15);
};

class Connection {
 public:
  // Ends every session of the route, the target's first.
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // The target's label: the host that messages about this connection name.
  const std::string& label() const { return label_; }
  const std::optional<std::string>& host_id() const { return host_id_; }
  // Empty while the connection lives; the reason once the target's session ended.
  const Watch<EndReason>& end_reason() const { return *end_reason_; }
  std::size_t jump_count() const { return jump_count_; }
  // Whether the target's session (or the connection's thread) has closed.
  bool session_closed() const;

  // Runs `job` on the connection's thread, the only one that touches its
  // sessions. false when that thread has ended and the job did not run.
  bool post(std::function<void(ConnectionThread&)> job) const;

 private:
  friend struct ConnectionFactory;
  Connection(std::shared_ptr<detail::Worker> worker, std::string label, std::optional<std::string> host_id,
             EndReasonWatch end_reason, std::size_t jump_count);

  std::shared_ptr<detail::Worker> worker_;
  std::string label_;
  std::optional<std::string> host_id_;
  EndReasonWatch end_reason_;
  std::size_t jump_count_ = 0;
};

using ConnectDone = std::function<void(Result<std::shared_ptr<Connection>>)>;

// One running connection attempt. Releasing it before it finished abandons
// it: every session opened so far ends and `done` is not called.
class ConnectAttempt {
 public:
  ~ConnectAttempt();
  ConnectAttempt(const ConnectAttempt&) = delete;
  ConnectAttempt& operator=(const ConnectAttempt&) = delete;

  // Blocks until the attempt has finished; for attempts started without `done`.
  Result<std::shared_ptr<Connection>> wait();

  struct State;

 private:
  friend struct AttemptStarter;
  ConnectAttempt(std::shared_ptr<State> state, std::shared_ptr<detail::Worker> worker)
      : state_(std::move(state)), worker_(std::move(worker)) {}
  std::shared_ptr<State> state_;
  std::shared_ptr<detail::Worker> worker_;
};

// Starts an attempt on a new connection thread. `done` runs on that thread
// with the connection or the error. `cancel` ends open questions (and the
// attempt) with Cancelled. The host keys are checked against, and accepted
// ones saved to, the store of `core`.
std::unique_ptr<ConnectAttempt> start_connect_route(std::shared_ptr<Core> core, Route route,
                                                    std::shared_ptr<Prompter> prompter,
                                                    std::shared_ptr<PasswordCache> passwords, CancelToken cancel,
                                                    ConnectDone done = {}, ConnectLimits limits = {});
Result<std::shared_ptr<Connection>> connect_route(std::shared_ptr<Core> core, Route route,
                                                  std::shared_ptr<Prompter> prompter,
                                                  std::shared_ptr<PasswordCache> passwords, CancelToken cancel,
                                                  ConnectLimits limits = {});

// Waits until the connection has ended and gives its end reason.
std::string wait_connection_end(const Connection& connection);
// true once the session has closed or an end reason is published.
bool connection_closed(const Connection& connection);

}  // namespace zevrol
