#pragma once
// A watched boolean: a value with a version counter that moves on every
// publication (also when the value stays the same). Readers can take the
// current value, block until the next publication, or subscribe a callback.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace zevrol {

class FlagWatch;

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
  bool active() const { return entry_ != nullptr; }

 private:
  friend class FlagWatch;
  struct Entry;
  struct State;
  WatchSubscription(std::weak_ptr<State> state, std::shared_ptr<Entry> entry, std::uint64_t id)
      : state_(std::move(state)), entry_(std::move(entry)), id_(id) {}

  std::weak_ptr<State> state_;
  std::shared_ptr<Entry> entry_;
  std::uint64_t id_ = 0;
};

class FlagWatch {
 public:
  struct Snapshot {
    bool value = false;
    std::uint64_t version = 0;  // 0 before the first publication
  };

  explicit FlagWatch(bool initial);
  FlagWatch(const FlagWatch&) = delete;
  FlagWatch& operator=(const FlagWatch&) = delete;

  Snapshot current() const;
  bool value() const { return current().value; }

  // Stores the value, moves the version on, wakes every waiter and then calls
  // every subscriber on this thread with the value current at that moment.
  void publish(bool value);

  // Blocks until a publication after `seen_version`, then gives the current state.
  Snapshot wait_past(std::uint64_t seen_version) const;
  // The same with a limit; nothing when no publication came in time.
  std::optional<Snapshot> wait_past_for(std::uint64_t seen_version,
                                        std::chrono::nanoseconds limit) const;

  // The callback runs on the publishing thread after each publication and
  // receives the current value; it must not block (post work elsewhere).
  // Calls to one subscriber never overlap, so the last call it receives
  // always carries the latest value.
  [[nodiscard]] WatchSubscription subscribe(std::function<void(bool)> callback) const;

 private:
  using State = WatchSubscription::State;
  std::shared_ptr<State> state_;
};

}  // namespace zevrol
