#pragma once
// The Keychain of the desktop program: the vault's data-key entry in the
// Secret Service (secret_service/), its failures worded for the user.

#include <memory>

#include "keychain/keychain.hpp"
#include "keychain/secret_service/secret_service_keychain.hpp"

namespace zevrol::app {

class SystemKeychain final : public Keychain {
 public:
  explicit SystemKeychain(KeychainLimits limits = {}) : calls_(limits) {}

  ReadOutcome read() override;
  std::optional<CommandError> store(SecretString text) override;
  std::optional<CommandError> remove() override;
  // Logs "no usable keychain ({})" when it answers false.
  bool probe() override;

 private:
  SecretServiceKeychain calls_;
};

}  // namespace zevrol::app
