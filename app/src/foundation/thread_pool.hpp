#pragma once
// A fixed set of threads taking jobs from one queue: the command pool (every
// command task runs there, never on the run time's threads, since a command
// may block on the store, a key derivation or the keychain) and the pool that
// makes key pairs.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zevrol::app {

class ThreadPool {
 public:
  ThreadPool(std::size_t threads, std::string name);
  // Runs the jobs already queued, then joins.
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void post(std::function<void()> job);

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;  // under mutex_
  bool stopping_ = false;                   // under mutex_
  std::vector<std::thread> threads_;
};

}  // namespace zevrol::app
