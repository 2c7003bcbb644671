/*
 * Builds store and vault together and hands out the store locked.
 */
#include "vault/core.hpp"

namespace zevrol {

Core::Core(Store store, KdfParams params) : store_(std::move(store)), vault_(params) {}

StoreGuard Core::lock_store() { return StoreGuard(std::unique_lock(store_mutex_), store_); }

}  // namespace zevrol
