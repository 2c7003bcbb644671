/*
 * Copies of a token share one state, where a flag and a map of callbacks sit behind one mutex.
 * Registering adds to the map and gives back a handle that erases the entry by its id. Cancelling
 * sets the flag, then runs the entries in order of registration. A child has a state of its own,
 * and its cancelling is a callback on the parent.
 */
#include "base/cancel_token.hpp"

#include <map>
#include <mutex>

namespace zevrol {

namespace detail {
struct CancelState {
  // Held while callbacks run, so that unregistering waits for a running one.
  std::recursive_mutex mutex;
  bool cancelled = false;
  std::uint64_t next_id = 1;
  std::map<std::uint64_t, std::function<void()>> callbacks;
  // A child keeps its parent's registration alive for as long as it lives.
  CancelRegistration parent_link;
};
}  // namespace detail

namespace {

void unregister(const std::weak_ptr<detail::CancelState>& weak, std::uint64_t id) {
  auto state = weak.lock();
  if (!state) return;
  std::lock_guard lock(state->mutex);
  state->callbacks.erase(id);
}

}  // namespace

CancelToken::CancelToken() : state_(std::make_shared<detail::CancelState>()) {}

void CancelToken::cancel() const {
  std::lock_guard lock(state_->mutex);
  if (state_->cancelled) return;
  state_->cancelled = true;
  // A callback that releases a registration re-enters the mutex on this thread and erases from the
  // member map, so the loop walks a map of its own.
  auto callbacks = std::move(state_->callbacks);
  state_->callbacks.clear();
  for (auto& [id, callback] : callbacks) callback();
}

bool CancelToken::cancelled() const {
  std::lock_guard lock(state_->mutex);
  return state_->cancelled;
}

CancelToken CancelToken::child() const {
  CancelToken child;
  // Held weakly, so that the parent's map doesn't keep a dropped child alive.
  std::weak_ptr<detail::CancelState> weak_child = child.state_;
  child.state_->parent_link = on_cancel([weak_child] {
    if (auto state = weak_child.lock()) CancelToken(state).cancel();
  });
  return child;
}

CancelRegistration CancelToken::on_cancel(std::function<void()> callback) const {
  std::unique_lock lock(state_->mutex);
  if (state_->cancelled) {
    // The late callback runs without the mutex, unlike those that cancel() runs.
    lock.unlock();
    callback();
    return {};
  }
  const std::uint64_t id = state_->next_id++;
  state_->callbacks.emplace(id, std::move(callback));
  return CancelRegistration([weak = std::weak_ptr<detail::CancelState>(state_), id] { unregister(weak, id); });
}

}  // namespace zevrol
