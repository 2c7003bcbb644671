#include "foundation/thread_pool.hpp"

#include <pthread.h>

#include <system_error>

#include <spdlog/spdlog.h>

namespace zevrol::app {

ThreadPool::ThreadPool(std::size_t threads, std::string name)
    : ThreadPool(PoolSize{.kept = threads, .most = threads}, std::move(name)) {}

ThreadPool::ThreadPool(PoolSize size, std::string name) : size_(size), name_(std::move(name)) {
  const std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < size_.kept; ++i) start_thread();
}

ThreadPool::~ThreadPool() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // A thread may still end on its own while others are joined: take them
  // out a few at a time until none is left.
  for (;;) {
    std::vector<std::thread> joining;
    {
      const std::lock_guard lock(mutex_);
      joining = std::move(ended_);
      ended_.clear();
      if (joining.empty() && threads_.empty()) return;
      for (auto& [id, thread] : threads_) joining.push_back(std::move(thread));
      threads_.clear();
    }
    for (auto& thread : joining) thread.join();
  }
}

void ThreadPool::post(std::function<void()> job) {
  {
    const std::lock_guard lock(mutex_);
    join_ended();
    jobs_.push_back(std::move(job));
    // Every queued job needs a thread that is not running one.
    if (jobs_.size() + busy_ > threads_.size() && threads_.size() < size_.most) {
      try {
        start_thread();
      } catch (const std::system_error& e) {
        // The threads there take the job in turn.
        spdlog::warn("the {} pool could not grow: {}", name_, e.what());
      }
    }
  }
  wake_.notify_one();
}

std::size_t ThreadPool::thread_count() const {
  const std::lock_guard lock(mutex_);
  return threads_.size();
}

void ThreadPool::start_thread() {
  std::thread thread([this] {
    pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
    run();
  });
  const std::thread::id id = thread.get_id();
  threads_.emplace(id, std::move(thread));
}

// The ended threads have returned from run() or are about to: joining them
// waits for no job.
void ThreadPool::join_ended() {
  for (auto& thread : ended_) thread.join();
  ended_.clear();
}

bool ThreadPool::next_job(std::function<void()>& job) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!jobs_.empty()) {
      job = std::move(jobs_.front());
      jobs_.pop_front();
      ++busy_;
      return true;
    }
    if (stopping_) return false;
    const bool woken = wake_.wait_for(lock, size_.idle, [this] { return stopping_ || !jobs_.empty(); });
    if (!woken && threads_.size() > size_.kept) {
      // Idle above the kept number: hand this thread to the next post to join.
      auto it = threads_.find(std::this_thread::get_id());
      if (it != threads_.end()) {
        ended_.push_back(std::move(it->second));
        threads_.erase(it);
      }
      return false;
    }
  }
}

void ThreadPool::run() {
  std::function<void()> job;
  while (next_job(job)) {
    try {
      job();
    } catch (const std::exception& e) {
      spdlog::error("a pooled job ended with an exception: {}", e.what());
    } catch (...) {
      spdlog::error("a pooled job ended with an exception");
    }
    job = nullptr;  // released before the next wait, as the job's captures expect
    const std::lock_guard lock(mutex_);
    --busy_;
  }
}

}  // namespace zevrol::app
