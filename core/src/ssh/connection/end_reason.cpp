/*
 * Shares one end reason between a sender and its receivers through a common state. The sender
 * changes the value or marks itself gone under value_mutex, releases that lock, then notifies;
 * receivers read the value, wait for a newer version, or subscribe a callback.
 */
#include "ssh/connection/end_reason.hpp"

#include <condition_variable>
#include <map>
#include <mutex>
#include <shared_mutex>

namespace zevrol {

namespace detail {
struct EndReasonState {
  mutable std::shared_mutex value_mutex;
  std::optional<std::string> value;
  std::uint64_t version = 0;
  bool sender_gone = false;

  // Waiters and subscribers; taken after the value's lock is released.
  mutable std::recursive_mutex notify_mutex;
  // The _any variant is required because waiters lock a recursive mutex, which
  // std::condition_variable does not accept.
  mutable std::condition_variable_any changed;
  std::uint64_t next_id = 1;
  std::map<std::uint64_t, std::function<void()>> subscribers;

  void notify() {
    // Taking this mutex after the change prevents a lost wake-up: a waiter has either not yet
    // tested the state or is already asleep. Callbacks run with it held, so they delay other
    // threads that subscribe or unsubscribe.
    std::lock_guard lock(notify_mutex);
    changed.notify_all();
    for (auto& [id, callback] : subscribers) callback();
  }
};
}  // namespace detail

EndReasonSender& EndReasonSender::operator=(EndReasonSender&& other) noexcept {
  if (this != &other) {
    // Waiters on the old state learn that its sender is gone before the new state replaces it.
    release();
    state_ = std::move(other.state_);
  }
  return *this;
}

void EndReasonSender::publish(std::string text) {
  if (!state_) return;
  {
    std::unique_lock lock(state_->value_mutex);
    state_->value = std::move(text);
    ++state_->version;
  }
  state_->notify();
}

bool EndReasonSender::publish_if_empty(std::string text) {
  if (!state_) return false;
  {
    std::unique_lock lock(state_->value_mutex);
    // Test and write share one exclusive lock, so of two racing calls only one publishes. A
    // refused call leaves the version alone and wakes nobody.
    if (state_->value) return false;
    state_->value = std::move(text);
    ++state_->version;
  }
  state_->notify();
  return true;
}

void EndReasonSender::release() {
  if (!state_) return;
  {
    std::unique_lock lock(state_->value_mutex);
    // The version does not move here, so waiters have to test this flag as well.
    state_->sender_gone = true;
  }
  state_->notify();
  state_.reset();
}

std::optional<std::string> EndReasonReceiver::current() const {
  if (!state_) return std::nullopt;
  std::shared_lock lock(state_->value_mutex);
  return state_->value;
}

std::uint64_t EndReasonReceiver::version() const {
  if (!state_) return 0;
  std::shared_lock lock(state_->value_mutex);
  return state_->version;
}

bool EndReasonReceiver::sender_gone() const {
  if (!state_) return true;
  std::shared_lock lock(state_->value_mutex);
  return state_->sender_gone;
}

bool EndReasonReceiver::wait_change(std::uint64_t seen,
                                    std::optional<std::chrono::milliseconds> timeout) const {
  if (!state_) return true;
  // With seen = 1, a publish that raises the version to 2 ends the wait, and so does a departed
  // sender. This locks value_mutex while notify_mutex is held, which cannot deadlock because
  // senders drop value_mutex before notifying.
  auto moved = [&] {
    std::shared_lock lock(state_->value_mutex);
    return state_->version > seen || state_->sender_gone;
  };
  std::unique_lock lock(state_->notify_mutex);
  if (!timeout) {
    state_->changed.wait(lock, moved);
    return true;
  }
  // false means the timeout passed with neither a newer version nor a departed sender.
  return state_->changed.wait_for(lock, *timeout, moved);
}

EndReasonSubscription EndReasonReceiver::subscribe(std::function<void()> callback) const {
  if (!state_) return {};
  std::lock_guard lock(state_->notify_mutex);
  const std::uint64_t id = state_->next_id++;
  state_->subscribers.emplace(id, std::move(callback));
  // The weak pointer keeps a subscription from extending the state's life; once the state is gone
  // there is nothing to erase.
  return EndReasonSubscription([weak = std::weak_ptr<detail::EndReasonState>(state_), id] {
    if (auto state = weak.lock()) {
      std::lock_guard lock(state->notify_mutex);
      state->subscribers.erase(id);
    }
  });
}

std::pair<EndReasonSender, EndReasonReceiver> make_end_reason_watch() {
  auto state = std::make_shared<detail::EndReasonState>();
  return {EndReasonSender(state), EndReasonReceiver(state)};
}

}  // namespace zevrol
