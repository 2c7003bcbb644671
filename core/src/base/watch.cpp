#include "base/watch.hpp"

#include <vector>

namespace zevrol {

struct WatchSubscription::Entry {
  // Held while the callback runs, so that unsubscribing waits for a running
  // call; recursive so that a callback may unsubscribe itself or publish.
  std::recursive_mutex call_mutex;
  bool active = true;
  std::function<void(bool)> callback;
};

struct WatchSubscription::State {
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  bool value = false;
  std::uint64_t version = 0;
  std::uint64_t next_id = 1;
  std::map<std::uint64_t, std::shared_ptr<Entry>> entries;
};

WatchSubscription& WatchSubscription::operator=(WatchSubscription&& other) noexcept {
  if (this != &other) {
    reset();
    state_ = std::move(other.state_);
    entry_ = std::move(other.entry_);
    id_ = other.id_;
  }
  return *this;
}

void WatchSubscription::reset() {
  if (!entry_) return;
  {
    std::lock_guard call(entry_->call_mutex);
    entry_->active = false;
  }
  if (auto state = state_.lock()) {
    std::lock_guard lock(state->mutex);
    state->entries.erase(id_);
  }
  entry_.reset();
  state_.reset();
}

FlagWatch::FlagWatch(bool initial) : state_(std::make_shared<State>()) { state_->value = initial; }

FlagWatch::Snapshot FlagWatch::current() const {
  std::lock_guard lock(state_->mutex);
  return {state_->value, state_->version};
}

void FlagWatch::publish(bool value) {
  std::vector<std::shared_ptr<WatchSubscription::Entry>> entries;
  {
    std::lock_guard lock(state_->mutex);
    state_->value = value;
    ++state_->version;
    entries.reserve(state_->entries.size());
    for (const auto& [id, entry] : state_->entries) entries.push_back(entry);
  }
  state_->changed.notify_all();
  for (const auto& entry : entries) {
    std::lock_guard call(entry->call_mutex);
    if (!entry->active) continue;
    // Read inside the call lock: a publication that raced this one may have
    // changed the value, and the subscriber must end on the latest one.
    entry->callback(this->value());
  }
}

FlagWatch::Snapshot FlagWatch::wait_past(std::uint64_t seen_version) const {
  std::unique_lock lock(state_->mutex);
  state_->changed.wait(lock, [&] { return state_->version > seen_version; });
  return {state_->value, state_->version};
}

std::optional<FlagWatch::Snapshot> FlagWatch::wait_past_for(std::uint64_t seen_version,
                                                            std::chrono::nanoseconds limit) const {
  std::unique_lock lock(state_->mutex);
  if (!state_->changed.wait_for(lock, limit, [&] { return state_->version > seen_version; })) {
    return std::nullopt;
  }
  return Snapshot{state_->value, state_->version};
}

WatchSubscription FlagWatch::subscribe(std::function<void(bool)> callback) const {
  auto entry = std::make_shared<WatchSubscription::Entry>();
  entry->callback = std::move(callback);
  std::uint64_t id = 0;
  {
    std::lock_guard lock(state_->mutex);
    id = state_->next_id++;
    state_->entries.emplace(id, entry);
  }
  return WatchSubscription(state_, std::move(entry), id);
}

}  // namespace zevrol
