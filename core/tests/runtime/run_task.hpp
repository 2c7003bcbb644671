#pragma once
// Test helpers for coroutines: run one on the run time and wait for it from
// the test thread (with a real-time limit, so a fault fails instead of
// hanging), and tell whether a wait can finish without anything else
// happening first.

#include <chrono>
#include <future>
#include <optional>
#include <stdexcept>

#include "runtime/asio.hpp"
#include "runtime/run_time.hpp"

namespace zevrol::test {

inline constexpr std::chrono::seconds kTestLimit{20};

// Gives the task's value, or throws when it failed or did not end in time.
template <class T>
T run_task(RunTime& run_time, Task<T> task, std::chrono::milliseconds limit = kTestLimit) {
  std::promise<T> done;
  auto future = done.get_future();
  asio::co_spawn(run_time.make_strand(), std::move(task), [&done](std::exception_ptr error, T value) {
    if (error) {
      done.set_exception(error);
    } else {
      done.set_value(std::move(value));
    }
  });
  if (future.wait_for(limit) != std::future_status::ready) {
    throw std::runtime_error("the task did not end in time");
  }
  return future.get();
}

inline void run_task(RunTime& run_time, Task<void> task, std::chrono::milliseconds limit = kTestLimit) {
  std::promise<void> done;
  auto future = done.get_future();
  asio::co_spawn(run_time.make_strand(), std::move(task), [&done](std::exception_ptr error) {
    if (error) {
      done.set_exception(error);
    } else {
      done.set_value();
    }
  });
  if (future.wait_for(limit) != std::future_status::ready) {
    throw std::runtime_error("the task did not end in time");
  }
  future.get();
}

// Lets every handler already queued on this strand run first.
inline Task<void> yield(int rounds = 8) {
  auto executor = co_await asio::this_coro::executor;
  for (int i = 0; i < rounds; ++i) co_await asio::post(executor, asio::use_awaitable);
}

// true when `wait` finishes before a few rounds of the strand's queue have
// passed, that is without anything outside it happening; it is cancelled
// otherwise.
inline Task<bool> finishes_at_once(Task<void> wait) {
  using namespace asio::experimental::awaitable_operators;
  auto which = co_await (std::move(wait) || yield());
  co_return which.index() == 0;
}

}  // namespace zevrol::test
