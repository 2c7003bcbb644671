#include "ssh/connection/connection.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "ssh/auth/password_cache.hpp"
#include "ssh/auth/sign_in.hpp"
#include "ssh/connection/client_config.hpp"
#include "ssh/connection/connect_error.hpp"
#include "ssh/connection/core_access.hpp"
#include "ssh/connection/host_key.hpp"
#include "ssh/connection/worker.hpp"
#include "ssh/libssh/ssh_errors.hpp"

namespace zevrol {

using detail::Clock;
using detail::HopSession;
using detail::RunEnd;
using detail::StepLimit;
using detail::Worker;

struct ConnectionFactory {
  static std::shared_ptr<Connection> make(std::shared_ptr<Worker> worker, const Hop& target,
                                          EndReasonReceiver end_reason, std::size_t jumps) {
    return std::shared_ptr<Connection>(
        new Connection(std::move(worker), target.label, target.host_id, std::move(end_reason), jumps));
  }
};

Connection::Connection(std::shared_ptr<Worker> worker, std::string label,
                       std::optional<std::string> host_id, EndReasonReceiver end_reason,
                       std::size_t jump_count)
    : worker_(std::move(worker)),
      label_(std::move(label)),
      host_id_(std::move(host_id)),
      end_reason_(std::move(end_reason)),
      jump_count_(jump_count) {}

Connection::~Connection() {
  worker_->request_stop();
  worker_->join();
}

bool Connection::session_closed() const { return worker_->closed(); }

bool Connection::post(std::function<void(ConnectionThread&)> job) const {
  Worker* worker = worker_.get();
  return worker_->inbox()->post([worker, job = std::move(job)] { job(*worker); });
}

std::string wait_connection_end(const Connection& connection) {
  const EndReasonReceiver& watch = connection.end_reason();
  for (;;) {
    const std::uint64_t seen = watch.version();
    if (auto text = watch.current()) return *text;
    if (watch.sender_gone()) return std::string(kClosedReason);
    watch.wait_change(seen);
  }
}

bool connection_closed(const Connection& connection) {
  return connection.session_closed() || connection.end_reason().current().has_value();
}

// ----- the attempt -----

struct ConnectAttempt::State {
  std::mutex mutex;
  std::condition_variable finished_cv;
  bool abandoned = false;
  bool finished = false;
  bool connected = false;  // a Connection now owns the thread
  std::optional<Result<std::shared_ptr<Connection>>> result;
  ConnectDone done;
};

namespace {

std::uint64_t limit_secs(const StepLimit& limit) {
  return static_cast<std::uint64_t>((limit.period + std::chrono::milliseconds(999)) /
                                    std::chrono::seconds(1));
}

CoreError run_failure(RunEnd end, const Hop& hop, const StepLimit& limit) {
  if (end == RunEnd::Expired) return errors::Timeout{hop.label, limit_secs(limit)};
  return errors::Cancelled{};
}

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

// The first hop: name resolution (no lookup for a numeric address) and one
// TCP connection attempt per address, in the resolver's order.
Result<int> connect_tcp(Worker& worker, const Hop& hop, StepLimit& limit, const CancelToken& cancel) {
  const std::string port = std::to_string(hop.port);
  auto resolved = std::make_shared<Resolved>();
  {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* list = nullptr;
    if (getaddrinfo(hop.address.c_str(), port.c_str(), &hints, &list) == 0) {
      collect(list, *resolved);
      freeaddrinfo(list);
      resolved->done = true;
    }
  }
  if (!resolved->done) {
    // The system resolver blocks: it runs on a thread of its own, so that the
    // limit and the cancellation still apply. A result that comes too late is
    // dropped with the thread.
    std::weak_ptr<detail::Inbox> inbox = worker.inbox();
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
        resolved->done = true;
      }
      if (list != nullptr) freeaddrinfo(list);
      if (auto box = inbox.lock()) box->wake();
    }).detach();
    const RunEnd end = worker.run(
        [&] {
          std::lock_guard lock(resolved->mutex);
          return resolved->done;
        },
        &limit, &cancel);
    if (end != RunEnd::Done) return run_failure(end, hop, limit);
  }
  std::vector<sockaddr_storage> addresses;
  std::vector<socklen_t> lengths;
  {
    std::lock_guard lock(resolved->mutex);
    if (resolved->failed) {
      return errors::Unreachable{
          hop.label, fmt::format("the name \"{}\" was not found. Check the address and your network.",
                                 hop.address)};
    }
    addresses = resolved->addresses;
    lengths = resolved->lengths;
  }

  CoreError pending = errors::Unreachable{hop.label, fmt::format("\"{}\" has no address.", hop.address)};
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    const auto* address = reinterpret_cast<const sockaddr*>(&addresses[i]);
    const int fd = ::socket(address->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      pending = errors::Unreachable{
          hop.label, fmt::format("{}. Check the address, port {} and that its SSH server runs.",
                                 describe_io_error(std::error_code(errno, std::generic_category())),
                                 hop.port)};
      continue;
    }
    int error = 0;
    if (::connect(fd, address, lengths[i]) != 0) {
      error = errno;
      if (error == EINPROGRESS) {
        error = 0;
        const RunEnd end = worker.run(
            [&] {
              pollfd p{fd, POLLOUT, 0};
              if (::poll(&p, 1, 0) <= 0) return false;
              socklen_t len = sizeof error;
              if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) error = errno;
              return true;
            },
            &limit, &cancel, fd, POLLOUT);
        if (end != RunEnd::Done) {
          ::close(fd);
          return run_failure(end, hop, limit);
        }
      }
    }
    if (error != 0) {
      ::close(fd);
      pending = errors::Unreachable{
          hop.label, fmt::format("{}. Check the address, port {} and that its SSH server runs.",
                                 describe_io_error(std::error_code(error, std::generic_category())),
                                 hop.port)};
      continue;
    }
    // Small interactive packets leave at once; a failure here is harmless.
    const int one = 1;
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
  }
  return pending;
}

