#pragma once
// Internal to the connection code: the connection thread, its inbox, and the
// state of every hop's session, transport and keep-alive.

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <libssh/libssh.h>

#include "error/result.hpp"
#include "ssh/auth/sign_in_context.hpp"
#include "base/cancel_token.hpp"
#include "ssh/connection/client_handler.hpp"
#include "ssh/connection/connection_thread.hpp"

namespace zevrol::detail {

using Clock = std::chrono::steady_clock;

// Jobs for the connection thread, and its wake-up.
class Inbox {
 public:
  Inbox();
  ~Inbox();
  Inbox(const Inbox&) = delete;
  Inbox& operator=(const Inbox&) = delete;

  // false once the thread has closed the inbox (the job is not run).
  bool post(std::function<void()> job);
  void wake();
  int fd() const { return fd_; }
  std::deque<std::function<void()>> take();
  // Refuses every later job; gives back those still queued.
  std::deque<std::function<void()>> close();

 private:
  int fd_ = -1;
  std::mutex mutex_;
  bool closed_ = false;
  std::deque<std::function<void()>> jobs_;
};

// A step's time limit; while a question to the user is open on the hop, a
// passing deadline starts a new period instead of ending the step.
struct StepLimit {
  std::chrono::milliseconds period;
  Clock::time_point deadline;
  std::shared_ptr<std::atomic<unsigned>> questions_open;
};

enum class RunEnd { Done, Cancelled, Stopped, Expired };

class Worker;

// One hop: its session, its transport and its keep-alive.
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
  Result<std::optional<SecretAnswer>> ask_secrets(SecretsRequest request,
                                                  const CancelToken& cancel) override;

  Worker& worker_;
  std::string label;
  ssh_session ssh = nullptr;
  ssh_event event = nullptr;  // set once signed in: lets the loop process its packets
  int poll_fd = -1;           // our own handle on the transport
  int lib_fd = -1;            // the duplicate that libssh was given
  // A later hop rides a socketpair; its other end is pumped to and from a
  // direct-tcpip channel of the previous hop.
  ssh_channel forward = nullptr;
  int pump_fd = -1;
  std::string up;    // from the socketpair, for the channel
  std::string down;  // from the channel, for the socketpair
  bool up_eof = false;
  bool up_eof_sent = false;
  bool down_eof = false;
  bool pump_closed = false;

  ssh_counter_struct in_counter{};
  ssh_counter_struct out_counter{};
  std::unique_ptr<ClientHandler> handler;
  std::shared_ptr<Prompter> prompter;
  const CancelToken* cancel = nullptr;  // the attempt's, while it runs
  StepLimit* limit = nullptr;           // the running step's, while it runs

  std::optional<std::chrono::seconds> keepalive;
  Clock::time_point next_keepalive{};
  std::uint64_t keepalive_mark = 0;
  unsigned keepalive_unanswered = 0;
  bool keepalive_sent = false;

  bool signed_in = false;
  bool ended = false;
  std::string end_text;
};

class Worker final : public ConnectionThread, public std::enable_shared_from_this<Worker> {
 public:
  // Starts the thread; `body` runs on it and then the thread tears everything down.
  static std::shared_ptr<Worker> start(std::function<void(Worker&)> body);
  ~Worker() override;

  // Thread-safe.
  const std::shared_ptr<Inbox>& inbox() const { return inbox_; }
  void request_stop();
  bool stop_requested() const { return stop_.load(); }
  bool on_thread() const { return std::this_thread::get_id() == thread_id_; }
  // Waits for the thread to end; does nothing on the thread itself (it then
  // ends alone once it has torn everything down).
  void join();
  bool closed() const { return closed_.load(); }

  // ConnectionThread (on the thread).
  ssh_session target_session() override;
  bool target_ended() const override;
  std::string target_end_reason() const override;
  void add_task(std::function<bool()> task) override;
  void wake() override { inbox_->wake(); }

  // On the thread.
  HopSession& add_hop(std::string label);
  std::vector<std::unique_ptr<HopSession>>& hops() { return hops_; }
  // Calls `step` until it gives true, serving every hop meanwhile. `extra` is
  // a descriptor the step waits on, if any.
  RunEnd run(const std::function<bool()>& step, StepLimit* limit, const CancelToken* cancel,
             int extra_fd = -1, short extra_events = 0);
  // After a successful attempt: jobs and tasks until the connection is released.
  void serve();
  // Ends the hop's session with `error` (keep-alive, lost transport).
  void end_hop(HopSession& hop, EndCause cause);
  // The question machinery shared by both kinds of question.
  template <class T>
  Result<T> wait_for_reply(const std::function<std::unique_ptr<PromptTicket>(
                               std::function<void(Result<T>)>)>& ask,
                           const CancelToken& cancel, StepLimit* limit);

 private:
  Worker();
  void run_jobs();
  void service();
  void service_hop(std::size_t index, Clock::time_point now);
  void pump(std::size_t index);
  void check_end(HopSession& hop);
  void wait_io(std::optional<Clock::time_point> until, int extra_fd, short extra_events);
  void teardown();

  std::shared_ptr<Inbox> inbox_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> closed_{false};
  std::thread thread_;
  std::thread::id thread_id_;
  std::mutex join_mutex_;
  std::vector<std::unique_ptr<HopSession>> hops_;
  std::vector<std::function<bool()>> tasks_;
  bool closing_ = false;
};

}  // namespace zevrol::detail
