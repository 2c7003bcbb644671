#pragma once
// The core's answers inside a benchmark section: a failure becomes an
// exception that ends the section (Report::section reports it), and an answer
// handed over from a connection's thread is waited for within a limit.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "error/core_error.hpp"
#include "error/result.hpp"

namespace zevrol::bench {

[[noreturn]] inline void fail(const CoreError& error) { throw std::runtime_error(error_message(error)); }

template <class T>
T must(Result<T> result) {
  if (!result.ok()) fail(result.error());
  return std::move(result).value();
}

inline void must(const Status& status) {
  if (!status.ok()) fail(status.error());
}

// Waits, bounded, for a value handed over from the connection's thread.
template <class T>
class Handover {
 public:
  void put(T value) {
    std::lock_guard lock(mutex_);
    value_.emplace(std::move(value));
    ready_.notify_all();
  }
  T take(std::chrono::milliseconds limit, const char* what) {
    std::unique_lock lock(mutex_);
    if (!ready_.wait_for(lock, limit, [&] { return value_.has_value(); })) {
      throw std::runtime_error(std::string("no answer in time: ") + what);
    }
    return std::move(*value_);
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::optional<T> value_;
};

}  // namespace zevrol::bench
