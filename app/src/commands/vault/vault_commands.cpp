/*
 * Runs the vault commands: they change the vault through the Core under a store guard, wipe the
 * passwords they were given and answer, often with a freshly read vault status. The guard lives
 * inside a small lambda or helper, so it is gone before the wipe, the reply and the keychain
 * calls; a slow keychain therefore does not hold up the store. Two things have to stay in step
 * here: the data key kept in the keychain and the setting "unlockWithKeychain" that says whether
 * to use it.
 */
#include "commands/vault/vault_commands.hpp"

#include <fmt/format.h>

#include "state/vault_status.hpp"
#include "store/settings.hpp"
#include "task/command_context.hpp"

namespace zevrol::app {

namespace {

// Reads the status anew after a change, so the reply shows the state the command left behind. If
// that read fails, its error is the reply, though the change before it stands.
CommandReply answer_status(const AppState& state) {
  auto status = current_vault_status(state);
  if (auto* error = std::get_if<CommandError>(&status)) return refuse(std::move(*error));
  return answer_json(vault_status_json(std::get<VaultStatus>(status)));
}

// Takes its own guard, so it is called where the caller's guard has already gone. The setting is
// stored as text, not as a boolean.
Status disable_keychain_unlock(Core& core) {
  StoreGuard guard = core.lock_store();
  return set_setting(guard, "unlockWithKeychain", "false");
}

}  // namespace

CommandReply VaultStatusCommand::run(CommandTask& task) { return answer_status(task.state); }

std::optional<VaultSetUpCommand> VaultSetUpCommand::read(CommandTask& task) {
  VaultSetUpCommand command{task.args.secret("password")};
  // A failed read gives an empty secret, so ok() must be asked before the command is passed on to
  // run().
  if (!task.args.ok()) return std::nullopt;
  return command;
}

CommandReply VaultSetUpCommand::run(CommandTask& task) {
  Core& core = *task.services->core;
  Status done = [&] {
    StoreGuard guard = core.lock_store();
    return set_up_vault(core.vault(), guard, password.view());
  }();
  // Wiped after the lambda, which still borrows the password through view(), and before the result
  // is looked at, so that a refusal wipes it too.
  password.wipe();
  if (!done.ok()) return refuse(std::move(done).error());
  return answer_status(task.state);
}

std::optional<VaultUnlockCommand> VaultUnlockCommand::read(CommandTask& task) {
  VaultUnlockCommand command{task.args.secret("password")};
  if (!task.args.ok()) return std::nullopt;
  return command;
}

CommandReply VaultUnlockCommand::run(CommandTask& task) {
  Core& core = *task.services->core;
  Status done = [&] {
    const StoreGuard guard = core.lock_store();
    return unlock_vault(core.vault(), guard, password.view());
  }();
  // As in set-up: after the last use of view(), ahead of both ways out.
  password.wipe();
  if (!done.ok()) return refuse(std::move(done).error());
  return answer_status(task.state);
}

CommandReply VaultUnlockWithKeychainCommand::run(CommandTask& task) {
  auto status = current_vault_status(task.state);
  if (auto* error = std::get_if<CommandError>(&status)) return refuse(std::move(*error));
  const VaultStatus& now = std::get<VaultStatus>(status);
  // With the switch off or the vault already open there is nothing to do: the current status is
  // the answer, not an error, and the keychain is not touched.
  if (!now.unlock_with_keychain || now.unlocked) return answer_json(vault_status_json(now));

  auto read = task.context.keychain().read();
  if (auto* error = std::get_if<CommandError>(&read)) return refuse(std::move(*error));
  auto& kept = std::get<std::optional<SecretString>>(read);
  // The keychain could be read but had no key in it; a failing keychain was refused above with its
  // own error.
  if (!kept) {
    return refuse(
        keychain_failure("The system keychain no longer holds Zevrol's key. Unlock with your master password."));
  }
  Gate gate = require_services(task.state);
  if (!gate.ok()) return refuse(std::move(gate.error()));
  Core& core = *gate.services().core;
  Status done = [&] {
    const StoreGuard guard = core.lock_store();
    // What the keychain keeps is the data key itself, as export_data_key gave it, so no master
    // password takes part in this unlock.
    return unlock_with_data_key(core.vault(), guard, kept->view());
  }();
  kept->wipe();
  if (!done.ok()) return refuse(std::move(done).error());
  return answer_status(task.state);
}

// Answers null rather than a status, and works on the state alone without task.services.
CommandReply VaultLockCommand::run(CommandTask& task) {
  lock_and_announce(task.state);
  return answer_null();
}

CommandReply VaultTouchCommand::run(CommandTask& task) {
  task.state.record_activity();
  return answer_null();
}

std::optional<VaultChangePasswordCommand> VaultChangePasswordCommand::read(CommandTask& task) {
  // Braces evaluate from left to right, so "current" is read first: with both missing, the
  // argument error names "current".
  VaultChangePasswordCommand command{task.args.secret("current"), task.args.secret("new")};
  if (!task.args.ok()) return std::nullopt;
  return command;
}

CommandReply VaultChangePasswordCommand::run(CommandTask& task) {
  Core& core = *task.services->core;
  Status changed = [&] {
    StoreGuard guard = core.lock_store();
    return change_master_password(core.vault(), guard, current.view(), replacement.view());
  }();
  current.wipe();
  replacement.wipe();
  // Past this line the new password is in force. The rest only brings the keychain into line, and
  // a refusal from there does not undo the change.
  if (!changed.ok()) return refuse(std::move(changed).error());

  auto status = current_vault_status(task.state);
  if (auto* error = std::get_if<CommandError>(&status)) return refuse(std::move(*error));
  // Without keychain unlock there is no kept key to replace.
  if (!std::get<VaultStatus>(status).unlock_with_keychain) return answer_null();

  // The keychain holds the old data key: store the new one, or switch the
  // keychain unlock off so that it never offers a key that no longer opens.
  std::optional<CommandError> failure;
  if (auto exported = export_data_key(core.vault()); !exported.ok()) {
    failure = to_command_error(std::move(exported).error());
  } else {
    failure = task.context.keychain().store(std::move(exported).value());
  }
  if (!failure) return answer_null();
  // The setting goes off before the key is removed. Once it is off, VaultUnlockWithKeychainCommand
  // stops before reading the keychain, so the result of remove() can be dropped.
  if (auto off = disable_keychain_unlock(core); !off.ok()) return refuse(std::move(off).error());
  (void)task.context.keychain().remove();
  // A refusal although the password did change, which is why the message says so first and then
  // gives the keychain's own reason.
  return refuse(keychain_failure(
      fmt::format("The master password was changed, but unlocking with the system keychain was switched off: {}",
                  failure->message)));
}

CommandReply VaultKeychainAvailableCommand::run(CommandTask& task) {
  return answer_bool(task.context.keychain().probe());
}

std::optional<VaultSetKeychainCommand> VaultSetKeychainCommand::read(CommandTask& task) {
  // The password may be absent or null, as switching off does not need it.
  VaultSetKeychainCommand command{task.args.boolean("enabled"), task.args.optional_secret("password")};
  if (!task.args.ok()) return std::nullopt;
  return command;
}

namespace {

Status write_keychain_setting(Core& core, bool enabled) {
  StoreGuard guard = core.lock_store();
  return set_setting(guard, "unlockWithKeychain", enabled ? "true" : "false");
}

}  // namespace

// Off and on run in opposite orders. Switching off writes the setting and then removes the key;
// switching on proves the password, stores the key and writes the setting last. Either way a
// keychain failure in between does not leave the setting newly "true" without a stored key.
CommandReply VaultSetKeychainCommand::run(CommandTask& task) {
  Core& core = *task.services->core;
  if (!enabled) {
    if (password) password->wipe();  // not used to switch off
    // Switching off must hold even when the keychain is broken: a setting
    // left "true" would have every start wait on that keychain first.
    if (Status written = write_keychain_setting(core, false); !written.ok()) return refuse(std::move(written).error());
    // The switch is already off at this point; the refusal only reports that the key is still in
    // the keychain.
    if (auto failure = task.context.keychain().remove()) {
      return refuse(keychain_failure(
          fmt::format("Unlocking with the system keychain was switched off, but Zevrol's key could not be removed from "
                      "the system keychain: {}",
                      failure->message)));
    }
    return answer_status(task.state);
  }
  Status verified = [&]() -> Status {
    const StoreGuard guard = core.lock_store();
    // ZV_TRY leaves the lambda at the first failure, so confirm_key runs only after the password
    // was accepted, under the same guard.
    ZV_TRY(verify_master_password(guard, password ? password->view() : std::string_view()));
    // A key another instance's password change left stale must not be kept.
    return core.vault().confirm_key(guard);
  }();
  if (password) password->wipe();
  if (!verified.ok()) return refuse(std::move(verified).error());
  auto exported = export_data_key(core.vault());
  if (!exported.ok()) return refuse(std::move(exported).error());
  // A failed store ends the command here, with the setting as it was.
  if (auto failure = task.context.keychain().store(std::move(exported).value())) return refuse(std::move(*failure));
  if (Status written = write_keychain_setting(core, true); !written.ok()) return refuse(std::move(written).error());
  return answer_status(task.state);
}

}  // namespace zevrol::app
