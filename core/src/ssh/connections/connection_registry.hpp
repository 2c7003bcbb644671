#pragma once
// The connection made last to each stored host, without keeping it alive:
// the key installer runs its command over a connection a terminal already
// has open instead of connecting and signing in again.

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/cancel_token.hpp"
#include "base/keyed_hash.hpp"
#include "ssh/auth/password_cache.hpp"

namespace zevrol {

class Connection;

// A lock with one permit. A waiter either blocks or is called back when the
// permit comes to it, so that an asynchronous task never blocks its thread.
class OnePermitLock : public std::enable_shared_from_this<OnePermitLock> {
 public:
  class Guard {
   public:
    Guard() = default;
    Guard(Guard&& other) noexcept : lock_(std::move(other.lock_)) {}
    Guard& operator=(Guard&& other) noexcept;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() { release(); }
    void release();
    bool held() const { return lock_ != nullptr; }

   private:
    friend class OnePermitLock;
    explicit Guard(std::shared_ptr<OnePermitLock> lock) : lock_(std::move(lock)) {}
    std::shared_ptr<OnePermitLock> lock_;
  };

  static std::shared_ptr<OnePermitLock> make() { return std::shared_ptr<OnePermitLock>(new OnePermitLock()); }
  Guard lock();
  // As lock(), but gives up when `cancel` fires: an empty guard then.
  Guard lock(const CancelToken& cancel);
  // An empty guard when the permit is taken.
  Guard try_lock();
  // `granted` runs with the guard: here at once when the permit is free,
  // else on the thread that releases it.
  void lock_async(std::function<void(Guard)> granted);

 private:
  OnePermitLock() = default;
  void release_permit();
  std::mutex mutex_;
  std::condition_variable freed_;
  bool held_ = false;
  std::deque<std::function<void(Guard)>> waiters_;
};

class ConnectionSlot {
 public:
  ConnectionSlot() : connect_lock_(OnePermitLock::make()) {}

  // The recorded connection while it is alive and has not ended.
  std::shared_ptr<Connection> live_connection() const;
  // Records the connection unless a live one is recorded: the check and the
  // record under one lock, so of two racing connections one is kept.
  bool record_unless_live(const std::shared_ptr<Connection>& connection);
  // Held by the key installer while it connects to this host.
  OnePermitLock& connect_lock() { return *connect_lock_; }
  // Held by the key installer while it puts this key (by id) on this host,
  // so that the remote check-and-append of one key runs once at a time.
  std::shared_ptr<OnePermitLock> install_lock(std::string_view key_id);
  PasswordCache& passwords() { return passwords_; }

 private:
  mutable std::mutex mutex_;
  std::weak_ptr<Connection> connection_;
  std::shared_ptr<OnePermitLock> connect_lock_;
  std::unordered_map<std::string, std::shared_ptr<OnePermitLock>> install_locks_;  // under mutex_
  PasswordCache passwords_;
};

class ConnectionRegistry {
 public:
  ConnectionRegistry();

  std::shared_ptr<ConnectionSlot> connection_slot(std::string_view host_id);
  // Records a new connection of a stored host unless a live one is recorded.
  void register_connection(const std::shared_ptr<Connection>& connection);
  // Drops the host's slot (after the host was edited or deleted); the
  // connection it pointed to goes on.
  void forget_connection(std::string_view host_id);

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<ConnectionSlot>, KeyedStringHash> slots_;
};

std::shared_ptr<Connection> live_connection(const ConnectionSlot& slot);

}  // namespace zevrol
