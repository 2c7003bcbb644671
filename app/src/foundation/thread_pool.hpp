#pragma once
// Threads taking jobs from one queue: the command pool (every command task
// runs there, never on the run time's threads, since a command may block on
// the store, a key derivation, the keychain or a question to the person) and
// the pool that makes key pairs.
//
// A pool whose `most` is above `kept` grows: a job that finds no free thread
// starts one at once instead of waiting, and a thread above `kept` that has
// had nothing to do for `idle` ends. A job waits in the queue only when
// `most` threads are busy.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zevrol::app {

struct PoolSize {
  std::size_t kept = 1;  // started at once, never ended before the pool
  std::size_t most = 1;  // at most this many at a time
  std::chrono::milliseconds idle = std::chrono::seconds(30);
};

class ThreadPool {
 public:
  // A fixed pool of `threads`.
  ThreadPool(std::size_t threads, std::string name);
  ThreadPool(PoolSize size, std::string name);
  // Runs the jobs already queued, then joins.
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void post(std::function<void()> job);
  // The threads alive now (for tests and diagnostics).
  std::size_t thread_count() const;

 private:
  void start_thread();  // under mutex_
  void join_ended();    // under mutex_
  void run();
  // false when this thread should end.
  bool next_job(std::function<void()>& job);

  const PoolSize size_;
  const std::string name_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;          // under mutex_
  std::size_t busy_ = 0;                            // under mutex_: threads running a job
  bool stopping_ = false;                           // under mutex_
  std::map<std::thread::id, std::thread> threads_;  // under mutex_
  std::vector<std::thread> ended_;                  // under mutex_: returned, not joined yet
};

}  // namespace zevrol::app
