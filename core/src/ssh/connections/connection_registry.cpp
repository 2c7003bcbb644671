#include "ssh/connections/connection_registry.hpp"


#include "ssh/connection/connection.hpp"

namespace zevrol {

OnePermitLock::Guard& OnePermitLock::Guard::operator=(Guard&& other) noexcept {
  if (this != &other) {
    release();
    lock_ = std::move(other.lock_);
  }
  return *this;
}

void OnePermitLock::Guard::release() {
  if (auto lock = std::move(lock_)) lock->release_permit();
}

OnePermitLock::Guard OnePermitLock::lock() {
  std::unique_lock lock(mutex_);
  freed_.wait(lock, [&] { return !held_; });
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
  lock.unlock();
  granted(Guard(shared_from_this()));
}

void OnePermitLock::release_permit() {
  std::unique_lock lock(mutex_);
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
  freed_.notify_one();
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
  if (live(connection_)) return false;
  connection_ = connection;
  return true;
}

std::shared_ptr<Connection> live_connection(const ConnectionSlot& slot) {
  return slot.live_connection();
}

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
