#include "ssh/agent/agent_client.hpp"

#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/ssh_wire.hpp"

namespace zevrol {

namespace {

constexpr std::string_view kCertSuffix = "-cert-v01@openssh.com";

using Clock = std::chrono::steady_clock;

CoreError exchange_error(std::string what) { return errors::Agent{std::move(what)}; }

// Waits until `fd` is ready for `events` or the deadline passes.
bool wait_ready(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1'000'000)));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

bool send_all(int fd, const std::uint8_t* data, std::size_t size, Clock::time_point deadline) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::send(fd, data + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait_ready(fd, POLLOUT, deadline)) return false;
    } else if (!(n < 0 && errno == EINTR)) {
      return false;
    }
  }
  return true;
}

bool recv_all(int fd, std::uint8_t* data, std::size_t size, Clock::time_point deadline) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::recv(fd, data + done, size - done, MSG_DONTWAIT);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n == 0) {
      return false;  // the agent closed the connection
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!wait_ready(fd, POLLIN, deadline)) return false;
    } else if (errno != EINTR) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool AgentIdentity::is_certificate() const {
  return key_type.size() > kCertSuffix.size() && key_type.ends_with(kCertSuffix);
}

std::string AgentIdentity::key_algorithm() const {
  if (!is_certificate()) return key_type;
  std::string base = key_type.substr(0, key_type.size() - kCertSuffix.size());
  // Security-key types keep their "@openssh.com" after the certificate suffix is gone.
  if (base.starts_with("sk-")) base += "@openssh.com";
  return base;
}

std::optional<std::vector<AgentIdentity>> decode_identities_answer(
    std::span<const std::uint8_t> message) {
  WireReader r(message);
  auto type = r.u8();
  auto count = r.u32();
  if (!type || *type != kAgentIdentitiesAnswer || !count) return std::nullopt;
  // Each entry takes at least two length fields: a count beyond that is a lie.
  if (*count > r.remaining() / 8) return std::nullopt;
  std::vector<AgentIdentity> out;
  out.reserve(*count);
  for (std::uint32_t i = 0; i < *count; ++i) {
    auto blob = r.string();
    auto comment = r.string();
    if (!blob || !comment) return std::nullopt;
    WireReader inner(*blob);
    auto key_type = inner.string();
    if (!key_type || key_type->empty()) return std::nullopt;
    out.push_back(AgentIdentity{std::vector<std::uint8_t>(blob->begin(), blob->end()),
                                std::string(text_of(*comment)), std::string(text_of(*key_type))});
  }
  return out;
}

std::vector<std::uint8_t> encode_identities_answer(std::span<const AgentIdentity> identities) {
  std::vector<std::uint8_t> out;
  WireWriter(out).byte(kAgentIdentitiesAnswer);
  WireWriter(out).u32(static_cast<std::uint32_t>(identities.size()));
  for (const auto& id : identities) {
    WireWriter(out).string(id.blob);
    WireWriter(out).string(id.comment);
  }
  return out;
}

std::string expected_signature_algorithm(const AgentIdentity& identity, std::uint32_t flags) {
  std::string algorithm = identity.key_algorithm();
  if (algorithm == "ssh-rsa") {
    // The agent's own rule: SHA-256 wins when both flags are set.
    if (flags & kAgentRsaSha2_256) return "rsa-sha2-256";
    if (flags & kAgentRsaSha2_512) return "rsa-sha2-512";
  }
  return algorithm;
}

Result<std::vector<std::uint8_t>> AgentConnection::transact(std::span<const std::uint8_t> request) {
  if (!fd_) return exchange_error("the connection is closed");
  if (request.size() > kAgentMaxMessage) return exchange_error("the request is too long");
  auto deadline = Clock::now() + timeout_;
  std::vector<std::uint8_t> framed;
  framed.reserve(request.size() + 4);
  WireWriter(framed).u32(static_cast<std::uint32_t>(request.size()));
  framed.insert(framed.end(), request.begin(), request.end());
  // A failed exchange leaves the stream out of step: it is not used again.
  auto fail = [this](std::string what) -> Result<std::vector<std::uint8_t>> {
    fd_.reset();
    return exchange_error(std::move(what));
  };
  if (!send_all(fd_.get(), framed.data(), framed.size(), deadline)) return fail("the request could not be sent");
  std::uint8_t len_bytes[4];
  if (!recv_all(fd_.get(), len_bytes, 4, deadline)) return fail("no answer came");
  std::uint32_t len = read_be32(len_bytes);
  if (len > kAgentMaxMessage) return fail("the answer is too long");
  std::vector<std::uint8_t> answer(len);
  if (len > 0 && !recv_all(fd_.get(), answer.data(), len, deadline)) return fail("the answer was cut short");
  return answer;
}

Result<std::vector<AgentIdentity>> AgentConnection::request_identities() {
  const std::uint8_t request[] = {kAgentRequestIdentities};
  auto answer = transact(request);
  if (!answer.ok()) return errors::Agent{std::string(kAgentDidNotListText)};
  if (answer->empty() || (*answer)[0] != kAgentIdentitiesAnswer) {
    return errors::Agent{std::string(kAgentNoKeysText)};
  }
  auto identities = decode_identities_answer(*answer);
  if (!identities) return errors::Agent{std::string(kAgentDidNotListText)};
  if (identities->empty()) return errors::Agent{std::string(kAgentNoKeysText)};
  return std::move(*identities);
}

Result<std::vector<std::uint8_t>> AgentConnection::sign(std::span<const std::uint8_t> key_blob,
                                                        std::span<const std::uint8_t> data,
                                                        std::uint32_t flags) {
  std::vector<std::uint8_t> request;
  request.reserve(key_blob.size() + data.size() + 13);
  WireWriter(request).byte(kAgentSignRequest);
  WireWriter(request).string(key_blob);
  WireWriter(request).string(data);
  WireWriter(request).u32(flags);
  return transact(request);
}

Result<AgentConnection> connect_agent_at(const std::string& path, std::chrono::milliseconds timeout) {
  CoreError not_running = errors::Agent{std::string(kAgentNotRunningText)};
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof(addr.sun_path)) return not_running;
  std::memcpy(addr.sun_path, path.data(), path.size());
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return not_running;
  // A blocking connect to a socket whose backlog is full waits for room:
  // the send time-out bounds that wait.
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) < 0) return not_running;
  return AgentConnection(std::move(fd), timeout);
}

Result<AgentConnection> connect_agent(std::chrono::milliseconds timeout) {
  const char* path = std::getenv("SSH_AUTH_SOCK");
  return connect_agent_at(path ? std::string(path) : std::string(), timeout);
}

}  // namespace zevrol
