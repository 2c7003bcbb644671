/*
 * Talks to an SSH agent over a Unix stream socket, one request and one answer at a time, each
 * preceded by its length in four bytes. Listing keys and signing both build a message and pass it
 * to transact, which sends it and reads the answer under one deadline and an optional cancel
 * token. A failed exchange closes the socket, and the next transact opens it again from the stored
 * path. The helpers that encode and decode the key list work on plain bytes and need no
 * connection.
 */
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

// The end of one exchange's wait.
struct Deadline {
  // Empty means no time limit; a null cancel means the wait cannot be cancelled.
  std::optional<Clock::time_point> at;
  const CancelToken* cancel = nullptr;
};

// Looks at the cancel token this often while the agent is silent.
constexpr int kCancelLookMs = 100;

// Waits until `fd` is ready for `events`; false once the deadline passes or
// the wait is cancelled.
bool wait_ready(int fd, short events, const Deadline& deadline) {
  for (;;) {
    if (deadline.cancel != nullptr && deadline.cancel->cancelled()) return false;
    // Picks how long one poll may last. With a token and 250 ms left it is 100 ms, without a token
    // 250 ms, and with neither a token nor a deadline -1, which polls until something happens.
    int slice = deadline.cancel != nullptr ? kCancelLookMs : -1;
    if (deadline.at) {
      // Rounded up, so that 0.4 ms left counts as 1 ms and not as a deadline already passed.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline.at - Clock::now()).count();
      if (left <= 0) return false;
      // Keeps the value within an int for the casts below; a longer wait simply goes round the
      // loop again.
      left = std::min<long long>(left, 1'000'000);
      slice = slice < 0 ? static_cast<int>(left) : std::min(slice, static_cast<int>(left));
    }
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, slice);
    // An error or hang-up on the socket also counts as ready: the send or recv that follows is
    // what reports it.
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

// A blocking connect to a socket whose backlog is full waits for room: the
// send time-out bounds that wait (sends themselves never block).
constexpr std::chrono::seconds kConnectWait{10};

UniqueFd open_agent_socket(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The path must be shorter than sun_path, so that the zeroed addr still leaves a terminating
  // null after it.
  if (path.empty() || path.size() >= sizeof(addr.sun_path)) return {};
  std::memcpy(addr.sun_path, path.data(), path.size());
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return {};
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(kConnectWait.count());
  ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) < 0) return {};
  return fd;
}

