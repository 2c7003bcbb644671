#include "ssh/connection/worker.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libssh/server.h>

#include <algorithm>
#include <cerrno>
#include <random>

#include <spdlog/spdlog.h>

#include "base/random.hpp"
#include "ssh/libssh/ssh_errors.hpp"

namespace zevrol::detail {

namespace {

constexpr std::size_t kPumpBuffer = 256 * 1024;
constexpr auto kLongestSleep = std::chrono::milliseconds(1000);

// Each time a wait is woken with both the answer and the cancellation ready,
// neither wins by position.
bool coin_flip() {
  static thread_local std::minstd_rand engine = [] {
    std::uint8_t seed[4] = {};
    (void)fill_random(seed);
    return std::minstd_rand(static_cast<unsigned>(seed[0]) | (seed[1] << 8) | (seed[2] << 16) |
                            (static_cast<unsigned>(seed[3]) << 24));
  }();
  return (engine() & 1U) != 0;
}

// One answer slot of a question; the prompter may fill it from any thread,
// also after the asker gave up (the answer is then dropped, and wiped).
template <class T>
struct ReplySlot {
  std::mutex mutex;
  std::optional<Result<T>> value;
  std::weak_ptr<Inbox> inbox;

  void set(Result<T> v) {
    {
      std::lock_guard lock(mutex);
      if (value) return;
      value.emplace(std::move(v));
    }
    if (auto box = inbox.lock()) box->wake();
  }
  bool ready() {
    std::lock_guard lock(mutex);
    return value.has_value();
  }
  Result<T> take() {
    std::lock_guard lock(mutex);
    Result<T> out = std::move(*value);
    value.reset();
    return out;
  }
};

// Whether both descriptors are open on the same file.
bool same_open_file(int a, int b) {
  struct stat sa {};
  struct stat sb {};
  return a >= 0 && b >= 0 && ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

// ----- Inbox -----

Inbox::Inbox() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

Inbox::~Inbox() {
  if (fd_ >= 0) ::close(fd_);
}

bool Inbox::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    jobs_.push_back(std::move(job));
  }
  wake();
  return true;
}

void Inbox::wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(fd_, &one, sizeof one);
}

std::deque<std::function<void()>> Inbox::take() {
  std::uint64_t count = 0;
  [[maybe_unused]] auto n = ::read(fd_, &count, sizeof count);
  std::lock_guard lock(mutex_);
  return std::exchange(jobs_, {});
}

std::deque<std::function<void()>> Inbox::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  return std::exchange(jobs_, {});
}

// ----- HopSession -----

HopSession::~HopSession() {
  if (event != nullptr) {
    if (ssh != nullptr) ssh_event_remove_session(event, ssh);
    ssh_event_free(event);
  }
  if (ssh != nullptr) {
    // libssh closes the descriptor it was given when a send fails, also the
    // goodbye that ssh_disconnect sends on a dead transport, and leaves it
    // open otherwise. Only the socket behind the number tells which: poll_fd
    // keeps that socket alive, so a number that another thread has opened
    // meanwhile names another file and is left alone.
    ssh_disconnect(ssh);
    ssh_free(ssh);
    if (lib_fd >= 0 && same_open_file(lib_fd, poll_fd)) ::close(lib_fd);
  } else if (lib_fd >= 0) {
    ::close(lib_fd);
  }
  if (poll_fd >= 0) ::close(poll_fd);
  if (pump_fd >= 0) ::close(pump_fd);
  // The handler goes last: its release publishes "the server closed it."
  // when nothing else was published.
  handler.reset();
}

Status HopSession::drive(const std::function<bool()>& step) {
  switch (worker_.run(step, limit, cancel)) {
    case RunEnd::Done: return {};
    case RunEnd::Expired:
      return errors::Timeout{label, static_cast<std::uint64_t>(
                                        (limit->period + std::chrono::milliseconds(999)) /
                                        std::chrono::seconds(1))};
    case RunEnd::Cancelled:
    case RunEnd::Stopped: break;
  }
  return errors::Cancelled{};
}

void HopSession::wait_once() {
  bool waited = false;
  const RunEnd end = worker_.run(
      [&] {
        if (waited) return true;
        waited = true;
        return false;
      },
      nullptr, cancel);
  if ((end == RunEnd::Cancelled || end == RunEnd::Stopped) && poll_fd >= 0) {
    ::shutdown(poll_fd, SHUT_RDWR);
  }
}

Result<bool> HopSession::ask_host_key(HostKeyQuestion question, const CancelToken& cancel) {
  auto prompter_ref = prompter;
  return worker_.wait_for_reply<bool>(
      [&](std::function<void(Result<bool>)> reply) {
        return prompter_ref->ask_host_key(std::move(question), std::move(reply));
      },
      cancel, limit);
}

Result<std::optional<SecretAnswer>> HopSession::ask_secrets(SecretsRequest request,
                                                            const CancelToken& cancel) {
  auto prompter_ref = prompter;
  return worker_.wait_for_reply<std::optional<SecretAnswer>>(
      [&](std::function<void(Result<std::optional<SecretAnswer>>)> reply) {
        return prompter_ref->ask_secrets(std::move(request), std::move(reply));
      },
      cancel, nullptr);
}