// A later hop: a direct-tcpip channel of the hop before it, and a socketpair
// whose other end the loop pumps to and from that channel.
Status open_forward(Worker& worker, HopSession& carrier, HopSession& session, const Hop& hop,
                    StepLimit& limit, const CancelToken& cancel) {
  const CoreError refused = errors::Unreachable{
      hop.label,
      "the jump host can't connect to it. Check the address as seen from the jump host, and that "
      "it allows TCP forwarding."};
  if (carrier.ended) return refused;
  ssh_channel channel = ssh_channel_new(carrier.ssh);
  if (channel == nullptr) return refused;
  int rc = SSH_AGAIN;
  const RunEnd end = worker.run(
      [&] {
        if (carrier.ended) {
          rc = SSH_ERROR;
          return true;
        }
        rc = ssh_channel_open_forward(channel, hop.address.c_str(), hop.port, "127.0.0.1", 0);
        return rc != SSH_AGAIN;
      },
      &limit, &cancel);
  if (end != RunEnd::Done) {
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
    return errors::Unreachable{hop.label,
                               describe_io_error(std::error_code(errno, std::generic_category())) + "."};
  }
  session.forward = channel;
  session.poll_fd = pair[0];
  session.pump_fd = pair[1];
  return {};
}

// The SSH handshake on the hop's transport, then the host-key check: right
// after the key exchange, before anything of the sign-in is sent.
Status handshake(Worker& worker, HopSession& session, const Hop& hop, const ClientConfig& config,
                 StepLimit& limit, const CancelToken& cancel) {
  session.ssh = ssh_new();
  if (session.ssh == nullptr) return errors::Ssh{fmt::format("{}: out of memory", hop.label)};
  if (Status applied = apply_client_config(session.ssh, config); !applied.ok()) {
    return errors::Ssh{fmt::format("{}: {}", hop.label, error_message(applied.error()))};
  }
  session.lib_fd = ::fcntl(session.poll_fd, F_DUPFD_CLOEXEC, 0);
  if (session.lib_fd < 0) {
    return errors::Unreachable{hop.label,
                               describe_io_error(std::error_code(errno, std::generic_category())) + "."};
  }
  ssh_options_set(session.ssh, SSH_OPTIONS_FD, &session.lib_fd);
  ssh_set_blocking(session.ssh, 0);
  ssh_set_counters(session.ssh, &session.in_counter, &session.out_counter);

  int rc = SSH_AGAIN;
  const RunEnd end = worker.run(
      [&] {
        rc = ssh_connect(session.ssh);
        if (rc != SSH_AGAIN) return true;
        if ((ssh_get_status(session.ssh) & SSH_CLOSED_ERROR) != 0) {
          rc = SSH_ERROR;
          return true;
        }
        return false;
      },
      &limit, &cancel);
  if (end != RunEnd::Done) return run_failure(end, hop, limit);
  if (rc != SSH_OK) {
    SshLibraryError error = ssh_session_error(session.ssh);
    // Bytes came but never an identification line: something else answers.
    if (session.in_counter.in_bytes > 0 && ssh_get_serverbanner(session.ssh) == nullptr) {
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

Result<std::shared_ptr<Connection>> run_attempt(Worker& worker, Core* core,
                                                KnownHostsAccess& known_hosts_ref,
                                                const std::shared_ptr<KnownHostsAccess>& known_hosts,
                                                const Route& route,
                                                const std::shared_ptr<Prompter>& prompter,
                                                PasswordCache& passwords, const CancelToken& cancel,
                                                const ConnectLimits& limits) {
  if (route.hops.empty()) return invalid("There is nothing to connect to.");
  CancelRegistration wake_on_cancel = cancel.on_cancel(
      [inbox = std::weak_ptr<detail::Inbox>(worker.inbox())] {
        if (auto box = inbox.lock()) box->wake();
      });

  EndReasonReceiver target_end;
  for (std::size_t i = 0; i < route.hops.size(); ++i) {
    const Hop& hop = route.hops[i];
    auto questions_open = std::make_shared<std::atomic<unsigned>>(0);
    auto [sender, receiver] = make_end_reason_watch();
    HopSession& session = worker.add_hop(hop.label);
    session.prompter = prompter;
    session.cancel = &cancel;
    session.handler = std::make_unique<ClientHandler>(hop.address, hop.port, known_hosts, prompter,
                                                      cancel, questions_open, std::move(sender));
    ZV_TRY_ASSIGN(ClientConfig config, build_client_config(known_hosts_ref, hop));

    StepLimit limit{limits.step, Clock::now() + limits.step, questions_open};
    if (i == 0) {
      ZV_TRY_ASSIGN(session.poll_fd, connect_tcp(worker, hop, limit, cancel));
    } else {
      ZV_TRY(open_forward(worker, *worker.hops()[i - 1], session, hop, limit, cancel));
    }

    limit.deadline = Clock::now() + limits.step;
    session.limit = &limit;
    Status shaken = handshake(worker, session, hop, config, limit, cancel);
    session.limit = nullptr;
    ZV_TRY(shaken);

    std::optional<CoreHostPasswords> saver;
    if (core) saver.emplace(*core);
    SignInContext context{session, saver ? &*saver : nullptr, hop, prompter, passwords, cancel};
    ZV_TRY(sign_in(context));

    session.event = ssh_event_new();
    if (session.event == nullptr || ssh_event_add_session(session.event, session.ssh) != SSH_OK) {
      return errors::Ssh{fmt::format("{}: out of memory", hop.label)};
    }
    session.signed_in = true;
    session.cancel = nullptr;
    if (config.keepalive_secs) {
      session.keepalive = std::chrono::seconds(*config.keepalive_secs);
      session.next_keepalive = Clock::now() + *session.keepalive;
    }
    spdlog::debug("signed in to {} ({} of {})", hop.label, i + 1, route.hops.size());
    target_end = std::move(receiver);
  }
  return ConnectionFactory::make(worker.shared_from_this(), route.hops.back(), std::move(target_end),
                                 route.hops.size() - 1);
}

}  // namespace

ConnectAttempt::~ConnectAttempt() {
  std::optional<Result<std::shared_ptr<Connection>>> unclaimed;
  bool connected = false;
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->finished) state_->abandoned = true;
    connected = state_->connected;
    unclaimed = std::move(state_->result);
    state_->result.reset();
  }
  // A connection nobody took ends here (its release stops and joins the
  // thread); an abandoned or failed attempt's thread is ending or told to.
  unclaimed.reset();
  if (!connected) {
    worker_->request_stop();
    worker_->join();
  }
}

