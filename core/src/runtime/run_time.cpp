/*
 * Serves one io_context from a fixed set of threads and starts coroutines on it, each on a strand.
 * A work guard keeps the threads inside run() while nothing is queued; the destructor drops it,
 * waits for running_ to reach zero and then stops whatever is left. Errors that escape a task are
 * logged, except cancellation.
 */
#include "runtime/run_time.hpp"
#include "base/log_target.hpp"

#include <chrono>
#include <system_error>

#include <spdlog/spdlog.h>

namespace zevrol {

bool is_cancellation(const std::exception_ptr& error) {
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const std::system_error& e) {
    return e.code() == asio::error::operation_aborted;
  } catch (...) {
    return false;
  }
}

RunTime::RunTime(std::size_t threads, std::size_t blocking_threads)
    : work_(asio::make_work_guard(io_)), pool_(blocking_threads) {
  if (threads == 0) threads = 1;
  // Counted before the first thread starts, because each thread takes itself off on leaving.
  running_ = threads;
  threads_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { run_thread(); });
}

void RunTime::run_thread() {
  for (;;) {
    // After an exception run() may be called again without a restart, so the loop goes straight
    // back to serving.
    try {
      io_.run();
      break;
    } catch (const std::exception& e) {
      // A handler that throws must not take the thread (and every terminal) down.
      core_log(CoreLog::RunTime)->error("run time: {}", e.what());
    }
  }
  {
    std::lock_guard lock(mutex_);
    --running_;
  }
  idle_.notify_all();
}

RunTime::~RunTime() {
  // Must come before the wait: while the guard is held run() does not return, and the wait would
  // last its full five seconds.
  work_.reset();
  {
    std::unique_lock lock(mutex_);
    if (!idle_.wait_for(lock, std::chrono::seconds(5), [this] { return running_ == 0; })) {
      core_log(CoreLog::RunTime)->warn("run time: tasks still running at shutdown; stopping them");
    }
  }
  io_.stop();
  for (auto& thread : threads_) thread.join();
  pool_.join();
}

void RunTime::spawn(Task<void> task) { spawn(make_strand(), std::move(task)); }

void RunTime::spawn(Strand strand, Task<void> task) {
  asio::co_spawn(std::move(strand), std::move(task), [](const std::exception_ptr& error) {
    if (!error || is_cancellation(error)) return;
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      core_log(CoreLog::RunTime)->error("run time: a task ended with: {}", e.what());
    } catch (...) {
      core_log(CoreLog::RunTime)->error("run time: a task ended with an unknown exception");
    }
  });
}

}  // namespace zevrol
