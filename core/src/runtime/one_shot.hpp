#pragma once
// A one-shot reply: one value sent once, from any thread (typically a
// callback of the connection's thread), to one waiting coroutine. Copies of
// the sender share it: the first send wins. The receiver learns "none" when
// every sender went without sending.

#include <memory>
#include <optional>
#include <utility>

#include "runtime/wait_gate.hpp"

namespace zevrol {

template <class T>
struct OneShotEnds;
template <class T>
OneShotEnds<T> make_one_shot();

namespace runtime_detail {
template <class T>
struct OneShotState {
  WaitGate gate;
  std::optional<T> value;      // under the gate's lock
  bool sent = false;           // under the gate's lock
  bool senders_gone = false;   // under the gate's lock
  bool receiver_gone = false;  // under the gate's lock
};
template <class T>
struct OneShotSenders {
  explicit OneShotSenders(std::shared_ptr<OneShotState<T>> s) : state(std::move(s)) {}
  ~OneShotSenders() {
    Woken woken;
    auto lock = state->gate.lock();
    state->senders_gone = true;
    state->gate.take_all(woken);
  }
  std::shared_ptr<OneShotState<T>> state;
};
}  // namespace runtime_detail

template <class T>
class OneShotSender {
 public:
  // false (and `value` dropped) when a value was sent before or the receiver is gone.
  bool send(T value) const {
    runtime_detail::Woken woken;
    std::optional<T> dropped;  // released outside the lock
    auto& state = *senders_->state;
    auto lock = state.gate.lock();
    if (state.sent || state.receiver_gone) {
      dropped.emplace(std::move(value));
      return false;
    }
    state.sent = true;
    state.value.emplace(std::move(value));
    state.gate.take_all(woken);
    return true;
  }

 private:
  friend OneShotEnds<T> make_one_shot<T>();
  explicit OneShotSender(std::shared_ptr<runtime_detail::OneShotSenders<T>> senders) : senders_(std::move(senders)) {}
  std::shared_ptr<runtime_detail::OneShotSenders<T>> senders_;
};

template <class T>
class OneShotReceiver {
 public:
  OneShotReceiver(OneShotReceiver&&) noexcept = default;
  OneShotReceiver& operator=(OneShotReceiver&&) noexcept = default;
  OneShotReceiver(const OneShotReceiver&) = delete;
  OneShotReceiver& operator=(const OneShotReceiver&) = delete;
  ~OneShotReceiver() {
    if (!state_) return;
    std::optional<T> dropped;
    auto lock = state_->gate.lock();
    state_->receiver_gone = true;
    dropped.swap(state_->value);
  }

  // The value, or none when every sender went without sending. Once only
  // (a cancelled call leaves the value for the next).
  Task<std::optional<T>> receive() {
    auto state = state_;
    co_await state->gate.wait([&] { return state->sent || state->senders_gone; });
    auto cancellation = co_await asio::this_coro::cancellation_state;
    // A loser of a race leaves the value for a later call.
    if (runtime_detail::WaitGate::cancelled(cancellation)) runtime_detail::WaitGate::throw_cancelled();
    auto lock = state->gate.lock();
    std::optional<T> value;
    value.swap(state->value);
    co_return value;
  }

 private:
  friend OneShotEnds<T> make_one_shot<T>();
  explicit OneShotReceiver(std::shared_ptr<runtime_detail::OneShotState<T>> state) : state_(std::move(state)) {}
  std::shared_ptr<runtime_detail::OneShotState<T>> state_;
};

template <class T>
struct OneShotEnds {
  OneShotSender<T> sender;
  OneShotReceiver<T> receiver;
};

template <class T>
OneShotEnds<T> make_one_shot() {
  auto state = std::make_shared<runtime_detail::OneShotState<T>>();
  auto senders = std::make_shared<runtime_detail::OneShotSenders<T>>(state);
  return OneShotEnds<T>{OneShotSender<T>(std::move(senders)), OneShotReceiver<T>(std::move(state))};
}

}  // namespace zevrol