Result<std::shared_ptr<Connection>> ConnectAttempt::wait() {
  std::unique_lock lock(state_->mutex);
  state_->finished_cv.wait(lock, [&] { return state_->finished; });
  if (!state_->result) return CoreError(errors::Cancelled{});
  Result<std::shared_ptr<Connection>> out = std::move(*state_->result);
  state_->result.reset();
  return out;
}

struct AttemptStarter {
  static std::unique_ptr<ConnectAttempt> make(std::shared_ptr<ConnectAttempt::State> state,
                                              std::shared_ptr<Worker> worker) {
    return std::unique_ptr<ConnectAttempt>(new ConnectAttempt(std::move(state), std::move(worker)));
  }
};

std::unique_ptr<ConnectAttempt> start_connect_route(std::shared_ptr<Core> core, Route route,
                                                    std::shared_ptr<Prompter> prompter,
                                                    std::shared_ptr<PasswordCache> passwords,
                                                    CancelToken cancel, ConnectDone done,
                                                    ConnectLimits limits) {
  auto state = std::make_shared<ConnectAttempt::State>();
  state->done = std::move(done);
  auto known_hosts = core_known_hosts(core);
  auto worker = Worker::start([state, core = std::move(core), known_hosts = std::move(known_hosts),
                               route = std::move(route), prompter = std::move(prompter),
                               passwords = std::move(passwords), cancel = std::move(cancel),
                               limits](Worker& self) mutable {
    Result<std::shared_ptr<Connection>> result = run_attempt(
        self, core.get(), *known_hosts, known_hosts, route, prompter, *passwords, cancel, limits);
    // The route's secrets and the attempt's hold on the prompter go now.
    route.hops.clear();
    prompter.reset();
    ConnectDone done;
    bool connected = result.ok();
    {
      std::lock_guard lock(state->mutex);
      state->finished = true;
      if (state->abandoned) {
        connected = false;
      } else {
        state->connected = connected;
        if (state->done) {
          done = std::move(state->done);
        } else {
          state->result.emplace(std::move(result));
        }
      }
    }
    state->finished_cv.notify_all();
    if (done) done(std::move(result));
    // An abandoned attempt's connection (if it got that far) ends here.
    if (!connected) result = CoreError(errors::Cancelled{});
    if (connected) self.serve();
  });
  return AttemptStarter::make(std::move(state), std::move(worker));
}

Result<std::shared_ptr<Connection>> connect_route(std::shared_ptr<Core> core, Route route,
                                                  std::shared_ptr<Prompter> prompter,
                                                  std::shared_ptr<PasswordCache> passwords,
                                                  CancelToken cancel, ConnectLimits limits) {
  auto attempt = start_connect_route(std::move(core), std::move(route), std::move(prompter),
                                     std::move(passwords), std::move(cancel), {}, limits);
  return attempt->wait();
}

}  // namespace zevrol
