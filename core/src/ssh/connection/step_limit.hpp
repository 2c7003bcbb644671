#pragma once
// Internal to the connection code: the time limit of one step of an attempt,
// and how a run of the connection thread's loop ended.

#include <atomic>
#include <chrono>
#include <memory>

namespace zevrol::detail {

// The clock of the connection thread's loop: step limits, keep-alives and
// its wake-ups (the run time's coroutines use the `Clock` of runtime/clock.hpp).
using LoopClock = std::chrono::steady_clock;

// A step's time limit; while a question to the user is open on the hop, a
// passing deadline starts a new period instead of ending the step.
struct StepLimit {
  std::chrono::milliseconds period;
  LoopClock::time_point deadline;
  std::shared_ptr<std::atomic<unsigned>> questions_open;
};

enum class RunEnd { Done, Cancelled, Stopped, Expired };

}  // namespace zevrol::detail
