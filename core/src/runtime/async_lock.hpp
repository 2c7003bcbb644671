#pragma once
// A lock with one permit for coroutines: waiters queue without blocking their
// thread and are served first come, first served. The permit is handed
// straight to the oldest waiter on release, so nobody can overtake it.

#include <memory>
#include <utility>

#include "runtime/wait_gate.hpp"

namespace zevrol {

class AsyncLock {
  struct State {
    runtime_detail::WaitGate gate;
    bool held = false;  // under the gate's lock
  };

 public:
  class Guard {
   public:
    Guard() = default;
    Guard(Guard&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}
    Guard& operator=(Guard&& other) noexcept {
      if (this != &other) {
        release();
        state_ = std::exchange(other.state_, nullptr);
      }
      return *this;
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() { release(); }

    bool held() const { return state_ != nullptr; }
    void release() {
      auto state = std::exchange(state_, nullptr);
      if (!state) return;
      runtime_detail::Woken woken;
      auto lock = state->gate.lock();
      if (state->gate.has_waiters()) {
        state->gate.take_one(woken);  // stays held: the waiter owns it now
      } else {
        state->held = false;
      }
    }

   private:
    friend class AsyncLock;
    explicit Guard(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
  };

  AsyncLock() : state_(std::make_shared<State>()) {}

  Task<Guard> lock() {
    auto state = state_;
    // A waiter that is cancelled after the permit was handed to it still
    // gets its guard, which releases the permit when it is dropped.
    co_await state->gate.wait([&] { return !std::exchange(state->held, true); });
    co_return Guard(state);
  }

  Guard try_lock() {
    auto lock = state_->gate.lock();
    if (state_->held) return {};
    state_->held = true;
    return Guard(state_);
  }

 private:
  std::shared_ptr<State> state_;
};

}  // namespace zevrol
