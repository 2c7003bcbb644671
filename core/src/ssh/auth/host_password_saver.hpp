#pragma once
// Where the sign-in saves a typed password when the user asks: sealed with
// its stored host. The sign-in never reaches the store itself.

#include <string_view>

#include "base/secret.hpp"
#include "error/result.hpp"

namespace zevrol {

class HostPasswordSaver {
 public:
  virtual ~HostPasswordSaver() = default;
  // Takes the store's lock for itself and releases it before returning.
  virtual Status save_host_password(std::string_view host_id, const SecretString& password) = 0;
};

}  // namespace zevrol
