/*
 * Gives a hop its byte transport: a connected TCP socket, or one end of a socketpair whose other
 * end a JumpPump joins to a channel on the carrier's session. The TCP path resolves the name
 * first, then tries the addresses one after another; the channel path makes its socketpair only
 * once the forward is open. Waits go through Worker::run with the caller's limit and cancel token,
 * and a run that doesn't end in Done becomes an error through run_failure.
 */
#include "ssh/connection/hop_transport.hpp"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "ssh/connection/worker.hpp"
#include "ssh/libssh/ssh_errors.hpp"

namespace zevrol::detail {

namespace {

std::uint64_t limit_secs(const StepLimit& limit) {
  // Rounds up to whole seconds, so a limit of 1500 ms is reported as 2 (2499 / 1000) and 2000 ms
  // stays 2.
  return static_cast<std::uint64_t>((limit.period + std::chrono::milliseconds(999)) / std::chrono::seconds(1));
}

// Held by shared_ptr on both sides, so a lookup thread that outlives its caller still has valid
// memory to write to. Entry i of `lengths` belongs to entry i of `addresses`.
struct Resolved {
  std::mutex mutex;
  bool done = false;
  bool failed = false;
  std::vector<sockaddr_storage> addresses;
  std::vector<socklen_t> lengths;
};

void collect(addrinfo* list, Resolved& out) {
  for (addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
    if (ai->ai_addrlen > sizeof(sockaddr_storage)) continue;
    sockaddr_storage storage{};
    std::memcpy(&storage, ai->ai_addr, ai->ai_addrlen);
    out.addresses.push_back(storage);
    out.lengths.push_back(ai->ai_addrlen);
  }
}

CoreError io_unreachable(const Hop& hop, int error) {
  return errors::Unreachable{hop.label,
                             fmt::format("{}. Check the address, port {} and that its SSH server runs.",
                                         describe_io_error(std::error_code(error, std::generic_category())), hop.port)};
}

// Name resolution: no lookup for a numeric address; the system resolver
// otherwise, on a thread of its own because it blocks, so that the limit
// and the cancellation still apply. A result that comes too late is dropped
// with the thread.
Status resolve(Worker& worker, const Hop& hop, StepLimit& limit, const CancelToken& cancel,
               const std::shared_ptr<Resolved>& resolved) {
  const std::string port = std::to_string(hop.port);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // With AI_NUMERICHOST a name fails here at once, without a lookup, and falls through to the
  // thread.
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* list = nullptr;
  if (getaddrinfo(hop.address.c_str(), port.c_str(), &hints, &list) == 0) {
    collect(list, *resolved);
    freeaddrinfo(list);
    resolved->done = true;
    return {};
  }
  std::weak_ptr<Inbox> inbox = worker.inbox();
  try {
    // Address and port are captured by value because the detached thread may outlive `hop` and
    // this call; the weak inbox lets it skip the wake-up if the inbox is gone.
    std::thread([resolved, inbox, address = hop.address, port] {
      addrinfo hints{};
      hints.ai_family = AF_UNSPEC;
      hints.ai_socktype = SOCK_STREAM;
      hints.ai_flags = AI_NUMERICSERV;
      addrinfo* list = nullptr;
      const int rc = getaddrinfo(address.c_str(), port.c_str(), &hints, &list);
      {
        std::lock_guard lock(resolved->mutex);
        if (rc == 0) {
          collect(list, *resolved);
        } else {
          resolved->failed = true;
        }
        // Set under the same lock as the results, so whoever sees `done` also sees the full lists
        // or `failed`.
        resolved->done = true;
      }
      if (list != nullptr) freeaddrinfo(list);
      if (auto box = inbox.lock()) box->wake();
    }).detach();
  } catch (const std::system_error&) {
    return errors::Unreachable{hop.label, "the system could not start the name lookup. Try again."};
  }
  const RunEnd end = worker.run(
      [&] {
        std::lock_guard lock(resolved->mutex);
        return resolved->done;
      },
      &limit, &cancel);
  if (end != RunEnd::Done) return run_failure(end, hop, limit);
  // A failed lookup also gets here; connect_tcp tells it apart by `failed`.
  return {};
}

}  // namespace

CoreError run_failure(RunEnd end, const Hop& hop, const StepLimit& limit) {
  if (end == RunEnd::Expired) return errors::Timeout{hop.label, limit_secs(limit)};
  return errors::Cancelled{};
}

// One TCP connection attempt per address, in the resolver's order.
Result<int> connect_tcp(Worker& worker, const Hop& hop, StepLimit& limit, const CancelToken& cancel) {
  auto resolved = std::make_shared<Resolved>();
  ZV_TRY(resolve(worker, hop, limit, cancel, resolved));
  std::vector<sockaddr_storage> addresses;
  std::vector<socklen_t> lengths;
  {
    std::lock_guard lock(resolved->mutex);
    if (resolved->failed) {
      return errors::Unreachable{
          hop.label, fmt::format("the name \"{}\" was not found. Check the address and your network.", hop.address)};
    }
    addresses = resolved->addresses;
    lengths = resolved->lengths;
  }

  // Returned as it is when the list is empty; otherwise each failed address replaces it, so the
  // caller gets the error of the last one tried.
  CoreError pending = errors::Unreachable{hop.label, fmt::format("\"{}\" has no address.", hop.address)};
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    const auto* address = reinterpret_cast<const sockaddr*>(&addresses[i]);
    const int fd = ::socket(address->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      pending = io_unreachable(hop, errno);
      continue;
    }
    int error = 0;
    if (::connect(fd, address, lengths[i]) != 0) {
      // Saved before the close below can change errno.
      error = errno;
      if (error == EINPROGRESS) {
        error = 0;
        const RunEnd end = worker.run(
            [&] {
              pollfd p{fd, POLLOUT, 0};
              // A zero timeout only asks for the current state. Any event ends the wait, a refused
              // connection included, and SO_ERROR then tells success (0) from failure.
              if (::poll(&p, 1, 0) <= 0) return false;
              socklen_t len = sizeof error;
              if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) error = errno;
              return true;
            },
            &limit, &cancel, fd, POLLOUT);
        // The same limit serves every address, so running out ends the whole call, not just this
        // attempt.
        if (end != RunEnd::Done) {
          ::close(fd);
          return run_failure(end, hop, limit);
        }
      }
    }
    if (error != 0) {
      ::close(fd);
      pending = io_unreachable(hop, error);
      continue;
    }
    // Small interactive packets leave at once; a failure here is harmless.
    const int one = 1;
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
    return fd;
  }
  return pending;
}

