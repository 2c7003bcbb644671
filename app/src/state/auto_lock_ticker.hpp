#pragma once
// The auto-lock ticker: one task for the life of the program that runs the
// auto-lock check every 10 seconds (the first 10 seconds after start; each
// next deadline taken after the check is done). The check waits for the
// store's lock, so it runs on the blocking pool, never on the run time's
// own threads.

#include <chrono>
#include <memory>

#include "base/cancel_token.hpp"
#include "runtime/clock.hpp"
#include "runtime/run_time.hpp"
#include "state/app_state.hpp"

namespace zevrol::app {

inline constexpr std::chrono::seconds kAutoLockPeriod{10};

// Runs until `stop` is cancelled.
Task<void> auto_lock_ticker(std::shared_ptr<AppState> state, RunTime& run_time, std::shared_ptr<Clock> clock,
                            CancelToken stop);

}  // namespace zevrol::app
