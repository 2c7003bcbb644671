#pragma once
// A watched value: the current value, a version counter and a closed mark.
// Readers take the current state, block until the version moves past one
// they saw (or the watch closes), or subscribe a callback.
//
// Who moves the version decides what a version means: `publish` moves it on
// every publication (also when the value stays the same), `publish_if` and
// `publish_if_changed` only when they store. Several publications between
// two looks are seen as one, with the newest value.
//
//   Watch<bool> flag(false);                       // owned where it is published
//   auto [sender, watch] = make_watch<Size>(size); // or a sender and its readers
//   sender.publish_if_changed(next);               // readers: watch->wait_past(seen)

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace zevrol {

namespace watch_detail {

struct Subscriber {
  // Held while the callback runs, so that unsubscribing waits for a running
  // call; recursive so that a callback may unsubscribe itself or publish.
  std::recursive_mutex call_mutex;
  bool active = true;
  std::function<void()> call;
};

// Everything of a watch but its value; the value sits beside it under `mutex`.
struct WatchCore {
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::uint64_t version = 0;  // 0 before the first publication
  bool closed = false;
  std::uint64_t next_id = 1;
  std::map<std::uint64_t, std::shared_ptr<Subscriber>> subscribers;

  // After the state changed under `mutex` (released): wakes every waiter,
  // then calls every subscriber on this thread.
  void notify();
  std::uint64_t add(std::shared_ptr<Subscriber> subscriber);
};

template <class T>
struct WatchState : WatchCore {
  explicit WatchState(T initial) : value(std::move(initial)) {}
  T value;  // under mutex
};

}  // namespace watch_detail

// Keeps one callback subscribed; releasing it (or reset) unsubscribes. After
// reset returns the callback is not running and will not run again, unless
// reset is called from inside the callback itself.
class WatchSubscription {
 public:
  WatchSubscription() = default;
  WatchSubscription(WatchSubscription&& other) noexcept = default;
  WatchSubscription& operator=(WatchSubscription&& other) noexcept;
  WatchSubscription(const WatchSubscription&) = delete;
  WatchSubscription& operator=(const WatchSubscription&) = delete;
  ~WatchSubscription() { reset(); }

  void reset();
  bool active() const { return subscriber_ != nullptr; }

 private:
  template <class T>
  friend class Watch;
  WatchSubscription(std::weak_ptr<watch_detail::WatchCore> core, std::shared_ptr<watch_detail::Subscriber> subscriber,
                    std::uint64_t id)
      : core_(std::move(core)), subscriber_(std::move(subscriber)), id_(id) {}

  std::weak_ptr<watch_detail::WatchCore> core_;
  std::shared_ptr<watch_detail::Subscriber> subscriber_;
  std::uint64_t id_ = 0;
};

template <class T>
class Watch {
 public:
  struct Snapshot {
    T value{};
    std::uint64_t version = 0;  // 0 before the first publication
    bool closed = false;
  };

  explicit Watch(T initial) : state_(std::make_shared<State>(std::move(initial))) {}
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

  Snapshot current() const {
    std::lock_guard lock(state_->mutex);
    return snapshot();
  }
  T value() const {
    std::lock_guard lock(state_->mutex);
    return state_->value;
  }
  std::uint64_t version() const {
    std::lock_guard lock(state_->mutex);
    return state_->version;
  }
  bool closed() const {
    std::lock_guard lock(state_->mutex);
    return state_->closed;
  }

  // Stores the value and moves the version on, then wakes every waiter and
  // calls every subscriber.
  void publish(T value) {
    publish_if([](const T&) { return true; }, std::move(value));
  }
  // The same, only when `accept(current value)` holds; true when it stored.
  template <class Accept>
  bool publish_if(Accept accept, T value) {
    return store_if([&](const T& current, const T&) { return accept(current); }, std::move(value));
  }
  // Only when the value differs from the current one.
  bool publish_if_changed(T value) {
    return store_if([](const T& current, const T& next) { return !(current == next); }, std::move(value));
  }
  // Marks the watch closed (nothing more will be published), wakes every
  // waiter and calls every subscriber once more. The value stays readable.
  void close() {
    {
      std::lock_guard lock(state_->mutex);
      if (state_->closed) return;
      state_->closed = true;
    }
    state_->notify();
  }

  // Blocks until the version moves past `seen_version` or the watch is
  // closed, then gives the state at that moment.
  Snapshot wait_past(std::uint64_t seen_version) const {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, moved_past(seen_version));
    return snapshot();
  }
  // The same with a limit; nothing when neither came in time.
  std::optional<Snapshot> wait_past_for(std::uint64_t seen_version, std::chrono::nanoseconds limit) const {
    std::unique_lock lock(state_->mutex);
    if (!state_->changed.wait_for(lock, limit, moved_past(seen_version))) return std::nullopt;
    return snapshot();
  }

  // The callback runs on the publishing (or closing) thread after each
  // publication and once on close, and receives the value current at that
  // moment; it must not block (post work elsewhere). Calls to one subscriber
  // never overlap, so the last call it receives carries the latest value.
  [[nodiscard]] WatchSubscription subscribe(std::function<void(const T&)> callback) const {
    auto subscriber = std::make_shared<watch_detail::Subscriber>();
    // The state outlives every call: a publisher holds it while it calls.
    // The value is read inside the call lock, so that a publication racing
    // this call can't leave the subscriber on an older value.
    subscriber->call = [state = state_.get(), callback = std::move(callback)] { callback(value_of(*state)); };
    const std::uint64_t id = state_->add(subscriber);
    return WatchSubscription(state_, std::move(subscriber), id);
  }

 private:
  using State = watch_detail::WatchState<T>;

  // Stores `value` when `accept(current, value)` holds, then notifies.
  template <class Accept>
  bool store_if(Accept accept, T value) {
    {
      std::lock_guard lock(state_->mutex);
      if (!accept(std::as_const(state_->value), std::as_const(value))) return false;
      state_->value = std::move(value);
      ++state_->version;
    }
    state_->notify();
    return true;
  }

  static T value_of(const State& state) {
    std::lock_guard lock(state.mutex);
    return state.value;
  }
  // Under the lock.
  Snapshot snapshot() const { return {state_->value, state_->version, state_->closed}; }
  auto moved_past(std::uint64_t seen_version) const {
    return [this, seen_version] { return state_->version > seen_version || state_->closed; };
  }

  std::shared_ptr<State> state_;
};

