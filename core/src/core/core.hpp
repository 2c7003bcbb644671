#pragma once
// The Core: the Store and the Vault, built once at start-up and shared by
// every command and session. The store sits behind one mutex: lock_store()
// gives the guard that every store operation takes. The vault sits beside
// it, outside that mutex, with its own locks.

#include <filesystem>

#include "store/store_guard.hpp"
#include "vault/vault.hpp"

namespace zevrol {

class Core {
 public:
  Core(Store store, KdfParams params) : store_(std::move(store)), vault_(params) {}
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  // Blocks until the store is free; hold the guard for one whole operation.
  StoreGuard lock_store() { return store_.lock(); }
  // The database file's path as opened; needs no lock.
  const std::filesystem::path& store_path() const { return store_.path(); }
  Vault& vault() { return vault_; }
  const Vault& vault() const { return vault_; }

 private:
  GuardedStore store_;
  Vault vault_;
};

}  // namespace zevrol