// ----- Worker -----

Worker::Worker() : inbox_(std::make_shared<Inbox>()) {}

Worker::~Worker() {
  if (thread_.joinable()) thread_.detach();
}

std::shared_ptr<Worker> Worker::start(std::function<void(Worker&)> body) {
  std::shared_ptr<Worker> worker(new Worker());
  std::lock_guard lock(worker->join_mutex_);
  // The thread keeps its worker alive until it has torn everything down.
  worker->thread_ = std::thread([self = worker, body = std::move(body)]() mutable {
    { std::lock_guard started(self->join_mutex_); }  // thread_id_ is set
    body(*self);
    self->teardown();
  });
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

bool Worker::target_ended() const {
  return closing_ || hops_.empty() || hops_.back()->ended;
}

std::string Worker::target_end_reason() const {
  if (!hops_.empty() && hops_.back()->ended) return hops_.back()->end_text;
  return closing_ ? std::string(kClosedReason) : std::string();
}

void Worker::add_task(std::function<bool()> task) { tasks_.push_back(std::move(task)); }

void Worker::run_jobs() {
  for (auto& job : inbox_->take()) job();
}

RunEnd Worker::run(const std::function<bool()>& step, StepLimit* limit, const CancelToken* cancel,
                   int extra_fd, short extra_events) {
  for (;;) {
    run_jobs();
    if (stop_requested()) return RunEnd::Stopped;
    if (cancel != nullptr && cancel->cancelled()) return RunEnd::Cancelled;
    service();
    if (step()) return RunEnd::Done;
    const auto now = Clock::now();
    if (limit != nullptr && now >= limit->deadline) {
      if (limit->questions_open && limit->questions_open->load() > 0) {
        limit->deadline = now + limit->period;
      } else {
        return RunEnd::Expired;
      }
    }
    wait_io(limit ? std::optional(limit->deadline) : std::nullopt, extra_fd, extra_events);
  }
}

template <class T>
Result<T> Worker::wait_for_reply(
    const std::function<std::unique_ptr<PromptTicket>(std::function<void(Result<T>)>)>& ask,
    const CancelToken& cancel, StepLimit* limit) {
  auto slot = std::make_shared<ReplySlot<T>>();
  slot->inbox = inbox_;
  CancelRegistration wake_on_cancel = cancel.on_cancel([weak = std::weak_ptr<Inbox>(inbox_)] {
    if (auto box = weak.lock()) box->wake();
  });
  std::unique_ptr<PromptTicket> ticket = ask([slot](Result<T> answer) { slot->set(std::move(answer)); });
  const RunEnd end = run([&] { return slot->ready(); }, limit, &cancel);
  bool answered = end == RunEnd::Done;
  if (end == RunEnd::Cancelled && slot->ready()) answered = coin_flip();
  if (answered) {
    Result<T> answer = slot->take();
    ticket.reset();
    return answer;
  }
  // Releasing the ticket unanswered withdraws the question.
  ticket.reset();
  if (end == RunEnd::Expired) {
    return CoreError(errors::Timeout{
        std::string(), static_cast<std::uint64_t>(limit->period / std::chrono::seconds(1))});
  }
  return CoreError(errors::Cancelled{});
}

template Result<bool> Worker::wait_for_reply<bool>(
    const std::function<std::unique_ptr<PromptTicket>(std::function<void(Result<bool>)>)>&,
    const CancelToken&, StepLimit*);
template Result<std::optional<SecretAnswer>> Worker::wait_for_reply<std::optional<SecretAnswer>>(
    const std::function<std::unique_ptr<PromptTicket>(
        std::function<void(Result<std::optional<SecretAnswer>>)>)>&,
    const CancelToken&, StepLimit*);

void Worker::service() {
  const auto now = Clock::now();
  for (std::size_t i = 0; i < hops_.size(); ++i) service_hop(i, now);
  if (!tasks_.empty()) {
    // A task may add tasks; those run from the next pass on.
    auto running = std::move(tasks_);
    tasks_.clear();
    for (auto& task : running) {
      if (!task()) tasks_.push_back(std::move(task));
    }
  }
}

void Worker::service_hop(std::size_t index, Clock::time_point now) {
  HopSession& hop = *hops_[index];
  if (hop.signed_in && !hop.ended) {
    ssh_event_dopoll(hop.event, 0);
    check_end(hop);
    if (!hop.ended && hop.keepalive && now >= hop.next_keepalive) {
      hop.next_keepalive = now + *hop.keepalive;
      if (hop.keepalive_sent) {
        if (hop.in_counter.in_packets > hop.keepalive_mark) {
          hop.keepalive_unanswered = 0;
        } else {
          ++hop.keepalive_unanswered;
        }
      }
      if (hop.keepalive_unanswered >= 3) {
        end_hop(hop, HandlerError(ssh_failure(SshFailure::KeepaliveTimeout)));
      } else {
        // The first call after a reply only collects it: send again when
        // nothing went out.
        const auto before = hop.out_counter.out_packets;
        ssh_send_keepalive(hop.ssh);
        if (hop.out_counter.out_packets == before) ssh_send_keepalive(hop.ssh);
        hop.keepalive_sent = true;
        hop.keepalive_mark = hop.in_counter.in_packets;
      }
    }
  }
  if (index > 0) pump(index);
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
  spdlog::info("SSH session to {} ended: {}", hop.label, hop.end_text);
  if (hop.handler) hop.handler->disconnected(std::move(cause));
  // Whatever rides on this hop loses its transport.
  if (hop.poll_fd >= 0) ::shutdown(hop.poll_fd, SHUT_RDWR);
  auto it = std::find_if(hops_.begin(), hops_.end(), [&](const auto& h) { return h.get() == &hop; });
  if (it != hops_.end() && it + 1 != hops_.end()) {
    HopSession& next = **(it + 1);
    if (next.pump_fd >= 0 && !next.pump_closed) {
      ::shutdown(next.pump_fd, SHUT_RDWR);
      next.pump_closed = true;
    }
  }
  if (&hop == hops_.back().get()) closed_.store(true);
}

void Worker::pump(std::size_t index) {
  HopSession& hop = *hops_[index];
  if (hop.forward == nullptr || hop.pump_closed) return;
  HopSession& carrier = *hops_[index - 1];
  char buffer[16384];
  bool broken = carrier.ended;

  // Socketpair to channel.
  while (!broken && !hop.up_eof && hop.up.size() < kPumpBuffer) {
    const ssize_t n = ::recv(hop.pump_fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      hop.up.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      hop.up_eof = true;
    } else {
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) hop.up_eof = true;
      break;
    }
  }
  while (!broken && !hop.up.empty()) {
    const int n = ssh_channel_write(hop.forward, hop.up.data(),
                                    static_cast<std::uint32_t>(std::min<std::size_t>(hop.up.size(), 32768)));
    if (n == SSH_ERROR) {
      broken = true;
      break;
    }
    if (n == 0) break;
    hop.up.erase(0, static_cast<std::size_t>(n));
  }
  if (!broken && hop.up_eof && hop.up.empty() && !hop.up_eof_sent) {
    ssh_channel_send_eof(hop.forward);
    hop.up_eof_sent = true;
  }

  // Channel to socketpair.
  while (!broken && !hop.down_eof && hop.down.size() < kPumpBuffer) {
    const int n = ssh_channel_read_nonblocking(hop.forward, buffer, sizeof buffer, 0);
    if (n > 0) {
      hop.down.append(buffer, static_cast<std::size_t>(n));
    } else if (n == SSH_ERROR) {
      broken = true;
    } else {
      if (ssh_channel_is_eof(hop.forward) || ssh_channel_is_closed(hop.forward)) hop.down_eof = true;
      break;
    }
  }
  while (!hop.down.empty()) {
    const ssize_t n = ::send(hop.pump_fd, hop.down.data(), hop.down.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      hop.down.erase(0, static_cast<std::size_t>(n));
    } else {
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) broken = true;
      break;
    }
  }
  if (broken || (hop.down_eof && hop.down.empty())) {
    ::shutdown(hop.pump_fd, broken ? SHUT_RDWR : SHUT_WR);
    if (broken) hop.pump_closed = true;
  }
}

