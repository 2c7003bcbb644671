/*
 * Hands out one shared slot per host id, so callers for the same host meet at the same locks,
 * cached passwords and last connection. The slot refers to that connection weakly, so recording it
 * doesn't keep it open. Permits travel as move-only guards: dropping one either passes the permit
 * to the oldest queued callback or frees it and wakes the blocked threads.
 */
#include "ssh/connections/connection_registry.hpp"

#include "ssh/connection/connection.hpp"

namespace zevrol {

OnePermitLock::Guard& OnePermitLock::Guard::operator=(Guard&& other) noexcept {
  if (this != &other) {
    // The permit held so far goes back first; without the self-check, a self-move would give it
    // up.
    release();
    lock_ = std::move(other.lock_);
  }
  return *this;
}

void OnePermitLock::Guard::release() {
  // Emptying `lock_` first makes a second release do nothing, and the local pointer keeps the lock
  // alive through the call.
  if (auto lock = std::move(lock_)) lock->release_permit();
}

OnePermitLock::Guard OnePermitLock::lock() {
  std::unique_lock lock(mutex_);
  freed_.wait(lock, [&] { return !held_; });
  held_ = true;
  return Guard(shared_from_this());
}

OnePermitLock::Guard OnePermitLock::lock(const CancelToken& cancel) {
  // Registered before the mutex is taken: the callback runs at once when the
  // token has fired already, and it takes the mutex itself. The waiter reads
  // only its own flag under the mutex, never the token (whose lock is held
  // while the callback runs).
  bool gave_up = false;
  const CancelRegistration wake = cancel.on_cancel([this, &gave_up] {
    {
      const std::lock_guard lock(mutex_);
      gave_up = true;
    }
    freed_.notify_all();
  });
  std::unique_lock lock(mutex_);
  freed_.wait(lock, [&] { return !held_ || gave_up; });
  // Cancellation wins even when the permit is free by now; `held_` stays untouched for the next
  // waiter.
  if (gave_up) return {};
  held_ = true;
  return Guard(shared_from_this());
}

OnePermitLock::Guard OnePermitLock::try_lock() {
  std::lock_guard lock(mutex_);
  if (held_) return {};
  held_ = true;
  return Guard(shared_from_this());
}

void OnePermitLock::lock_async(std::function<void(Guard)> granted) {
  std::unique_lock lock(mutex_);
  if (held_) {
    waiters_.push_back(std::move(granted));
    return;
  }
  held_ = true;
  // Unlocked first, because `granted` may drop its guard at once, which takes this mutex again.
  lock.unlock();
  granted(Guard(shared_from_this()));
}

void OnePermitLock::release_permit() {
  std::unique_lock lock(mutex_);
  // `held_` stays true during the handover, so queued callbacks go before blocked threads: with B
  // and C queued, A's release runs B on A's thread, and B's release runs C.
  if (!waiters_.empty()) {
    // The permit passes straight to the next asynchronous waiter.
    auto next = std::move(waiters_.front());
    waiters_.pop_front();
    lock.unlock();
    next(Guard(shared_from_this()));
    return;
  }
  held_ = false;
  lock.unlock();
  // Every blocking waiter looks: one that gave up must not swallow the wake-up.
  freed_.notify_all();
}

namespace {

std::shared_ptr<Connection> live(const std::weak_ptr<Connection>& recorded) {
  std::shared_ptr<Connection> connection = recorded.lock();
  if (!connection || connection_closed(*connection)) return nullptr;
  return connection;
}

}  // namespace

std::shared_ptr<Connection> ConnectionSlot::live_connection() const {
  std::lock_guard lock(mutex_);
  return live(connection_);
}

bool ConnectionSlot::record_unless_live(const std::shared_ptr<Connection>& connection) {
  std::lock_guard lock(mutex_);
  // An expired or closed connection counts as none and is replaced.
  if (live(connection_)) return false;
  connection_ = connection;
  return true;
}

std::shared_ptr<OnePermitLock> ConnectionSlot::install_lock(std::string_view key_id) {
  std::lock_guard lock(mutex_);
  auto [it, inserted] = install_locks_.try_emplace(std::string(key_id));
  if (inserted) it->second = OnePermitLock::make();
  return it->second;
}

std::shared_ptr<Connection> live_connection(const ConnectionSlot& slot) { return slot.live_connection(); }

ConnectionRegistry::ConnectionRegistry() : slots_(8, KeyedStringHash::random()) {}

std::shared_ptr<ConnectionSlot> ConnectionRegistry::connection_slot(std::string_view host_id) {
  std::lock_guard lock(mutex_);
  auto [it, inserted] = slots_.try_emplace(std::string(host_id));
  if (inserted) it->second = std::make_shared<ConnectionSlot>();
  return it->second;
}

void ConnectionRegistry::register_connection(const std::shared_ptr<Connection>& connection) {
  if (!connection || !connection->host_id()) return;
  connection_slot(*connection->host_id())->record_unless_live(connection);
}

void ConnectionRegistry::forget_connection(std::string_view host_id) {
  // Declared outside the block so that a slot losing its last reference is destroyed after the
  // mutex is released. Callers still holding the slot keep using it, while the next lookup makes a
  // new one with its own locks.
  std::shared_ptr<ConnectionSlot> removed;
  {
    std::lock_guard lock(mutex_);
    auto it = slots_.find(std::string(host_id));
    if (it == slots_.end()) return;
    removed = std::move(it->second);
    slots_.erase(it);
  }
}

}  // namespace zevrol
