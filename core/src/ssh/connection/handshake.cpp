#include "ssh/connection/handshake.hpp"

#include <fcntl.h>
#include <sys/socket.h>

#include <cerrno>
#include <optional>

#include <fmt/format.h>

#include "ssh/connection/connect_error.hpp"
#include "ssh/connection/hop_transport.hpp"
#include "ssh/connection/host_key.hpp"
#include "ssh/connection/server_banner.hpp"
#include "ssh/connection/worker.hpp"
#include "ssh/libssh/ssh_errors.hpp"

namespace zevrol::detail {

namespace {

// Enough of the greeting to judge it.
constexpr std::size_t kGreetingKept = 4096;
// What a server may send before its identification: as many lines of text
// as OpenSSH's client takes (1,024), each no longer than an identification
// line (255 bytes with its line end). A peer past that is not an SSH server.
constexpr std::uint64_t kMostBytesBeforeIdentification = 1024 * 255;

// Watches what the peer sends before libssh has its identification line.
// The bytes are peeked before libssh reads them: the socket's unread bytes
// start where libssh's count of bytes read ends. Only what the peer sent
// decides; a server may take its time, up to the connect step's own limit.
class GreetingWatch {
 public:
  explicit GreetingWatch(HopSession& session) : session_(session) {}

  // true once the bytes show that no SSH server answers.
  bool not_ssh() {
    if (decided_) return false;
    if (ssh_get_serverbanner(session_.ssh) != nullptr) {
      decided_ = true;
      return false;
    }
    if (session_.socket_counter.in_bytes > kMostBytesBeforeIdentification) return true;
    peek();
    switch (judge_peer_greeting(seen_)) {
      case PeerGreeting::NotSsh: return true;
      case PeerGreeting::Identification: decided_ = true; return false;
      case PeerGreeting::Pending:
      case PeerGreeting::TextFirst: return false;
    }
    return false;
  }

 private:
  void peek() {
    const std::uint64_t read_by_libssh = session_.socket_counter.in_bytes;
    if (read_by_libssh > seen_.size() || seen_.size() >= kGreetingKept) {
      // Bytes went past unseen (or enough is here): the judgement stands on what was seen.
      return;
    }
    char buffer[kGreetingKept];
    const ssize_t n = ::recv(session_.poll_fd, buffer, sizeof buffer, MSG_PEEK | MSG_DONTWAIT);
    if (n <= 0) return;
    const std::size_t skip = seen_.size() - static_cast<std::size_t>(read_by_libssh);
    if (static_cast<std::size_t>(n) > skip) {
      seen_.append(buffer + skip, std::min(static_cast<std::size_t>(n) - skip, kGreetingKept - seen_.size()));
    }
  }

  HopSession& session_;
  std::string seen_;
  bool decided_ = false;
};

// libssh makes the descriptor it was given blocking once it sees it
// connected. A blocking send of more than the socket takes would stall the
// whole route, or, on a jump hop's socketpair whose other end this same
// thread drains, never return: the descriptor stays non-blocking. libssh
// only writes after the poll said writable, so it sees short writes, never
// EAGAIN.
void keep_non_blocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL, 0);
  if (flags >= 0 && (flags & O_NONBLOCK) == 0) (void)::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

}  // namespace

Status handshake(Worker& worker, HopSession& session, const Hop& hop, const ClientConfig& config, StepLimit& limit,
                 const CancelToken& cancel) {
  session.ssh = ssh_new();
  if (session.ssh == nullptr) return errors::Ssh{fmt::format("{}: out of memory", hop.label)};
  if (Status applied = apply_client_config(session.ssh, config); !applied.ok()) {
    return errors::Ssh{fmt::format("{}: {}", hop.label, error_message(applied.error()))};
  }
  session.lib_fd = ::fcntl(session.poll_fd, F_DUPFD_CLOEXEC, 0);
  if (session.lib_fd < 0) {
    return errors::Unreachable{hop.label, describe_io_error(std::error_code(errno, std::generic_category())) + "."};
  }
  ssh_options_set(session.ssh, SSH_OPTIONS_FD, &session.lib_fd);
  ssh_set_blocking(session.ssh, 0);
  ssh_set_counters(session.ssh, &session.socket_counter, &session.packet_counter);

  GreetingWatch greeting(session);
  bool not_ssh = false;
  int rc = SSH_AGAIN;
  const RunEnd end = worker.run(
      [&] {
        if (greeting.not_ssh()) {
          not_ssh = true;
          return true;
        }
        rc = ssh_connect(session.ssh);
        keep_non_blocking(session.poll_fd);
        if (rc != SSH_AGAIN) return true;
        if ((ssh_get_status(session.ssh) & SSH_CLOSED_ERROR) != 0) {
          rc = SSH_ERROR;
          return true;
        }
        return false;
      },
      &limit, &cancel);
  if (end != RunEnd::Done) return run_failure(end, hop, limit);
  if (not_ssh) return map_connect_error(hop, HandlerError(ssh_failure(SshFailure::NotSshServer)));
  if (rc != SSH_OK) {
    SshLibraryError error = ssh_session_error(session.ssh);
    // Bytes came but never an identification line: something else answers.
    if (session.socket_counter.in_bytes > 0 && ssh_get_serverbanner(session.ssh) == nullptr) {
      error = ssh_failure(SshFailure::NotSshServer);
    }
    return map_connect_error(hop, HandlerError(std::move(error)));
  }

  ssh_key key = nullptr;
  if (ssh_get_server_publickey(session.ssh, &key) != SSH_OK || key == nullptr) {
    return map_connect_error(hop, HandlerError(ssh_session_error(session.ssh)));
  }
  Result<PresentedHostKey> presented = presented_host_key(key);
  ssh_key_free(key);
  if (!presented.ok()) return map_connect_error(hop, HandlerError(std::move(presented).error()));
  if (HandlerStatus check = session.handler->check_server_key(*presented, session)) {
    return map_connect_error(hop, *check);
  }
  return {};
}

}  // namespace zevrol::detail