using FlagWatch = Watch<bool>;

// The publishing side of a watch that its readers share: the watch closes
// when the sender is released (or moved over), which wakes every reader.
template <class T>
class WatchSender {
 public:
  explicit WatchSender(T initial) : watch_(std::make_shared<Watch<T>>(std::move(initial))) {}
  WatchSender(WatchSender&&) noexcept = default;
  WatchSender& operator=(WatchSender&& other) noexcept {
    if (this != &other) {
      close();
      watch_ = std::move(other.watch_);
    }
    return *this;
  }
  WatchSender(const WatchSender&) = delete;
  WatchSender& operator=(const WatchSender&) = delete;
  ~WatchSender() { close(); }

  void publish(T value) const {
    if (watch_) watch_->publish(std::move(value));
  }
  template <class Accept>
  bool publish_if(Accept accept, T value) const {
    return watch_ && watch_->publish_if(std::move(accept), std::move(value));
  }
  bool publish_if_changed(T value) const { return watch_ && watch_->publish_if_changed(std::move(value)); }

  // The readers' side: shared, read-only.
  std::shared_ptr<const Watch<T>> watch() const { return watch_; }

  // Closes the watch now; the sender is empty afterwards.
  void close() {
    if (watch_) watch_->close();
    watch_.reset();
  }

 private:
  std::shared_ptr<Watch<T>> watch_;
};

template <class T>
std::pair<WatchSender<T>, std::shared_ptr<const Watch<T>>> make_watch(T initial) {
  WatchSender<T> sender(std::move(initial));
  auto watch = sender.watch();
  return {std::move(sender), std::move(watch)};
}

}  // namespace zevrol
