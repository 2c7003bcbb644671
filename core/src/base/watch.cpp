/*
 * Passes a change on to waiters and subscribers: notify copies the list under the state mutex but
 * calls outside it, so that a callback may read the watch, publish or unsubscribe.
 */
#include "base/watch.hpp"

#include <vector>

namespace zevrol {

namespace watch_detail {

void WatchCore::notify() {
  std::vector<std::shared_ptr<Subscriber>> called;
  {
    std::lock_guard lock(mutex);
    called.reserve(subscribers.size());
    // The copied pointers keep a subscriber alive even if reset erases it before its turn.
    for (const auto& [id, subscriber] : subscribers) called.push_back(subscriber);
  }
  changed.notify_all();
  for (const auto& subscriber : called) {
    std::lock_guard call(subscriber->call_mutex);
    if (subscriber->active) subscriber->call();
  }
}

std::uint64_t WatchCore::add(std::shared_ptr<Subscriber> subscriber) {
  std::lock_guard lock(mutex);
  const std::uint64_t id = next_id++;
  subscribers.emplace(id, std::move(subscriber));
  return id;
}

}  // namespace watch_detail

WatchSubscription& WatchSubscription::operator=(WatchSubscription&& other) noexcept {
  if (this != &other) {
    reset();
    core_ = std::move(other.core_);
    subscriber_ = std::move(other.subscriber_);
    id_ = other.id_;
  }
  return *this;
}

void WatchSubscription::reset() {
  if (!subscriber_) return;
  {
    std::lock_guard call(subscriber_->call_mutex);
    // Cleared before the erase, since a notify that already copied the list checks only this flag.
    subscriber_->active = false;
  }
  if (auto core = core_.lock()) {
    std::lock_guard lock(core->mutex);
    core->subscribers.erase(id_);
  }
  subscriber_.reset();
  core_.reset();
}

}  // namespace zevrol
