/*
 * Puts the store of a Core behind the known-hosts and host-password interfaces. Each operation
 * takes a guard from lock_store() and hands it to one store function, and the guard is released
 * only after the result has been built.
 */
#include "ssh/connection/core_access.hpp"

#include "core/core.hpp"
#include "keys/key.hpp"
#include "store/hosts.hpp"
#include "store/known_hosts.hpp"

namespace zevrol {

namespace {

class CoreKnownHosts final : public KnownHostsAccess {
 public:
  explicit CoreKnownHosts(std::shared_ptr<Core> core) : core_(std::move(core)) {}

  Result<std::vector<KnownHost>> list() override {
    StoreGuard guard = core_->lock_store();
    return list_known_hosts(guard);
  }

  Status save(std::string_view address, std::uint16_t port, const PresentedHostKey& key) override {
    // Only the key type and blob come from the presented key; the third field stays empty.
    const PublicKey public_key{key.key_type, key.blob, {}};
    StoreGuard guard = core_->lock_store();
    return save_known_host_key(guard, address, port, public_key);
  }

  Result<std::vector<std::string>> key_types(std::string_view address, std::uint16_t port) override {
    StoreGuard guard = core_->lock_store();
    return known_host_key_types(guard, address, port);
  }

 private:
  // Shared, so the Core lives at least as long as this object.
  std::shared_ptr<Core> core_;
};

}  // namespace

std::shared_ptr<KnownHostsAccess> core_known_hosts(std::shared_ptr<Core> core) {
  return std::make_shared<CoreKnownHosts>(std::move(core));
}

Status CoreHostPasswords::save_host_password(std::string_view host_id, const SecretString& password) {
  StoreGuard guard = core_.lock_store();
  // The qualifier is needed: inside the class the plain name finds this member, which hides the
  // namespace's function.
  return zevrol::save_host_password(guard, core_.vault(), host_id, password);
}

}  // namespace zevrol