Status open_forward(Worker& worker, HopSession& carrier, HopSession& session, const Hop& hop, StepLimit& limit,
                    const CancelToken& cancel) {
  const CoreError refused =
      errors::Unreachable{hop.label,
                          "the jump host can't connect to it. Check the address as seen from the jump host, and that "
                          "it allows TCP forwarding."};
  if (carrier.ended) return refused;
  ssh_channel channel = ssh_channel_new(carrier.ssh);
  if (channel == nullptr) return refused;
  int rc = SSH_AGAIN;
  const RunEnd end = worker.run(
      [&] {
        // The carrier can end between two passes; the step then fails without another call on the
        // channel.
        if (carrier.ended) {
          rc = SSH_ERROR;
          return true;
        }
        // SSH_AGAIN means no answer yet, so the next pass repeats the call with the same
        // arguments.
        rc = ssh_channel_open_forward(channel, hop.address.c_str(), hop.port, "127.0.0.1", 0);
        return rc != SSH_AGAIN;
      },
      &limit, &cancel);
  if (end != RunEnd::Done) {
    // The channel belongs to the carrier's session, so it is freed by hand only while the carrier
    // has not ended.
    if (!carrier.ended) ssh_channel_free(channel);
    return run_failure(end, hop, limit);
  }
  if (rc != SSH_OK) {
    if (!carrier.ended) ssh_channel_free(channel);
    return refused;
  }
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0) {
    ssh_channel_free(channel);
    return errors::Unreachable{hop.label, describe_io_error(std::error_code(errno, std::generic_category())) + "."};
  }
  // The session talks over the first end; the pump takes over the second end and the channel, and
  // releases both in its destructor.
  session.poll_fd = pair[0];
  session.pump = std::make_unique<JumpPump>(carrier.ssh, channel, pair[1]);
  return {};
}

}  // namespace zevrol::detail
