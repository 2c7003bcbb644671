#pragma once
// The Store and the Vault, built once at start-up and shared by every command
// and session. The store sits behind one mutex that its callers take for a
// whole store operation (no store operation locks it itself); the vault sits
// beside it, outside that mutex, with its own locks.

#include <mutex>

#include "store/store.hpp"
#include "vault/vault.hpp"

namespace zevrol {

// The store's mutex held for as long as the guard lives.
class StoreGuard {
 public:
  StoreGuard(std::unique_lock<std::mutex> lock, Store& store)
      : lock_(std::move(lock)), store_(&store) {}
  StoreGuard(StoreGuard&&) noexcept = default;
  StoreGuard& operator=(StoreGuard&&) noexcept = default;

  Store& store() const { return *store_; }
  Store& operator*() const { return *store_; }
  Store* operator->() const { return store_; }

 private:
  std::unique_lock<std::mutex> lock_;
  Store* store_;
};

class Core {
 public:
  Core(Store store, KdfParams params);
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  // Blocks until the store is free.
  StoreGuard lock_store();
  Vault& vault() { return vault_; }
  const Vault& vault() const { return vault_; }

 private:
  std::mutex store_mutex_;
  Store store_;
  Vault vault_;
};

}  // namespace zevrol
