/*
 * Holds the fixed table that ties a command's name to its argument and result descriptions, its
 * vault rule and the function that runs it. dispatch_command asks find_command for a row and calls
 * the row's run pointer on the pool. The rows have static storage and do not change, so a row
 * pointer stays valid for as long as a posted task needs it.
 */
#include "dispatch/command_table.hpp"

#include <array>

#include "commands/app/app_commands.hpp"
#include "commands/hosts/host_commands.hpp"
#include "commands/hosts/import_commands.hpp"
#include "commands/keys/key_commands.hpp"
#include "commands/terminal/terminal_commands.hpp"
#include "commands/vault/vault_commands.hpp"
#include "task/command_task.hpp"

namespace zevrol::app {

namespace {

using enum VaultRule;

// Builds a row for the command type C. Taking the address of run_command<C> is what links the name
// to the type, so the rest of the program can call any command through one plain function pointer.
// The activity flag is off unless a row passes it.
template <class C>
constexpr CommandRow row(std::string_view name, std::string_view arguments, std::string_view result, VaultRule rule,
                         bool records_activity = false) {
  return CommandRow{name, arguments, result, rule, records_activity, &run_command<C>};
}

// Gives the trailing true in a row a readable name.
constexpr bool kRecordsActivity = true;

// Adding a command means adding a row and raising the count: too many rows do not compile, while
// too few leave blank rows at the end. The argument and result texts are descriptions and do no
// parsing here; the keys really read are those in the command's own read(), so change both
// together, as with "current" and "new" of vault_change_password. Store has to let calls through
// while the vault is locked, since vault_unlock carries it; terminal_resize, terminal_ack and the
// two terminal close commands have it too, so a locked vault does not refuse them.
const std::array<CommandRow, 43> kCommands{{
    row<AppInfoCommand>("app_info", "", "AppInfo", None),
    row<PromptAnswerCommand>("prompt_answer", R"("id": text; "answer": Answer)", "true or false", Unlocked),
    row<SettingsAllCommand>("settings_all", "", "object: setting key to text", Store),
    row<SettingsSetCommand>("settings_set", R"("key": text; "value": text)", "null", Unlocked),
    row<HostsListCommand>("hosts_list", "", "HostsList", Unlocked),
    row<HostsCreateCommand>("hosts_create", R"("input": HostInput)", "Host", Unlocked),
    row<HostsUpdateCommand>("hosts_update", R"("id": text; "input": HostInput)", "Host", Unlocked),
    row<HostsDuplicateCommand>("hosts_duplicate", R"("id": text)", "Host", Unlocked),
    row<HostsDeleteCommand>("hosts_delete", R"("id": text)", "null", Unlocked),
    row<HostsMoveCommand>("hosts_move", R"("ids": [text]; "groupId": text or null)", "null", Unlocked),
    row<HostsEnvCommand>("hosts_env", R"("id": text)", "[EnvVar]", Unlocked),
    row<GroupsCreateCommand>("groups_create", R"("name": text; "parentId": text or null)", "HostGroup", Unlocked),
    row<GroupsRenameCommand>("groups_rename", R"("id": text; "name": text)", "HostGroup", Unlocked),
    row<GroupsMoveCommand>("groups_move", R"("id": text; "parentId": text or null)", "HostGroup", Unlocked),
    row<GroupsDeleteCommand>("groups_delete", R"("id": text)", "null", Unlocked),
    row<HostsImportPreviewCommand>("hosts_import_preview", R"("path": text or null)", "ImportPreview", Unlocked),
    row<HostsImportCommand>("hosts_import", R"("path": text; "choice": ImportChoice)", "ImportSummary", Unlocked),
    row<KnownHostsListCommand>("known_hosts_list", "", "[KnownHost]", Unlocked),
    row<KnownHostsForgetCommand>("known_hosts_forget", R"("address": text; "port": u16)", "null", Unlocked),
    row<KeysListCommand>("keys_list", "", "[SshKey]", Unlocked),
    row<KeysInspectCommand>("keys_inspect", R"("source": KeySource)", "KeyInspection", Unlocked),
    row<KeysImportCommand>("keys_import", R"("name": text; "source": KeySource; "passphrase": text or null)", "SshKey",
                           Unlocked),
    row<KeysGenerateCommand>("keys_generate", R"("name": text; "kind": "ed25519" or "rsa4096"; "comment": text)",
                             "SshKey", Unlocked),
    row<KeysRenameCommand>("keys_rename", R"("id": text; "name": text)", "SshKey", Unlocked),
    row<KeysDeleteCommand>("keys_delete", R"("id": text)", "null", Unlocked),
    row<KeysInstallCommand>("keys_install", R"("id": text; "hostId": text)", "true or false", Unlocked),
    row<TerminalOpenCommand>(
        "terminal_open",
        R"("id": text; "target": Target; "size": TerminalSize; "firstCommand": text or null; "channel": channel id)",
        "null", Unlocked),
    row<TerminalWriteCommand>("terminal_write", R"(raw body; header "x-zevrol-terminal": id)", "true or false",
                              Unlocked),
    row<TerminalResizeCommand>("terminal_resize", R"("id": text; "size": TerminalSize)", "null", Store),
    row<TerminalAckCommand>("terminal_ack", R"("id": text; "bytes": u64)", "null", Store),
    row<TerminalRetryCommand>("terminal_retry", R"("id": text)", "null", Unlocked),
    row<TerminalStopWaitingCommand>("terminal_stop_waiting", R"("id": text)", "null", Unlocked),
    row<TerminalCloseCommand>("terminal_close", R"("id": text)", "null", Store),
    row<TerminalCloseAllCommand>("terminal_close_all", "", "null", Store),
    row<VaultStatusCommand>("vault_status", "", "VaultStatus", Store),
    row<VaultSetUpCommand>("vault_set_up", R"("password": text)", "VaultStatus", Store, kRecordsActivity),
    row<VaultUnlockCommand>("vault_unlock", R"("password": text)", "VaultStatus", Store, kRecordsActivity),
    row<VaultUnlockWithKeychainCommand>("vault_unlock_with_keychain", "", "VaultStatus", Store, kRecordsActivity),
    row<VaultLockCommand>("vault_lock", "", "null", None),
    row<VaultTouchCommand>("vault_touch", "", "null", None),
    row<VaultChangePasswordCommand>("vault_change_password", R"("current": text; "new": text)", "null", Unlocked),
    row<VaultKeychainAvailableCommand>("vault_keychain_available", "", "true or false", None),
    row<VaultSetKeychainCommand>("vault_set_keychain", R"("enabled": bool; "password": text or null)", "VaultStatus",
                                 Unlocked),
}};

}  // namespace

// A view of the table in its written order; nothing is copied.
std::span<const CommandRow> command_table() { return kCommands; }

// Compares the names one by one from the top and returns the first match, so a second row with the
// same name would not be reached. "hosts_list" is found at the fifth row; "Hosts_List" runs
// through all 43 and gives null.
const CommandRow* find_command(std::string_view name) {
  for (const CommandRow& row : kCommands) {
    // The loop variable is a reference, so this is the address of the table's own row and not of a
    // local copy.
    if (row.name == name) return &row;
  }
  return nullptr;
}

}  // namespace zevrol::app