bool send_all(int fd, const std::uint8_t* data, std::size_t size, const Deadline& deadline) {
  std::size_t done = 0;
  while (done < size) {
    // MSG_DONTWAIT moves all waiting into wait_ready, where the deadline and the token are looked
    // at. MSG_NOSIGNAL turns a connection closed by the agent into an error return instead of a
    // SIGPIPE that could end the process.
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

// Fills the whole buffer or fails; on failure, part of the data may already have been consumed
// from the stream.
bool recv_all(int fd, std::uint8_t* data, std::size_t size, const Deadline& deadline) {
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
  // Strictly longer, so a type that is only the suffix is no certificate and key_algorithm never
  // cuts a name down to nothing.
  return key_type.size() > kCertSuffix.size() && key_type.ends_with(kCertSuffix);
}

std::string AgentIdentity::key_algorithm() const {
  if (!is_certificate()) return key_type;
  std::string base = key_type.substr(0, key_type.size() - kCertSuffix.size());
  // Security-key types keep their "@openssh.com" after the certificate suffix is gone.
  if (base.starts_with("sk-")) base += "@openssh.com";
  return base;
}

std::optional<std::vector<AgentIdentity>> decode_identities_answer(std::span<const std::uint8_t> message) {
  WireReader r(message);
  auto type = r.u8();
  auto count = r.u32();
  if (!type || *type != kAgentIdentitiesAnswer || !count) return std::nullopt;
  // Each entry takes at least two length fields: a count beyond that is a lie.
  if (*count > r.remaining() / 8) return std::nullopt;
  std::vector<AgentIdentity> out;
  // The check above bounds this reservation by the message size: with 20 bytes left after the
  // header, at most 2 entries are accepted.
  out.reserve(*count);
  for (std::uint32_t i = 0; i < *count; ++i) {
    auto blob = r.string();
    auto comment = r.string();
    if (!blob || !comment) return std::nullopt;
    // The key type is not a field of the entry: it is read from the first string inside the key
    // blob.
    WireReader inner(*blob);
    auto key_type = inner.string();
    if (!key_type || key_type->empty()) return std::nullopt;
    out.push_back(AgentIdentity{std::vector<std::uint8_t>(blob->begin(), blob->end()), std::string(text_of(*comment)),
                                std::string(text_of(*key_type))});
  }
  return out;
}

// The counterpart of decode_identities_answer. key_type is not written, since decoding takes it
// from the blob again.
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
  // Refused before the socket is touched, so an open connection stays usable.
  if (request.size() > kAgentMaxMessage) return exchange_error("the request is too long");
  if (!fd_) fd_ = open_agent_socket(path_);
  if (!fd_) return exchange_error("the connection is closed");
  Deadline deadline{std::nullopt, wait_.cancel};
  // One point in time for the whole exchange, shared by the send and both reads. It is set after
  // any reconnect, so connecting does not use it up.
  if (wait_.time) deadline.at = Clock::now() + *wait_.time;
  std::vector<std::uint8_t> framed;
  framed.reserve(request.size() + 4);
  WireWriter(framed).u32(static_cast<std::uint32_t>(request.size()));
  framed.insert(framed.end(), request.begin(), request.end());
  // A failed exchange leaves the stream out of step: the next one connects anew.
  auto fail = [this](std::string what) -> Result<std::vector<std::uint8_t>> {
    // Left open, a late answer to this request would be read as the answer to the next one.
    fd_.reset();
    return exchange_error(std::move(what));
  };
  if (!send_all(fd_.get(), framed.data(), framed.size(), deadline)) return fail("the request could not be sent");
  std::uint8_t len_bytes[4];
  if (!recv_all(fd_.get(), len_bytes, 4, deadline)) return fail("no answer came");
  std::uint32_t len = read_be32(len_bytes);
  // Checked before the buffer is allocated, since the length comes from the other side.
  if (len > kAgentMaxMessage) return fail("the answer is too long");
  std::vector<std::uint8_t> answer(len);
  // A length of zero is passed on as an empty answer, so callers must check for that before
  // reading the type byte.
  if (len > 0 && !recv_all(fd_.get(), answer.data(), len, deadline)) return fail("the answer was cut short");
  return answer;
}

Result<std::vector<AgentIdentity>> AgentConnection::request_identities() {
  const std::uint8_t request[] = {kAgentRequestIdentities};
  auto answer = transact(request);
  if (!answer.ok()) return errors::Agent{std::string(kAgentDidNotListText)};
  // An answer of another type is reported as having no keys, while a list that does not decode is
  // reported as a failure to list.
  if (answer->empty() || (*answer)[0] != kAgentIdentitiesAnswer) {
    return errors::Agent{std::string(kAgentNoKeysText)};
  }
  auto identities = decode_identities_answer(*answer);
  if (!identities) return errors::Agent{std::string(kAgentDidNotListText)};
  if (identities->empty()) return errors::Agent{std::string(kAgentNoKeysText)};
  return std::move(*identities);
}

Result<std::vector<std::uint8_t>> AgentConnection::sign(std::span<const std::uint8_t> key_blob,
                                                        std::span<const std::uint8_t> data, std::uint32_t flags) {
  std::vector<std::uint8_t> request;
  // The 13 bytes are the type byte, two four-byte string lengths and the four-byte flags. The
  // answer is returned undecoded, with its type byte still in front.
  request.reserve(key_blob.size() + data.size() + 13);
  WireWriter(request).byte(kAgentSignRequest);
  WireWriter(request).string(key_blob);
  WireWriter(request).string(data);
  WireWriter(request).u32(flags);
  return transact(request);
}

Result<AgentConnection> connect_agent_at(const std::string& path, AgentWait wait) {
  UniqueFd fd = open_agent_socket(path);
  if (!fd) return CoreError(errors::Agent{std::string(kAgentNotRunningText)});
  // The path goes along with the open socket so that transact can reconnect after a failure.
  return AgentConnection(std::move(fd), path, wait);
}

Result<AgentConnection> connect_agent(AgentWait wait) {
  const char* path = std::getenv("SSH_AUTH_SOCK");
  // An unset variable becomes an empty path, which open_agent_socket refuses, so it is reported as
  // an agent that is not running.
  return connect_agent_at(path ? std::string(path) : std::string(), wait);
}

}  // namespace zevrol
