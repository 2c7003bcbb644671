#pragma once
// Internal to the connection code: the jobs other threads hand the
// connection thread, and the eventfd that wakes its poll for them.

#include <deque>
#include <functional>
#include <mutex>

namespace zevrol::detail {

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
  // Once the descriptor polled readable: clears the wake-up first, so that a
  // job posted meanwhile wakes the next poll, then gives the queued jobs.
  std::deque<std::function<void()>> take();
  // Refuses every later job; gives back those still queued.
  std::deque<std::function<void()>> close();

 private:
  int fd_ = -1;
  std::mutex mutex_;
  bool closed_ = false;
  std::deque<std::function<void()>> jobs_;
};

}  // namespace zevrol::detail
