#pragma once
// A watched value: one current value and a version that moves only when the
// value changes. Receivers remember the version they saw, can ask whether it
// moved and can wait for the next move; several changes between two looks
// are seen as one (the newest value). The watch closes when its sender goes.

#include <cstdint>
#include <memory>
#include <utility>

#include "runtime/wait_gate.hpp"

namespace zevrol {

template <class T>
class WatchReceiver;

namespace runtime_detail {
template <class T>
struct WatchState {
  explicit WatchState(T initial) : value(std::move(initial)) {}
  WaitGate gate;
  T value;                    // under the gate's lock
  std::uint64_t version = 0;  // under the gate's lock
  bool closed = false;        // under the gate's lock

  void close() {
    Woken woken;
    auto lock = gate.lock();
    closed = true;
    gate.take_all(woken);
  }
};
}  // namespace runtime_detail

template <class T>
class WatchSender {
 public:
  explicit WatchSender(T initial)
      : state_(std::make_shared<runtime_detail::WatchState<T>>(std::move(initial))) {}
  WatchSender(WatchSender&&) noexcept = default;
  WatchSender& operator=(WatchSender&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  WatchSender(const WatchSender&) = delete;
  WatchSender& operator=(const WatchSender&) = delete;
  ~WatchSender() { close(); }

  // Stores `value` when it differs from the current one and wakes the
  // receivers; true when it did.
  bool send_if_changed(T value) const {
    runtime_detail::Woken woken;
    auto lock = state_->gate.lock();
    if (state_->value == value) return false;
    state_->value = std::move(value);
    ++state_->version;
    state_->gate.take_all(woken);
    return true;
  }

  T current() const {
    auto lock = state_->gate.lock();
    return state_->value;
  }

  // A receiver that has seen the current value.
  WatchReceiver<T> subscribe() const { return WatchReceiver<T>(state_); }

 private:
  void close() {
    if (state_) state_->close();
  }
  std::shared_ptr<runtime_detail::WatchState<T>> state_;
};

template <class T>
class WatchReceiver {
 public:
  // A copy of the current value; marks it seen.
  T borrow_and_mark() {
    auto lock = state_->gate.lock();
    seen_ = state_->version;
    return state_->value;
  }
  bool has_changed() const {
    auto lock = state_->gate.lock();
    return state_->version != seen_;
  }
  // Waits until the value moved past the one last seen: true; false once the
  // sender is gone and nothing new is left to see.
  Task<bool> changed() {
    auto state = state_;
    const auto seen = seen_;
    co_await state->gate.wait([&] { return state->version != seen || state->closed; });
    auto lock = state->gate.lock();
    co_return state->version != seen;
  }
  WatchReceiver clone() const { return *this; }

 private:
  friend class WatchSender<T>;
  explicit WatchReceiver(std::shared_ptr<runtime_detail::WatchState<T>> state)
      : state_(std::move(state)) {
    auto lock = state_->gate.lock();
    seen_ = state_->version;
  }
  std::shared_ptr<runtime_detail::WatchState<T>> state_;
  std::uint64_t seen_ = 0;
};

}  // namespace zevrol
