/*
 * Lets coroutines sleep until a deadline, either on an Asio timer or on a time that moves only by
 * advance(). In the manual case each sleeper is listed under mutex_, and advance() unlists the due
 * ones and raises their permits. Changes to the list are announced through changed_, on which
 * wait_for_sleepers() blocks.
 */
#include "runtime/clock.hpp"

#include <algorithm>

#include "runtime/notify.hpp"

namespace zevrol {

// The deadline is taken when the coroutine first runs, not when it is called.
Task<void> Clock::sleep_for(Duration delay) {
  const auto deadline = now() + delay;
  co_await sleep_until(deadline);
}

Task<void> SteadyClock::sleep_until(TimePoint deadline) {
  auto executor = co_await asio::this_coro::executor;
  asio::steady_timer timer(executor, deadline);
  co_await timer.async_wait(asio::use_awaitable);
}

struct ManualClock::Sleeper {
  explicit Sleeper(TimePoint d) : deadline(d) {}
  TimePoint deadline;
  Permit due;
};

ManualClock::TimePoint ManualClock::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

Task<void> ManualClock::sleep_until(TimePoint deadline) {
  auto sleeper = std::make_shared<Sleeper>(deadline);
  {
    std::lock_guard lock(mutex_);
    // Checked and listed under one lock, so an advance() cannot slip in between and miss this
    // sleeper.
    if (now_ >= deadline) co_return;
    sleepers_.push_back(sleeper);
  }
  changed_.notify_all();
  // Leaves the list however the sleep ends, cancelled included.
  struct Leave {
    ManualClock* clock;
    std::shared_ptr<Sleeper> sleeper;
    ~Leave() {
      {
        std::lock_guard lock(clock->mutex_);
        // Finds nothing when advance() has already unlisted it.
        std::erase(clock->sleepers_, sleeper);
      }
      clock->changed_.notify_all();
    }
  } leave{this, sleeper};
  co_await sleeper->due.wait();
}

void ManualClock::advance(Duration by) {
  std::vector<std::shared_ptr<Sleeper>> due;
  {
    std::lock_guard lock(mutex_);
    now_ += by;
    for (auto it = sleepers_.begin(); it != sleepers_.end();) {
      if ((*it)->deadline <= now_) {
        due.push_back(*it);
        it = sleepers_.erase(it);
      } else {
        ++it;
      }
    }
  }
  changed_.notify_all();
  // Raised after the lock is released; the shared pointers in due keep the unlisted sleepers alive
  // until then.
  for (auto& sleeper : due) sleeper->due.raise();
}

std::vector<ManualClock::TimePoint> ManualClock::deadlines() const {
  std::vector<TimePoint> out;
  {
    std::lock_guard lock(mutex_);
    for (const auto& sleeper : sleepers_) out.push_back(sleeper->deadline);
  }
  std::sort(out.begin(), out.end());
  return out;
}

bool ManualClock::wait_for_sleepers(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return sleepers_.size() >= count; });
}

}  // namespace zevrol
