#include "ssh/agent/agent_proxy.hpp"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <thread>

#include "base/ssh_wire.hpp"
#include "base/unique_fd.hpp"

namespace zevrol {

namespace {

bool read_exact(int fd, std::uint8_t* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::recv(fd, data + done, size - done, 0);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      return false;
    }
  }
  return true;
}

bool write_message(int fd, std::span<const std::uint8_t> body) {
  std::vector<std::uint8_t> framed;
  framed.reserve(body.size() + 4);
  WireWriter(framed).u32(static_cast<std::uint32_t>(body.size()));
  framed.insert(framed.end(), body.begin(), body.end());
  std::size_t done = 0;
  while (done < framed.size()) {
    ssize_t n = ::send(fd, framed.data() + done, framed.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      return false;
    }
  }
  return true;
}

// The agent side of libssh's agent socket for one identity.
class OneIdentityProxy {
 public:
  OneIdentityProxy(const AgentIdentity& identity, AgentConnection& agent) : identity_(identity), agent_(agent) {}
  OneIdentityProxy(const OneIdentityProxy&) = delete;
  OneIdentityProxy& operator=(const OneIdentityProxy&) = delete;
  ~OneIdentityProxy() { finish(); }

  // Creates the socket pair and starts the thread; false when either fails.
  bool start() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
    libssh_end_.reset(fds[0]);
    own_end_.reset(fds[1]);
    try {
      thread_ = std::thread([this] { serve(); });
    } catch (const std::exception&) {
      close_fds();
      return false;
    }
    return true;
  }

  int libssh_end() const { return libssh_end_.get(); }

  // Ends the thread (it sees the end of libssh's stream) and closes both ends.
  void finish() {
    if (thread_.joinable()) {
      ::shutdown(libssh_end_.get(), SHUT_RDWR);
      thread_.join();
    }
    close_fds();
  }

  // Whether a sign request was answered with a failure; read after finish().
  bool sign_refused() const { return sign_refused_; }

 private:
  void close_fds() {
    libssh_end_.reset();
    own_end_.reset();
  }

  // Serves libssh until it closes its end. It never closes its own end
  // early: libssh writes with write(2) and would get SIGPIPE.
  void serve() {
    const int fd = own_end_.get();
    std::vector<std::uint8_t> body;
    for (;;) {
      std::uint8_t len_bytes[4];
      if (!read_exact(fd, len_bytes, 4)) return;
      std::uint32_t len = read_be32(len_bytes);
      std::vector<std::uint8_t> answer;
      if (len > kAgentMaxMessage) {
        // Skip an over-long request in pieces and refuse it.
        std::uint8_t sink[4096];
        while (len > 0) {
          std::size_t n = std::min<std::size_t>(len, sizeof sink);
          if (!read_exact(fd, sink, n)) return;
          len -= static_cast<std::uint32_t>(n);
        }
        answer = {kAgentFailure};
      } else {
        body.resize(len);
        if (len > 0 && !read_exact(fd, body.data(), len)) return;
        answer = handle(body);
      }
      if (!write_message(fd, answer)) return;
    }
  }

  std::vector<std::uint8_t> handle(std::span<const std::uint8_t> request) {
    if (request.empty()) return {kAgentFailure};
    if (request[0] == kAgentRequestIdentities) {
      return encode_identities_answer(std::span<const AgentIdentity>(&identity_, 1));
    }
    if (request[0] != kAgentSignRequest) return {kAgentFailure};
    WireReader r(request.subspan(1));
    auto blob = r.string();
    auto data = r.string();
    auto flags = r.u32();
    // libssh signs only with the identity offered; anything else is refused.
    if (!blob || !data || !flags || !std::ranges::equal(*blob, identity_.blob)) {
      sign_refused_ = true;
      return {kAgentFailure};
    }
    auto answer = agent_.sign(*blob, *data, *flags);
    if (!answer.ok() || !signature_is_as_asked(*answer, *flags)) {
      sign_refused_ = true;
      return {kAgentFailure};
    }
    return std::move(*answer);
  }

  // A sign response whose signature is of the kind the flags asked for.
  bool signature_is_as_asked(std::span<const std::uint8_t> answer, std::uint32_t flags) const {
    WireReader r(answer);
    auto type = r.u8();
    if (!type || *type != kAgentSignResponse) return false;
    auto signature = r.string();
    if (!signature) return false;
    WireReader inner(*signature);
    auto algorithm = inner.string();
    auto bytes = inner.string();
    return algorithm && bytes && std::string(text_of(*algorithm)) == expected_signature_algorithm(identity_, flags);
  }

  const AgentIdentity& identity_;
  AgentConnection& agent_;
  UniqueFd libssh_end_;
  UniqueFd own_end_;
  std::thread thread_;
  bool sign_refused_ = false;
};

