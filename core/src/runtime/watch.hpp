#pragma once
// Coroutine waits on a watch (base/watch.hpp). Its reader remembers the version
// it saw, can ask whether it moved and can wait for the next move; several
// changes between two looks are seen as one (the newest value).
//
//   WatchSender<Size> sender(size);              // publish_if_changed(...)
//   WatchReceiver<Size> size(sender.watch());
//   while (co_await size.changed()) use(size.borrow_and_mark());

#include <cstdint>
#include <memory>
#include <utility>

#include "base/watch.hpp"
#include "runtime/notify.hpp"

namespace zevrol {

// Ends once `ready(snapshot)` holds, at once when it already does, and gives
// that snapshot. The watch must outlive the wait.
template <class T, class Ready>
Task<typename Watch<T>::Snapshot> wait_watch(const Watch<T>& watch, Ready ready) {
  auto moved = std::make_shared<WakeAll>();
  // Subscribe before looking, so that a publication in between is not missed.
  WatchSubscription subscription = watch.subscribe([moved](const T&) { moved->wake_all(); });
  for (;;) {
    const auto ticket = moved->ticket();
    auto state = watch.current();
    if (ready(state)) co_return state;
    co_await moved->wait(ticket);
  }
}

template <class T>
class WatchReceiver {
 public:
  // A receiver that has seen the current value.
  explicit WatchReceiver(std::shared_ptr<const Watch<T>> watch) : watch_(std::move(watch)), seen_(watch_->version()) {}

  // A copy of the current value; marks it seen.
  T borrow_and_mark() {
    auto state = watch_->current();
    seen_ = state.version;
    return std::move(state.value);
  }
  bool has_changed() const { return watch_->version() != seen_; }
  // The version last marked seen, and the watch's own (from any thread).
  std::uint64_t seen_version() const { return seen_; }
  std::uint64_t current_version() const { return watch_->version(); }
  // Waits until the value moved past the one last seen: true; false once the
  // watch is closed and nothing new is left to see.
  Task<bool> changed() {
    auto watch = watch_;  // kept by the frame
    const auto seen = seen_;
    const auto moved = [seen](const typename Watch<T>::Snapshot& s) { return s.version != seen || s.closed; };
    const auto state = co_await wait_watch(*watch, moved);
    co_return state.version != seen;
  }
  WatchReceiver clone() const { return *this; }

 private:
  std::shared_ptr<const Watch<T>> watch_;
  std::uint64_t seen_ = 0;
};

}  // namespace zevrol
