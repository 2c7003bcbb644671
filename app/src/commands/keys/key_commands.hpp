#pragma once
// The key chain commands: list, inspect, import, generate, rename, delete
// and install on a host.

#include <optional>
#include <string>

#include "base/secret.hpp"
#include "error/command_error.hpp"
#include "foundation/readers.hpp"
#include "keys/codec.hpp"
#include "task/command_task.hpp"

namespace zevrol::app {

// The largest key file read; a larger one is refused unread.
inline constexpr std::size_t kMaxKeyFileBytes = 262144;

// The key text of a source: pasted text as it is; a file only when it is a
// regular file of at most kMaxKeyFileBytes (opened without blocking), its
// bytes made UTF-8 with U+FFFD for each invalid sequence.
std::variant<SecretString, CommandError> read_key_file(const KeySource& source);
// Code "invalid", "Can't read {path}: {reason}."
CommandError key_file_read_error(std::string_view path, std::string_view reason);

struct KeysListCommand {
  static std::optional<KeysListCommand> read(CommandTask&) { return KeysListCommand{}; }
  CommandReply run(CommandTask& task);
};

struct KeysInspectCommand {
  KeySource source;
  static std::optional<KeysInspectCommand> read(CommandTask& task);
  CommandReply run(CommandTask& task);
};

struct KeysImportCommand {
  std::string name;
  KeySource source;
  std::optional<SecretString> passphrase;
  static std::optional<KeysImportCommand> read(CommandTask& task);
  CommandReply run(CommandTask& task);
};

struct KeysGenerateCommand {
  std::string name;
  KeyKind kind = KeyKind::Ed25519;
  std::string comment;
  static std::optional<KeysGenerateCommand> read(CommandTask& task);
  CommandReply run(CommandTask& task);
};

struct KeysRenameCommand {
  std::string id;
  std::string name;
  static std::optional<KeysRenameCommand> read(CommandTask& task);
  CommandReply run(CommandTask& task);
};

struct KeysDeleteCommand {
  std::string id;
  static std::optional<KeysDeleteCommand> read(CommandTask& task);
  CommandReply run(CommandTask& task);
};

struct KeysInstallCommand {
  std::string id;
  std::string host_id;
  static std::optional<KeysInstallCommand> read(CommandTask& task);
  CommandReply run(CommandTask& task);
};

// "ed25519" or "rsa4096", exactly.
Parsed<KeyKind> read_key_kind(const Json& value);

}  // namespace zevrol::app
