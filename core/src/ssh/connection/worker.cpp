#include "ssh/connection/worker.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <libssh/server.h>

#include <algorithm>
#include <system_error>
#include <utility>

#include <spdlog/spdlog.h>

#include "base/log_target.hpp"
#include "ssh/libssh/log_route.hpp"
#include "ssh/libssh/ssh_errors.hpp"

namespace zevrol::detail {

namespace {

// libssh reads at most this much from a socket per readiness (set where it
// is built); a read that filled it may have left more behind.
constexpr std::uint64_t kLibsshReadChunk = ZEVROL_LIBSSH_READ_SIZE;
// What one hop may read in one pass before the loop serves the others.
constexpr std::uint64_t kReadPerPass = 256 * 1024;
constexpr std::uint64_t kReadRounds = std::max<std::uint64_t>(1, kReadPerPass / kLibsshReadChunk);
// A read below this is a small burst (an echo, a keep-alive's reply), not
// part of a stream.
constexpr std::uint64_t kSmallRead = 4096;

}  // namespace

Worker::Worker() : inbox_(std::make_shared<Inbox>()) {}

Worker::~Worker() {
  if (thread_.joinable()) thread_.detach();
}

Result<std::shared_ptr<Worker>> Worker::start(std::function<void(Worker&)> body) {
  std::shared_ptr<Worker> worker(new Worker());
  std::lock_guard lock(worker->join_mutex_);
  // The thread keeps its worker alive until it has torn everything down.
  try {
    worker->thread_ = std::thread([self = worker, body = std::move(body)]() mutable {
      { std::lock_guard started(self->join_mutex_); }  // thread_id_ is set
      apply_libssh_log_route();
      body(*self);
      self->teardown();
    });
  } catch (const std::system_error& error) {
    return io_error(error.code(), "the system could not start the connection's thread");
  }
  worker->thread_id_ = worker->thread_.get_id();
  return worker;
}

void Worker::request_stop() {
  stop_.store(true);
  inbox_->wake();
}

void Worker::join() {
  if (on_thread()) return;
  std::lock_guard lock(join_mutex_);
  if (thread_.joinable()) thread_.join();
}

HopSession& Worker::add_hop(std::string label) {
  hops_.push_back(std::make_unique<HopSession>(*this, std::move(label)));
  return *hops_.back();
}

ssh_session Worker::target_session() { return hops_.empty() ? nullptr : hops_.back()->ssh; }

bool Worker::target_ended() const { return closing_ || hops_.empty() || hops_.back()->ended; }

std::string Worker::target_end_reason() const {
  if (!hops_.empty() && hops_.back()->ended) return hops_.back()->end_text;
  return closing_ ? std::string(kClosedReason) : std::string();
}

void Worker::check_target() {
  if (!hops_.empty() && hops_.back()->signed_in) check_end(*hops_.back());
}

void Worker::add_task(std::function<bool()> task) { tasks_.push_back(std::move(task)); }

RunEnd Worker::run(const std::function<bool()>& step, StepLimit* limit, const CancelToken* cancel, int extra_fd,
                   short extra_events) {
  for (;;) {
    if (stop_requested()) return RunEnd::Stopped;
    if (cancel != nullptr && cancel->cancelled()) return RunEnd::Cancelled;
    service();
    if (step()) return RunEnd::Done;
    if (limit != nullptr) {
      const auto now = LoopClock::now();
      if (now >= limit->deadline) {
        if (limit->questions_open && limit->questions_open->load() > 0) {
          limit->deadline = now + limit->period;
        } else {
          return RunEnd::Expired;
        }
      }
    }
    wait_io(limit ? std::optional(limit->deadline) : std::nullopt, extra_fd, extra_events);
  }
}

void Worker::serve() {
  start_hop_threads();
  run([] { return false; }, nullptr, nullptr);
  stop_hop_threads();
}

// Serves the hops from the first to the last, so that bytes that one hop's
// channel hands to the next hop's transport are read in the same pass.
void Worker::service() {
  const auto now = LoopClock::now();
  bool carrier_read = false;
  for (std::size_t i = first_served_; i < hops_.size(); ++i) {
    HopSession& hop = *hops_[i];
    bool input_waiting = hop.transport_ready;
    if (hop.pump && runs_pump(i)) {
      if (hop.pump_ready || carrier_read) hop.pump->run(hop.pump_ready);
      input_waiting = hop.pump->take_delivered() || input_waiting;
    }
    hop.pump_ready = false;
    hop.transport_ready = false;
    carrier_read = false;
    if (!hop.signed_in || hop.ended) continue;
    if (input_waiting) {
      hop.read_in_pass = hop.pump != nullptr;
      hop.pass_in_mark = hop.socket_counter.in_bytes;
      hop.pass_out_mark = hop.socket_counter.out_bytes;
      read_hop(i);
      carrier_read = true;
    }
    keep_alive(hop, now);
  }
  run_tasks();
  for (std::size_t i = first_served_; i < hops_.size(); ++i) answer_small_read(*hops_[i]);
}

// Behind a jump host, what this hop's server sends reaches us through the
// jump host's TCP stack, which delays its acknowledgement (40 ms) unless
// bytes go back. A server that has a small packet unacknowledged holds the
// next one back until then (Nagle's rule; sshd turns it off only once a
// session runs), as with the host keys it announces after sign-in and the
// confirmation of the first channel. A small read that nothing answered in
// the same pass is answered with an ignore message: the jump host's next
// write carries the acknowledgement at once, on every link of the route.
void Worker::answer_small_read(HopSession& hop) {
  if (!std::exchange(hop.read_in_pass, false) || hop.ended) return;
  const std::uint64_t read = hop.socket_counter.in_bytes - hop.pass_in_mark;
  if (read == 0 || read >= kSmallRead || hop.socket_counter.out_bytes != hop.pass_out_mark) return;
  ssh_send_ignore(hop.ssh, "");
}

void Worker::read_hop(std::size_t index) {
  HopSession& hop = *hops_[index];
  for (std::uint64_t round = 0; round < kReadRounds && !hop.ended; ++round) {
    const std::uint64_t before = hop.socket_counter.in_bytes;
    ssh_event_dopoll(hop.event, 0);
    check_end(hop);
    if (hop.socket_counter.in_bytes - before < kLibsshReadChunk) break;
  }
}

void Worker::keep_alive(HopSession& hop, LoopClock::time_point now) {
  if (hop.ended || !hop.keepalive || now < hop.next_keepalive) return;
  hop.next_keepalive = now + *hop.keepalive;
  if (hop.keepalive_sent) {
    // Any packet since the last one went out answers it: a server busy
    // sending output is alive even before it gets to the reply.
    if (hop.packet_counter.in_packets > hop.keepalive_mark) {
      hop.keepalive_unanswered = 0;
    } else {
      ++hop.keepalive_unanswered;
    }
  }
  if (hop.keepalive_unanswered >= hop.keepalive_max) {
    end_hop(hop, HandlerError(ssh_failure(SshFailure::KeepaliveTimeout)));
    return;
  }
  // Marked before sending: libssh reads what has arrived while it sends,
  // and a reply it reads there answers this keep-alive.
  hop.keepalive_mark = hop.packet_counter.in_packets;
  // The first call after a reply only collects it: send again when nothing
  // went out.
  const auto before = hop.packet_counter.out_packets;
  ssh_send_keepalive(hop.ssh);
  if (hop.packet_counter.out_packets == before) ssh_send_keepalive(hop.ssh);
  hop.keepalive_sent = true;
}

void Worker::run_tasks() {
  if (tasks_.empty()) return;
  // A task may add tasks; those run from the next pass on.
  auto running = std::move(tasks_);
  tasks_.clear();
  for (auto& task : running) {
    if (!task()) tasks_.push_back(std::move(task));
  }
}

void Worker::check_end(HopSession& hop) {
  if (hop.ended || hop.ssh == nullptr) return;
  const int status = ssh_get_status(hop.ssh);
  if (ssh_is_connected(hop.ssh) && (status & (SSH_CLOSED | SSH_CLOSED_ERROR)) == 0) return;
  SshLibraryError error = ssh_session_error(hop.ssh);
  SshErrorKind kind = classify_ssh_error(error);
  if (kind.kind == SshErrorKind::ServerDisconnect) {
    end_hop(hop, DisconnectMessage{0, kind.description, {}});
  } else {
    end_hop(hop, HandlerError(std::move(error)));
  }
}

void Worker::end_hop(HopSession& hop, EndCause cause) {
  if (hop.ended) return;
  hop.ended = true;
  if (auto* message = std::get_if<DisconnectMessage>(&cause)) {
    hop.end_text = disconnect_message_reason(message->description);
  } else {
    hop.end_text = end_reason_of(std::get<HandlerError>(cause));
  }
  core_log(CoreLog::Connection)->info("SSH session to {} ended: {}", hop.label, hop.end_text);
  if (hop.handler) hop.handler->disconnected(std::move(cause));
  // Whatever rides on this hop loses its transport.
  if (hop.poll_fd >= 0) ::shutdown(hop.poll_fd, SHUT_RDWR);
  auto it = std::find_if(hops_.begin(), hops_.end(), [&](const auto& h) { return h.get() == &hop; });
  if (it != hops_.end() && it + 1 != hops_.end() && (*(it + 1))->pump) (*(it + 1))->pump->cut();
  if (&hop == hops_.back().get()) closed_.store(true);
}

void Worker::wait_io(std::optional<LoopClock::time_point> until, int extra_fd, short extra_events) {
  poll_fds_.clear();
  watched_.clear();
  poll_fds_.push_back({inbox_->fd(), POLLIN, 0});
  if (extra_fd >= 0) poll_fds_.push_back({extra_fd, extra_events, 0});
  const std::size_t first_hop_entry = poll_fds_.size();
  for (std::size_t i = first_served_; i < hops_.size(); ++i) {
    HopSession& hop = *hops_[i];
    if (hop.ssh != nullptr && !hop.ended && hop.poll_fd >= 0) {
      poll_fds_.push_back({hop.poll_fd, transport_events(hop), 0});
      watched_.push_back({i, false});
    }
    if (hop.pump && runs_pump(i) && !hop.pump->closed()) {
      if (const short events = hop.pump->wanted_events(); events != 0) {
        poll_fds_.push_back({hop.pump->fd(), events, 0});
        watched_.push_back({i, true});
      }
    }
    if (hop.signed_in && !hop.ended && hop.keepalive) {
      until = until ? std::min(*until, hop.next_keepalive) : hop.next_keepalive;
    }
  }
  if (!hops_.empty() && first_served_ == 0) rearm_quickack(*hops_.front());

  if (::poll(poll_fds_.data(), poll_fds_.size(), poll_timeout(until)) <= 0) return;

  for (std::size_t k = first_hop_entry; k < poll_fds_.size(); ++k) {
    if (poll_fds_[k].revents == 0) continue;
    const Watched& w = watched_[k - first_hop_entry];
    HopSession& hop = *hops_[w.hop];
    (w.pump ? hop.pump_ready : hop.transport_ready) = true;
  }
  if (poll_fds_[0].revents != 0) {
    for (auto& job : inbox_->take()) job();
  }
}

short Worker::transport_events(const HopSession& hop) {
  short events = POLLIN;
  if (ssh_get_poll_flags(hop.ssh) & SSH_WRITE_PENDING) events |= POLLOUT;
  return events;
}

int Worker::poll_timeout(std::optional<LoopClock::time_point> until) {
  if (!until) return -1;
  // Rounded up: waking a little early would only poll again.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*until - LoopClock::now()).count();
  return static_cast<int>(std::clamp<long long>(ms, 0, 24LL * 3600 * 1000));
}

// The first hop's server may hold a small reply back until our ACK (Nagle
// on its side); the kernel leaves quick-ACK mode on its own, so it is set
// again after every receive.
void Worker::rearm_quickack(HopSession& first) {
  if (first.poll_fd >= 0 && first.socket_counter.in_bytes != first.quickack_mark) {
    first.quickack_mark = first.socket_counter.in_bytes;
    const int one = 1;
    (void)::setsockopt(first.poll_fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
  }
}

void Worker::teardown() {
  closing_ = true;
  closed_.store(true);
  // Jobs still queued see a closing connection and answer with its end.
  for (auto& job : inbox_->take()) job();
  service();  // lets tasks see the end and report it
  for (auto& job : inbox_->close()) job();
  tasks_.clear();
  while (!hops_.empty()) hops_.pop_back();
}

}  // namespace zevrol::detail
