#pragma once
// The store's one mutex as a type. Every store operation takes the
// StoreGuard: a read takes it const, a write (anything that opens a
// transaction) takes it mutably, so code that does not hold the mutex can't
// call either. Only GuardedStore::lock makes a guard.
//
//   StoreGuard guard = core.lock_store();
//   auto hosts = list_hosts(guard);
//   auto made = create_host(guard, core.vault(), input);

#include <filesystem>
#include <mutex>

#include "store/store.hpp"

struct sqlite3;

namespace zevrol {

class StoreGuard {
 public:
  StoreGuard(StoreGuard&&) noexcept = default;
  StoreGuard& operator=(StoreGuard&&) noexcept = default;
  StoreGuard(const StoreGuard&) = delete;
  StoreGuard& operator=(const StoreGuard&) = delete;

  const std::filesystem::path& path() const { return store_->path(); }
  // The connection, for the statement and transaction helpers.
  sqlite3* db() const { return store_->db_; }

 private:
  friend class GuardedStore;
  StoreGuard(std::unique_lock<std::mutex> lock, Store& store) : lock_(std::move(lock)), store_(&store) {}

  std::unique_lock<std::mutex> lock_;
  Store* store_;
};

// The Store behind its mutex. Callers hold the guard for one whole store
// operation, or for several that must see the same data (an import).
class GuardedStore {
 public:
  explicit GuardedStore(Store store) : store_(std::move(store)) {}
  GuardedStore(const GuardedStore&) = delete;
  GuardedStore& operator=(const GuardedStore&) = delete;

  // Blocks until the store is free.
  StoreGuard lock() { return StoreGuard(std::unique_lock(mutex_), store_); }
  // Fixed for the store's life, so it needs no lock.
  const std::filesystem::path& path() const { return store_.path(); }

 private:
  std::mutex mutex_;
  Store store_;
};

}  // namespace zevrol
