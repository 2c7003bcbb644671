#pragma once
// The monotonic time of the run time's waits, as a parameter: the real clock
// in the program, a manual one in tests, which move it by hand and see who
// sleeps until when.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "runtime/asio.hpp"

namespace zevrol {

class Clock {
 public:
  using Duration = std::chrono::steady_clock::duration;
  using TimePoint = std::chrono::steady_clock::time_point;

  virtual ~Clock() = default;
  virtual TimePoint now() const = 0;
  // Ends at `deadline` (at once when it has passed); cancellable.
  virtual Task<void> sleep_until(TimePoint deadline) = 0;
  Task<void> sleep_for(Duration delay);
};

class SteadyClock final : public Clock {
 public:
  TimePoint now() const override { return std::chrono::steady_clock::now(); }
  Task<void> sleep_until(TimePoint deadline) override;
};

// Time moves only by advance(). Sleepers wake on the run time's threads.
class ManualClock final : public Clock {
 public:
  TimePoint now() const override;
  Task<void> sleep_until(TimePoint deadline) override;

  // Moves time on and wakes every sleeper whose deadline is reached.
  void advance(Duration by);
  // The deadlines slept on now, earliest first.
  std::vector<TimePoint> deadlines() const;
  // Blocks the calling (test) thread until at least `count` coroutines sleep,
  // at most `limit` of real time; false when they did not.
  bool wait_for_sleepers(std::size_t count, std::chrono::milliseconds limit) const;

 private:
  struct Sleeper;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  TimePoint now_{std::chrono::hours(1)};
  std::vector<std::shared_ptr<Sleeper>> sleepers_;
};

}  // namespace zevrol
