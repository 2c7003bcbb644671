#pragma once
// Internal to the connection code: the connection thread and its loop. One
// thread owns every session of a route; each pass serves what the last poll
// found ready, and the poll sleeps until a descriptor is ready or the next
// real deadline (a keep-alive, a step's limit) has come.

#include <poll.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/cancel_token.hpp"
#include "error/result.hpp"
#include "ssh/connection/client_handler.hpp"
#include "ssh/connection/connection_thread.hpp"
#include "ssh/connection/hop_session.hpp"
#include "ssh/connection/inbox.hpp"
#include "ssh/connection/step_limit.hpp"

namespace zevrol::detail {

class Worker final : public ConnectionThread, public std::enable_shared_from_this<Worker> {
 public:
  // Starts the thread; `body` runs on it and then the thread tears everything
  // down. Fails when the system can't start another thread.
  static Result<std::shared_ptr<Worker>> start(std::function<void(Worker&)> body);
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
  void check_target() override;
  void add_task(std::function<bool()> task) override;
  void wake() override { inbox_->wake(); }

  // On the thread.
  HopSession& add_hop(std::string label);
  std::vector<std::unique_ptr<HopSession>>& hops() { return hops_; }
  // Calls `step` until it gives true, serving every hop meanwhile. `extra` is
  // a descriptor the step waits on, if any.
  RunEnd run(const std::function<bool()>& step, StepLimit* limit, const CancelToken* cancel, int extra_fd = -1,
             short extra_events = 0);
  // After a successful attempt: jobs and tasks until the connection is released.
  void serve();
  // Ends the hop's session with `error` (keep-alive, lost transport).
  void end_hop(HopSession& hop, EndCause cause);
  // The question machinery shared by both kinds of question.
  template <class T>
  Result<T> wait_for_reply(const std::function<std::unique_ptr<PromptTicket>(std::function<void(Result<T>)>)>& ask,
                           const CancelToken& cancel, StepLimit* limit);

 private:
  Worker();
  void service();
  void read_hop(std::size_t index);
  void keep_alive(HopSession& hop, LoopClock::time_point now);
  void run_tasks();
  void check_end(HopSession& hop);
  void wait_io(std::optional<LoopClock::time_point> until, int extra_fd, short extra_events);
  void rearm_quickack(HopSession& hop);
  void answer_small_read(HopSession& hop);
  // What a hop's transport waits for: input, and room while libssh holds
  // bytes to send.
  static short transport_events(const HopSession& hop);
  // The poll timeout up to `until`, rounded up; -1 (no limit) without one.
  static int poll_timeout(std::optional<LoopClock::time_point> until);
  // Whether this thread runs the pump of hop `index`; while the hop threads
  // serve, the thread of the hop it rides does.
  bool runs_pump(std::size_t index) const { return first_served_ == 0 || index > first_served_; }
  void teardown();
  // While serving, each hop before the target runs on a thread of its own
  // with the pump of the hop that rides on it (hop_threads.cpp): the route's
  // layers of decryption then run side by side. Each session still has one
  // owner at a time: the threads start once every hop is signed in and are
  // joined before this thread takes the hops back.
  void start_hop_threads();
  void stop_hop_threads();
  void serve_hop_alone(std::size_t index, int stop_fd);

  std::shared_ptr<Inbox> inbox_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> closed_{false};
  std::thread thread_;
  std::thread::id thread_id_;
  std::mutex join_mutex_;
  std::vector<std::unique_ptr<HopSession>> hops_;
  std::vector<std::function<bool()>> tasks_;
  // What the poll watches, and which hop and side each entry stands for.
  struct Watched {
    std::size_t hop;
    bool pump;
  };
  std::vector<pollfd> poll_fds_;
  std::vector<Watched> watched_;
  bool closing_ = false;
  std::size_t first_served_ = 0;  // hops before it run on threads of their own
  std::vector<std::thread> hop_threads_;
  int hop_threads_stop_ = -1;  // an eventfd, readable once they are to stop
};

}  // namespace zevrol::detail