void Worker::wait_io(std::optional<Clock::time_point> until, int extra_fd, short extra_events) {
  std::vector<pollfd> fds;
  fds.push_back({inbox_->fd(), POLLIN, 0});
  if (extra_fd >= 0) fds.push_back({extra_fd, extra_events, 0});
  auto now = Clock::now();
  Clock::time_point wake_at = now + kLongestSleep;
  if (until) wake_at = std::min(wake_at, *until);
  for (const auto& hop_ptr : hops_) {
    HopSession& hop = *hop_ptr;
    if (hop.ssh != nullptr && !hop.ended && hop.poll_fd >= 0) {
      short events = POLLIN;
      if (ssh_get_poll_flags(hop.ssh) & SSH_WRITE_PENDING) events |= POLLOUT;
      fds.push_back({hop.poll_fd, events, 0});
    }
    if (hop.pump_fd >= 0 && !hop.pump_closed) {
      short events = 0;
      if (!hop.up_eof && hop.up.size() < kPumpBuffer) events |= POLLIN;
      if (!hop.down.empty()) events |= POLLOUT;
      if (events != 0) fds.push_back({hop.pump_fd, events, 0});
    }
    if (hop.signed_in && !hop.ended && hop.keepalive) wake_at = std::min(wake_at, hop.next_keepalive);
  }
  const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(wake_at - now).count();
  const int timeout = static_cast<int>(std::clamp<long long>(wait, 0, kLongestSleep.count()));
  ::poll(fds.data(), fds.size(), timeout);
}

void Worker::serve() {
  while (!stop_requested()) {
    run_jobs();
    if (stop_requested()) break;
    service();
    wait_io(std::nullopt, -1, 0);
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
