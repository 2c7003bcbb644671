/*
 * Declares the vault commands as small types used in two steps: the static read() builds a command
 * from the call's arguments, or gives nothing when one can't be read, and run() does the work and
 * makes the reply. Commands without arguments skip the reading and return an empty object.
 * Passwords live in the command from read() until run() wipes them, so a command object that holds
 * one is good for a single run.
 */
#pragma once
// The nine vault commands: status, set-up, unlock (by password or from the
// keychain), lock, activity, password change, and the keychain switch.

#include <optional>

#include "base/secret.hpp"
#include "task/command_task.hpp"

namespace zevrol::app {

struct VaultStatusCommand {
  static std::optional<VaultStatusCommand> read(CommandTask&) { return VaultStatusCommand{}; }
  CommandReply run(CommandTask& task);
};

struct VaultSetUpCommand {
  SecretString password;
  static std::optional<VaultSetUpCommand> read(CommandTask& task);
  CommandReply run(CommandTask& task);
};

struct VaultUnlockCommand {
  SecretString password;
  static std::optional<VaultUnlockCommand> read(CommandTask& task);
  CommandReply run(CommandTask& task);
};

struct VaultUnlockWithKeychainCommand {
  static std::optional<VaultUnlockWithKeychainCommand> read(CommandTask&) { return VaultUnlockWithKeychainCommand{}; }
  CommandReply run(CommandTask& task);
};

struct VaultLockCommand {
  static std::optional<VaultLockCommand> read(CommandTask&) { return VaultLockCommand{}; }
  CommandReply run(CommandTask& task);
};

struct VaultTouchCommand {
  static std::optional<VaultTouchCommand> read(CommandTask&) { return VaultTouchCommand{}; }
  CommandReply run(CommandTask& task);
};

struct VaultChangePasswordCommand {
  SecretString current;
  // Named apart from its argument key because new is a C++ keyword.
  SecretString replacement;  // "new"
  static std::optional<VaultChangePasswordCommand> read(CommandTask& task);
  CommandReply run(CommandTask& task);
};

struct VaultKeychainAvailableCommand {
  static std::optional<VaultKeychainAvailableCommand> read(CommandTask&) { return VaultKeychainAvailableCommand{}; }
  CommandReply run(CommandTask& task);
};

struct VaultSetKeychainCommand {
  bool enabled = false;
  // Needed to switch on, where it is verified; when switching off it is wiped unused.
  std::optional<SecretString> password;
  static std::optional<VaultSetKeychainCommand> read(CommandTask& task);
  CommandReply run(CommandTask& task);
};

}  // namespace zevrol::app
