/*
 * Reads, decodes and generates SSH keys, and manages the stored ones. Import and generation do
 * their slow work first, then check that the vault is unlocked, and only then take the store's
 * lock and hand the private key to add_ssh_key. Listing, renaming and deleting need just the lock,
 * inspection needs neither lock nor vault, and installation is left to a hook from the command
 * context.
 */
#include "commands/keys/key_commands.hpp"

#include <fmt/format.h>

#include "base/json_writer.hpp"
#include "import/ssh_config.hpp"
#include "store/ssh_keys.hpp"
#include "task/command_context.hpp"
#include "text/utf8.hpp"

namespace zevrol::app {

namespace {

constexpr std::string_view kNotGenerated = "The key could not be generated. Try again.";

// Shared ending of import, generate and rename: an error becomes a refusal, a key becomes its
// JSON.
CommandReply answer_key(Result<SshKey> key) {
  if (!key.ok()) return refuse(std::move(key).error());
  return answer_json(serialize_ssh_key(*key));
}

// Replaces invalid UTF-8 in place, keeping every copy in wiped buffers.
void make_lossy_utf8(SecretString& text) {
  // The valid prefix is as long as the text only when all of it is valid. Returning here avoids
  // making a plain string copy of the secret.
  if (valid_utf8_prefix(text.view()).size() == text.size()) return;
  std::string lossy = lossy_text(text.view());
  text.wipe();
  text.append(lossy);
  // An ordinary string would leave the key text in freed memory, so its whole capacity is
  // overwritten, not just the used length.
  secure_zero(lossy.data(), lossy.capacity());
}

}  // namespace

// The reason is a clause without its full stop: "id_rsa" and "it is too large to be a key file"
// give "Can't read id_rsa: it is too large to be a key file."
CommandError key_file_read_error(std::string_view path, std::string_view reason) {
  return invalid_input(fmt::format("Can't read {}: {}.", path, reason));
}

std::variant<SecretString, CommandError> read_key_file(const KeySource& source) {
  // Returns a copy, so the source still holds the pasted secret and its owner has to wipe it.
  if (source.kind == KeySource::Kind::Text) return source.text;
  SecretString text;
  // A returned reason means failure; no reason means that text now holds the file's bytes.
  if (auto why = read_regular_file(source.path, kMaxKeyFileBytes, "it is too large to be a key file", text)) {
    return key_file_read_error(source.path, *why);
  }
  make_lossy_utf8(text);
  return text;
}

Parsed<KeyKind> read_key_kind(const Json& value) {
  if (!value.is_string()) return Parsed<KeyKind>::fail(invalid_type(value, "enum KeyKind"));
  const auto& text = value.get_ref<const std::string&>();
  if (auto kind = key_kind_from_name(text)) return *kind;
  return Parsed<KeyKind>::fail(unknown_variant(text, {"ed25519", "rsa4096"}));
}

CommandReply KeysListCommand::run(CommandTask& task) {
  const StoreGuard guard = task.services->core->lock_store();
  auto keys = list_ssh_keys(guard);
  if (!keys.ok()) return refuse(std::move(keys).error());
  std::string out = "[";
  for (std::size_t i = 0; i < keys->size(); ++i) {
    if (i > 0) out.push_back(',');
    serialize_ssh_key((*keys)[i], out);
  }
  out.push_back(']');
  return answer_json(std::move(out));
}

std::optional<KeysInspectCommand> KeysInspectCommand::read(CommandTask& task) {
  return when_read(task, KeysInspectCommand{task.args.required<KeySource>("source", read_key_source)});
}

// Looks only at the text, with no passphrase and no decoding, so an encrypted key can be described
// too. The reply carries the format name and the flag, not the key text.
CommandReply KeysInspectCommand::run(CommandTask&) {
  auto text = read_key_file(source);
  if (auto* error = std::get_if<CommandError>(&text)) return refuse(std::move(*error));
  const KeyClassification kind = classify_key_text(std::get<SecretString>(text).view());
  std::string out;
  JsonObjectWriter object(out);
  object.string_field("format", key_format_name(kind.format));
  object.bool_field("encrypted", kind.encrypted);
  object.close();
  return answer_json(std::move(out));
}

std::optional<KeysImportCommand> KeysImportCommand::read(CommandTask& task) {
  std::string name = task.args.text("name");
  KeySource source = task.args.required<KeySource>("source", read_key_source);
  std::optional<SecretString> passphrase = task.args.optional_secret("passphrase");
  return when_read(task, KeysImportCommand{std::move(name), std::move(source), std::move(passphrase)});
}

CommandReply KeysImportCommand::run(CommandTask& task) {
  // The file is read and the key opened without the store's lock, so a slow
  // file or a passphrase's key derivation holds up nobody else.
  auto text = read_key_file(source);
  // read_key_file made its own copy, so this one is wiped before any of the returns below.
  source.text.wipe();
  if (auto* error = std::get_if<CommandError>(&text)) return refuse(std::move(*error));
  // A null pointer stands for "no passphrase given", which stays distinct from an empty
  // passphrase.
  Result<PrivateKey> key = decode_private_key(std::get<SecretString>(text), passphrase ? &*passphrase : nullptr);
  // The text and the passphrase are wiped before the result is checked, so a key that fails to
  // decode leaves neither in these buffers.
  std::get<SecretString>(text).wipe();
  if (passphrase) passphrase->wipe();
  if (!key.ok()) return refuse(std::move(key).error());

  // Checked after the decoding, because the vault may be locked while that runs and add_ssh_key
  // needs it. The gate also supplies the services used from here on.
  Gate gate = require_unlocked(task.state);
  if (!gate.ok()) return refuse(std::move(gate.error()));
  Core& core = *gate.services().core;
  StoreGuard guard = core.lock_store();
  return answer_key(add_ssh_key(guard, core.vault(), name, std::move(key).value()));
}

std::optional<KeysGenerateCommand> KeysGenerateCommand::read(CommandTask& task) {
  std::string name = task.args.text("name");
  const KeyKind kind = task.args.required<KeyKind>("kind", read_key_kind);
  std::string comment = task.args.text("comment");
  return when_read(task, KeysGenerateCommand{std::move(name), kind, std::move(comment)});
}

CommandReply KeysGenerateCommand::run(CommandTask& task) {
  // Optional so that it can be declared outside the try block and filled inside it, without
  // needing an empty Result.
  std::optional<Result<PrivateKey>> made;
  try {
    // The lambda owns its kind and comment, so the work does not reach into this object. The
    // comment field is moved from afterwards.
    made.emplace(task.context.run_blocking(
        [kind = kind, comment = std::move(comment)] { return generate_key_pair(kind, comment); }));
  } catch (...) {
    // Anything thrown gets this fixed message; a failure returned as a Result keeps its own error
    // in the check below.
    return refuse(invalid_input(std::string(kNotGenerated)));
  }
  if (!made->ok()) return refuse(std::move(*made).error());

  // The vault may have been locked while the key was being made.
  Gate gate = require_unlocked(task.state);
  if (!gate.ok()) return refuse(std::move(gate.error()));
  Core& core = *gate.services().core;
  StoreGuard guard = core.lock_store();
  return answer_key(add_ssh_key(guard, core.vault(), name, std::move(*made).value()));
}

std::optional<KeysRenameCommand> KeysRenameCommand::read(CommandTask& task) {
  std::string id = task.args.text("id");
  std::string name = task.args.text("name");
  return when_read(task, KeysRenameCommand{std::move(id), std::move(name)});
}

CommandReply KeysRenameCommand::run(CommandTask& task) {
  StoreGuard guard = task.services->core->lock_store();
  return answer_key(rename_ssh_key(guard, id, name));
}

std::optional<KeysDeleteCommand> KeysDeleteCommand::read(CommandTask& task) {
  return when_read(task, KeysDeleteCommand{task.args.text("id")});
}

CommandReply KeysDeleteCommand::run(CommandTask& task) {
  StoreGuard guard = task.services->core->lock_store();
  auto deleted = delete_ssh_key(guard, id);
  if (!deleted.ok()) return refuse(std::move(deleted).error());
  return answer_null();
}

std::optional<KeysInstallCommand> KeysInstallCommand::read(CommandTask& task) {
  std::string id = task.args.text("id");
  std::string host_id = task.args.text("hostId");
  return when_read(task, KeysInstallCommand{std::move(id), std::move(host_id)});
}

CommandReply KeysInstallCommand::run(CommandTask& task) {
  const KeyInstaller& installer = task.context.installer();
  // The hook may be empty, so it has to be tested before it is called.
  if (!installer) return refuse(invalid_input("Zevrol can't copy keys to a host in this build."));
  // No lock is taken here, since install_public_key locks the store itself and may then wait on
  // the network or on a question.
  auto outcome = installer(*task.services, task.state.prompts(), id, host_id, task.cancel);
  if (auto* error = std::get_if<CommandError>(&outcome)) return refuse(std::move(*error));
  return answer_bool(std::get<bool>(outcome));
}

}  // namespace zevrol::app
