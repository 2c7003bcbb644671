#pragma once
// An unbounded queue from any number of senders to one receiving coroutine.
// Items arrive in the order they were pushed. It ends for the receiver once
// every sender is gone and nothing is left; a push fails once the receiver
// is gone (what was still queued is dropped with it).

#include <deque>
#include <memory>
#include <optional>
#include <utility>

#include "runtime/wait_gate.hpp"

namespace zevrol {

template <class T>
class QueueSender;
template <class T>
class QueueReceiver;

namespace runtime_detail {
template <class T>
struct QueueState {
  WaitGate gate;
  std::deque<T> items;         // under the gate's lock
  bool senders_gone = false;   // under the gate's lock
  bool receiver_gone = false;  // under the gate's lock
};

// Shared by every copy of one queue's senders; the last copy closes it.
template <class T>
struct QueueSenders {
  explicit QueueSenders(std::shared_ptr<QueueState<T>> s) : state(std::move(s)) {}
  ~QueueSenders() {
    Woken woken;
    auto lock = state->gate.lock();
    state->senders_gone = true;
    state->gate.take_all(woken);
  }
  std::shared_ptr<QueueState<T>> state;
};
}  // namespace runtime_detail

template <class T>
struct QueueEnds;

template <class T>
QueueEnds<T> make_queue();

template <class T>
class QueueSender {
 public:
  // From any thread; never blocks. false (and `item` dropped) when the
  // receiver is gone.
  bool push(T item) const {
    return push_or_hand(std::move(item), [](T&) { return false; });
  }
  // From any thread, like push; but when the receiver is waiting on an
  // empty queue, `hand(item)` may take the item instead and give true. It
  // runs under the queue's lock, so no later push can overtake it.
  template <class Hand>
  bool push_or_hand(T item, Hand&& hand) const {
    runtime_detail::Woken woken;
    auto& state = *senders_->state;
    auto lock = state.gate.lock();
    if (state.receiver_gone) return false;
    if (state.items.empty() && state.gate.has_waiters() && hand(item)) return true;
    state.items.push_back(std::move(item));
    state.gate.take_one(woken);
    return true;
  }
  // Whether the receiver still takes items.
  bool open() const {
    auto& state = *senders_->state;
    auto lock = state.gate.lock();
    return !state.receiver_gone;
  }

 private:
  friend QueueEnds<T> make_queue<T>();
  explicit QueueSender(std::shared_ptr<runtime_detail::QueueSenders<T>> senders) : senders_(std::move(senders)) {}
  std::shared_ptr<runtime_detail::QueueSenders<T>> senders_;
};

template <class T>
class QueueReceiver {
 public:
  QueueReceiver(QueueReceiver&&) noexcept = default;
  QueueReceiver& operator=(QueueReceiver&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  QueueReceiver(const QueueReceiver&) = delete;
  QueueReceiver& operator=(const QueueReceiver&) = delete;
  ~QueueReceiver() { close(); }

  // The next item if one is queued now, without waiting.
  std::optional<T> try_next() {
    auto lock = state_->gate.lock();
    if (state_->items.empty()) return std::nullopt;
    T item = std::move(state_->items.front());
    state_->items.pop_front();
    return std::optional<T>(std::move(item));
  }
  // Every sender is gone and nothing is left.
  bool finished() const {
    auto lock = state_->gate.lock();
    return state_->senders_gone && state_->items.empty();
  }

  // The next item; none once every sender is gone and the queue is empty.
  Task<std::optional<T>> next() {
    auto state = state_;
    co_await state->gate.wait([&] { return !state->items.empty() || state->senders_gone; });
    // A loser of a race leaves the item for the next call.
    auto cancellation = co_await asio::this_coro::cancellation_state;
    if (runtime_detail::WaitGate::cancelled(cancellation)) runtime_detail::WaitGate::throw_cancelled();
    auto lock = state->gate.lock();
    if (state->items.empty()) co_return std::nullopt;
    T item = std::move(state->items.front());
    state->items.pop_front();
    co_return std::optional<T>(std::move(item));
  }

 private:
  friend QueueEnds<T> make_queue<T>();
  explicit QueueReceiver(std::shared_ptr<runtime_detail::QueueState<T>> state) : state_(std::move(state)) {}
  void close() {
    if (!state_) return;
    std::deque<T> dropped;  // released outside the lock
    auto lock = state_->gate.lock();
    state_->receiver_gone = true;
    dropped.swap(state_->items);
  }
  std::shared_ptr<runtime_detail::QueueState<T>> state_;
};

template <class T>
struct QueueEnds {
  QueueSender<T> sender;
  QueueReceiver<T> receiver;
};

template <class T>
QueueEnds<T> make_queue() {
  auto state = std::make_shared<runtime_detail::QueueState<T>>();
  auto senders = std::make_shared<runtime_detail::QueueSenders<T>>(state);
  return QueueEnds<T>{QueueSender<T>(std::move(senders)), QueueReceiver<T>(std::move(state))};
}

}  // namespace zevrol
