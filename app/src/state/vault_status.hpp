#pragma once
// The vault's state as the page sees it.

#include <string>
#include <variant>

#include "state/app_state.hpp"

namespace zevrol::app {

struct VaultStatus {
  bool set_up = false;
  bool unlocked = false;
  bool unlock_with_keychain = false;
  std::uint32_t min_password_chars = 8;
};

// {"setUp","unlocked","unlockWithKeychain","minPasswordChars"}, compact.
std::string vault_status_json(const VaultStatus& status);

// Read under the store's lock (the vault's lock taken after it); the kept
// start-up error without services.
std::variant<VaultStatus, CommandError> current_vault_status(const AppState& state);

}  // namespace zevrol::app