void wait_for_socket(ssh_session session) {
  pollfd p{ssh_get_fd(session), POLLIN, 0};
  if (p.fd < 0) return;
  ::poll(&p, 1, 100);
}

}  // namespace

std::vector<std::string> auth_method_names(int mask) {
  static constexpr std::pair<unsigned, const char*> kOrder[] = {
      {SSH_AUTH_METHOD_PUBLICKEY, "publickey"}, {SSH_AUTH_METHOD_GSSAPI_MIC, "gssapi-with-mic"},
      {SSH_AUTH_METHOD_PASSWORD, "password"},   {SSH_AUTH_METHOD_INTERACTIVE, "keyboard-interactive"},
      {SSH_AUTH_METHOD_HOSTBASED, "hostbased"},
  };
  std::vector<std::string> names;
  for (const auto& [bit, name] : kOrder) {
    if (static_cast<unsigned>(mask) & bit) names.emplace_back(name);
  }
  return names;
}

bool session_has_ended(ssh_session session) {
  return ssh_is_connected(session) == 0 || (ssh_get_status(session) & (SSH_CLOSED | SSH_CLOSED_ERROR)) != 0;
}

AgentAttempt offer_agent_identity(ssh_session session, const std::string& username, const AgentIdentity& identity,
                                  AgentConnection& agent, const SessionWaiter& wait_for_session) {
  AgentAttempt attempt;
  OneIdentityProxy proxy(identity, agent);
  if (!proxy.start()) {
    attempt.error_text = "the agent proxy could not be started";
    return attempt;
  }
  if (ssh_set_agent_socket(session, proxy.libssh_end()) != SSH_OK) {
    attempt.error_text = ssh_get_error(session);
    return attempt;
  }
  int rc = SSH_AUTH_AGAIN;
  for (;;) {
    rc = ssh_userauth_agent(session, username.c_str());
    if (rc != SSH_AUTH_AGAIN) break;
    // A session whose server hung up keeps answering "again".
    if (session_has_ended(session)) break;
    if (wait_for_session) {
      wait_for_session();
    } else {
      wait_for_socket(session);
    }
  }
  // libssh closes a socket it holds when the session is freed; take ours back first.
  ssh_set_agent_socket(session, SSH_INVALID_SOCKET);
  proxy.finish();

  attempt.session_ended = session_has_ended(session);
  switch (rc) {
    case SSH_AUTH_SUCCESS: attempt.outcome = AgentAttempt::Outcome::Accepted; break;
    case SSH_AUTH_PARTIAL:
    case SSH_AUTH_DENIED:
      attempt.outcome = AgentAttempt::Outcome::Refused;
      // libssh reports a hang-up as a refusal and keeps the last list it
      // had; a server that hung up named no further methods.
      if (!attempt.session_ended) {
        attempt.methods = auth_method_names(ssh_userauth_list(session, nullptr));
      }
      attempt.partial_success = rc == SSH_AUTH_PARTIAL;
      break;
    default:
      if (!attempt.session_ended && proxy.sign_refused()) {
        attempt.outcome = AgentAttempt::Outcome::SignRefused;
      } else {
        attempt.outcome = AgentAttempt::Outcome::Failed;
        attempt.error_text = ssh_get_error(session);
      }
      break;
  }
  return attempt;
}

}  // namespace zevrol
