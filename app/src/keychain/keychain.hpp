#pragma once
// The system keychain as the vault commands use it: one entry that keeps a
// copy of the vault's data key (service = the application id, account
// "vault-data-key"), and a probe of whether the keychain answers at all.
//
// Each operation blocks its caller up to its limit (60 seconds for read,
// store and delete, 4 for the probe) and never longer; a keychain that does
// not answer in time is a failure ("the keychain did not answer"). Failures
// come back as the CommandError of keychain_unusable (code "keychain").

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/secret.hpp"
#include "error/command_error.hpp"

namespace zevrol::app {

inline constexpr std::string_view kKeychainAccount = "vault-data-key";
inline constexpr std::string_view kKeychainProbeAccount = "zevrol-keychain-probe";

class Keychain {
 public:
  // The stored text, or nothing when no entry exists.
  using ReadOutcome = std::variant<std::optional<SecretString>, CommandError>;

  virtual ~Keychain() = default;
  virtual ReadOutcome read() = 0;
  // Creates or replaces the entry; nothing on success.
  virtual std::optional<CommandError> store(SecretString text) = 0;
  // No entry counts as deleted; nothing on success.
  virtual std::optional<CommandError> remove() = 0;
  // true when the keychain answered; false (logged) otherwise. Never fails.
  virtual bool probe() = 0;
};

// Code "keychain", "The system keychain can't be used: {}. Unlock Zevrol
// with your master password."
CommandError keychain_unusable(std::string_view words);
// Code "keychain" with the message unchanged.
CommandError keychain_failure(std::string message);

// A system without a usable keychain: every operation fails with "this
// computer has no keychain" and the probe answers false.
class NoKeychain final : public Keychain {
 public:
  ReadOutcome read() override;
  std::optional<CommandError> store(SecretString text) override;
  std::optional<CommandError> remove() override;
  bool probe() override;
};

}  // namespace zevrol::app
