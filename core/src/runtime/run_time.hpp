#pragma once
// The asynchronous run time: one io_context served by a few threads, where
// the terminals' supervisors, session attempts and pumps run as coroutines
// (each terminal on a strand of its own), and a small pool for blocking work.
// Nothing that blocks may run on the run time's threads: every terminal
// would stall. Command tasks run elsewhere.

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <type_traits>
#include <variant>
#include <vector>

#include <asio/executor_work_guard.hpp>

#include "runtime/asio.hpp"
#include "runtime/one_shot.hpp"

namespace zevrol {

class RunTime {
 public:
  using Strand = asio::strand<asio::io_context::executor_type>;

  explicit RunTime(std::size_t threads = 4, std::size_t blocking_threads = 2);
  // Waits for the spawned tasks to end (callers cancel them first), at most a
  // few seconds, then stops whatever is left.
  ~RunTime();
  RunTime(const RunTime&) = delete;
  RunTime& operator=(const RunTime&) = delete;

  asio::io_context& context() { return io_; }
  Strand make_strand() { return asio::make_strand(io_); }

  // Starts `task` detached on a new strand. An exception that ends it is logged.
  void spawn(Task<void> task);
  void spawn(Strand strand, Task<void> task);

  // Runs `work` on the blocking pool and gives its result back to the awaiting
  // coroutine. Abandoning the wait does not stop `work`; its result is dropped.
  template <class Work>
  Task<std::invoke_result_t<Work>> blocking(Work work) {
    using R = std::invoke_result_t<Work>;
    using Stored = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
    struct Outcome {
      std::optional<Stored> value;
      std::exception_ptr error;
    };
    auto ends = make_one_shot<Outcome>();
    asio::post(pool_, [work = std::move(work), sender = ends.sender]() mutable {
      Outcome outcome;
      try {
        if constexpr (std::is_void_v<R>) {
          work();
          outcome.value.emplace();
        } else {
          outcome.value.emplace(work());
        }
      } catch (...) {
        outcome.error = std::current_exception();
      }
      sender.send(std::move(outcome));
    });
    auto outcome = co_await ends.receiver.receive();
    if (!outcome) throw std::system_error(asio::error::operation_aborted);  // the pool stopped
    if (outcome->error) std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<R>) co_return std::move(*outcome->value);
  }

 private:
  void run_thread();

  asio::io_context io_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  asio::thread_pool pool_;
  std::mutex mutex_;
  std::condition_variable idle_;
  std::size_t running_ = 0;  // threads still inside run(), under mutex_
  std::vector<std::thread> threads_;
};

}  // namespace zevrol
