#pragma once
// Internal to the connection code: one hop of a route on the connection
// thread: its session, its transport, its keep-alive, and for a hop behind a
// jump host the pump that carries its transport.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <libssh/libssh.h>

#include "base/cancel_token.hpp"
#include "error/result.hpp"
#include "ssh/auth/sign_in_context.hpp"
#include "ssh/connection/client_handler.hpp"
#include "ssh/connection/jump_pump.hpp"
#include "ssh/connection/step_limit.hpp"

namespace zevrol::detail {

class Worker;

class HopSession final : public SessionDriver {
 public:
  HopSession(Worker& worker, std::string label) : worker_(worker), label(std::move(label)) {}
  ~HopSession() override;

  // SessionDriver, for the sign-in (no time limit) and the host-key check
  // (under the handshake's limit, when one is set).
  ssh_session session() override { return ssh; }
  Status drive(const std::function<bool()>& step) override;
  void wait_once() override;
  Result<bool> ask_host_key(HostKeyQuestion question, const CancelToken& cancel) override;
  Result<std::optional<SecretAnswer>> ask_secrets(SecretsRequest request, const CancelToken& cancel) override;

  Worker& worker_;
  std::string label;
  ssh_session ssh = nullptr;
  ssh_event event = nullptr;  // set once signed in: lets the loop process its packets
  int poll_fd = -1;           // our own handle on the transport
  int lib_fd = -1;            // the duplicate that libssh was given
  // A hop behind a jump host: its transport is a socketpair whose other end
  // this pumps to and from a direct-tcpip channel of the hop before.
  std::unique_ptr<JumpPump> pump;

  // What the last poll found ready.
  bool transport_ready = false;
  bool pump_ready = false;

  // What libssh counts for this session (ssh_set_counters): the bytes it read
  // from and wrote to the transport (only in_bytes and out_bytes move), and
  // the packets it received and sent with their payload bytes.
  ssh_counter_struct socket_counter{};
  ssh_counter_struct packet_counter{};
  std::uint64_t quickack_mark = 0;  // socket in_bytes when TCP_QUICKACK was last armed
  // The transport's counts before this pass read it (behind a jump host).
  bool read_in_pass = false;
  std::uint64_t pass_in_mark = 0;
  std::uint64_t pass_out_mark = 0;
  std::unique_ptr<ClientHandler> handler;
  std::shared_ptr<Prompter> prompter;
  const CancelToken* cancel = nullptr;  // the attempt's, while it runs
  StepLimit* limit = nullptr;           // the running step's, while it runs

  std::optional<std::chrono::seconds> keepalive;
  LoopClock::time_point next_keepalive{};
  std::uint64_t keepalive_mark = 0;  // packets received when the last keep-alive went out
  unsigned keepalive_unanswered = 0;
  unsigned keepalive_max = 3;  // unanswered in a row before the session is given up
  bool keepalive_sent = false;

  bool signed_in = false;
  bool ended = false;
  std::string end_text;
};

}  // namespace zevrol::detail
