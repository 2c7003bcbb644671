#include "state/auto_lock_ticker.hpp"

#include "runtime/waits.hpp"

namespace zevrol::app {

Task<void> auto_lock_ticker(std::shared_ptr<AppState> state, RunTime& run_time, std::shared_ptr<Clock> clock,
                            CancelToken stop) {
  using namespace asio::experimental::awaitable_operators;
  while (!stop.cancelled()) {
    const Clock::TimePoint deadline = clock->now() + kAutoLockPeriod;
    co_await (clock->sleep_until(deadline) || wait_cancelled(stop));
    if (stop.cancelled()) co_return;
    // A named work object: g++ 12 mishandles a capturing lambda made inside
    // the co_await expression (its captures are released twice).
    auto check = [state] { auto_lock_check(*state); };
    co_await run_time.blocking(std::move(check));
  }
}

}  // namespace zevrol::app
