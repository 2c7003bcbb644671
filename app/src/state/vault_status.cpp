/*
 * Collects the vault's state from the store and the vault, and writes it as one JSON object for
 * the page.
 */
#include "state/vault_status.hpp"

#include "base/json_writer.hpp"
#include "store/settings.hpp"

namespace zevrol::app {

// A default status gives
// {"setUp":false,"unlocked":false,"unlockWithKeychain":false,"minPasswordChars":8}. The text is
// complete only after close.
std::string vault_status_json(const VaultStatus& status) {
  std::string out;
  JsonObjectWriter object(out);
  object.bool_field("setUp", status.set_up);
  object.bool_field("unlocked", status.unlocked);
  object.bool_field("unlockWithKeychain", status.unlock_with_keychain);
  object.uint_field("minPasswordChars", status.min_password_chars);
  object.close();
  return out;
}

std::variant<VaultStatus, CommandError> current_vault_status(const AppState& state) {
  Gate gate = require_services(state);
  if (!gate.ok()) return std::move(gate.error());
  const Core& core = *gate.services().core;
  VaultStatus status;
  status.min_password_chars = static_cast<std::uint32_t>(kMinPasswordChars);
  // One guard covers both store reads and the look at the vault, so the fields belong to the same
  // moment as far as the store is concerned. If either read fails, its error is returned and no
  // half-filled status gets out.
  const StoreGuard guard = gate.services().core->lock_store();
  auto set_up = vault_is_set_up(guard);
  if (!set_up.ok()) return to_command_error(std::move(set_up).error());
  status.set_up = *set_up;
  status.unlocked = core.vault().is_unlocked();
  auto keychain = get_bool_setting(guard, "unlockWithKeychain", false);
  if (!keychain.ok()) return to_command_error(std::move(keychain).error());
  status.unlock_with_keychain = *keychain;
  return status;
}

}  // namespace zevrol::app
