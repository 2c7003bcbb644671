#pragma once
// The Core behind the interfaces the SSH code reads and writes local data
// through. Each call holds the store's lock for one store operation only,
// never across a question or a network wait.

#include <memory>

#include "ssh/auth/host_password_saver.hpp"
#include "ssh/connection/known_hosts_access.hpp"

namespace zevrol {

class Core;

// The confirmed keys in the store of the Core.
std::shared_ptr<KnownHostsAccess> core_known_hosts(std::shared_ptr<Core> core);

// Saves into the store of `core`, sealed by its vault; `core` outlives it.
class CoreHostPasswords final : public HostPasswordSaver {
 public:
  explicit CoreHostPasswords(Core& core) : core_(core) {}
  Status save_host_password(std::string_view host_id, const SecretString& password) override;

 private:
  Core& core_;
};

}  // namespace zevrol
