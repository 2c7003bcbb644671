#include "bench_runtime.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "runtime/notify.hpp"
#include "runtime/queue.hpp"
#include "runtime/run_time.hpp"
#include "ssh/terminal/terminal_handle.hpp"

namespace zevrol::bench {
namespace {

using namespace std::chrono_literals;

// Counts the coroutine's answers so the pinging thread can wait for each.
struct Answers {
  std::mutex mutex;
  std::condition_variable changed;
  std::uint64_t count = 0;
  bool wait_for(std::uint64_t n, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, limit, [&] { return count >= n; });
  }
};

// Shared with the coroutine, which may still be finishing when the bench returns.
struct Pings {
  Permit ping;
  Answers answers;
  std::atomic<bool> stop{false};
};

Task<void> answer_pings(std::shared_ptr<Pings> pings) {
  for (;;) {
    co_await pings->ping.wait();
    if (pings->stop.load()) co_return;
    {
      std::lock_guard lock(pings->answers.mutex);
      ++pings->answers.count;
    }
    pings->answers.changed.notify_one();
  }
}

Task<void> drain(QueueReceiver<InputBytes> receiver, std::uint64_t count, std::shared_ptr<std::promise<void>> done) {
  for (std::uint64_t i = 0; i < count; ++i) {
    auto item = co_await receiver.next();
    if (!item) break;
  }
  done->set_value();
}

// A command thread raises a permit; a coroutine on the run time wakes and
// answers through a condition variable: the round trip, median.
void bench_wake(Report& report, RunTime& run_time) {
  auto pings = std::make_shared<Pings>();
  auto& ping = pings->ping;
  auto& answers = pings->answers;
  run_time.spawn(answer_pings(pings));
  std::uint64_t expected = 0;
  const auto runs = sample(5000, 5s, [&] {
    const auto start = Clock::now();
    ping.raise();
    if (!answers.wait_for(++expected, 2s)) return -1.0;
    return elapsed_ms(start);
  });
  pings->stop = true;
  ping.raise();
  if (answers.count < expected) throw std::runtime_error("a ping was not answered");
  report.figure("runtime.wake_round_trip", median(runs) * 1000, "µs");
}

// terminal_write's path: one thread queues 16-byte buffers, the pump's
// coroutine takes them.
void bench_queue(Report& report, RunTime& run_time) {
  constexpr std::uint64_t kItems = 200'000;
  auto ends = make_queue<InputBytes>();
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  const std::uint8_t bytes[16] = {};
  const auto start = Clock::now();
  run_time.spawn(drain(std::move(ends.receiver), kItems, done));
  for (std::uint64_t i = 0; i < kItems; ++i) ends.sender.push(InputBytes(bytes, sizeof bytes));
  if (finished.wait_for(30s) != std::future_status::ready) throw std::runtime_error("the queue stalled");
  const double ms = elapsed_ms(start);
  report.figure("runtime.input_queue", kItems / ms * 1000 / 1e6, "M buffers/s");
}

}  // namespace

void bench_runtime(Report& report) {
  RunTime run_time(4, 1);
  bench_wake(report, run_time);
  bench_queue(report, run_time);
}

}  // namespace zevrol::bench
