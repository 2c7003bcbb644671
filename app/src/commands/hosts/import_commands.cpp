/*
 * Decodes the arguments of the known-host and import commands, runs them against the store and
 * writes the results as JSON. A run method starts only from a complete command, passes a failed
 * result to refuse, and otherwise answers with JSON or null. The known-host commands hold the
 * store's lock for their whole run, while the two import commands leave locking to the functions
 * they call.
 */
#include "commands/hosts/import_commands.hpp"

#include "base/json_writer.hpp"
#include "store/known_hosts.hpp"
#include "text/utf8.hpp"

namespace zevrol::app {

namespace {

using Passphrases = std::map<std::string, SecretString, std::less<>>;

// Stops at the first bad member and returns its error. Repeated names are refused before the loop,
// because insert_or_assign would replace an earlier passphrase without reporting it.
Parsed<Passphrases> to_passphrases(const Json& value) {
  if (!value.is_object()) return Parsed<Passphrases>::fail(invalid_type(value, "a map"));
  if (auto repeated = repeated_member(value)) return Parsed<Passphrases>::fail(duplicate_field(*repeated));
  Passphrases out;
  for (auto it = value.begin(); it != value.end(); ++it) {
    auto text = to_secret(it.value());
    if (!text.ok()) return text.pass_on<Passphrases>();
    out.insert_or_assign(it.key(), text.take());
  }
  return out;
}

}  // namespace

Parsed<ImportChoice> read_import_choice(const Json& value) {
  ImportChoice choice;
  if (value.is_array()) {
    // A longer array is refused, not cut short: four elements fail with the length 4.
    if (value.size() > 3) {
      return Parsed<ImportChoice>::fail(invalid_length(value.size(), "struct ImportChoice with 3 elements"));
    }
    // This reader wraps an empty object and serves only to collect errors from the positional
    // values, so one check covers all three. With [["web"]] only aliases is set; the other two
    // keep their defaults.
    RecordReader none(Json::object(), "struct ImportChoice");
    if (value.size() > 0) choice.aliases = none.take(to_texts(value[0]));
    if (value.size() > 1) choice.group_id = none.take(to_optional_text(value[1]));
    if (value.size() > 2) choice.passphrases = none.take(to_passphrases(value[2]));
    if (!none.ok()) return none.failed<ImportChoice>();
    return choice;
  }
  RecordReader record(value, "struct ImportChoice");
  choice.aliases = record.defaulted<std::vector<std::string>>("aliases", to_texts, {});
  choice.group_id = record.defaulted<std::optional<std::string>>("groupId", to_optional_text, {});
  choice.passphrases = record.defaulted<Passphrases>("passphrases", to_passphrases, {});
  if (!record.ok()) return record.failed<ImportChoice>();
  return choice;
}

std::string known_hosts_json(const std::vector<KnownHost>& hosts) {
  std::string out = "[";
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    if (i > 0) out.push_back(',');
    // The writer appends straight to out, so close must run before the next comma or the final
    // bracket is added.
    JsonObjectWriter object(out);
    object.string_field("address", hosts[i].address);
    object.uint_field("port", hosts[i].port);
    object.string_field("keyType", hosts[i].key_type);
    object.string_field("fingerprint", hosts[i].fingerprint);
    object.int_field("addedAt", hosts[i].added_at);
    object.close();
  }
  out.push_back(']');
  return out;
}

CommandReply KnownHostsListCommand::run(CommandTask& task) {
  // Held until the reply is built, so the list is read and written out under one lock.
  const StoreGuard guard = task.services->core->lock_store();
  auto hosts = list_known_hosts(guard);
  if (!hosts.ok()) return refuse(std::move(hosts).error());
  return answer_json(known_hosts_json(*hosts));
}

std::optional<KnownHostsForgetCommand> KnownHostsForgetCommand::read(CommandTask& task) {
  std::string address = task.args.text("address");
  const std::uint16_t port = task.args.u16("port");
  return when_read(task, KnownHostsForgetCommand{std::move(address), port});
}

CommandReply KnownHostsForgetCommand::run(CommandTask& task) {
  StoreGuard guard = task.services->core->lock_store();
  auto forgotten = forget_known_host(guard, address, port);
  if (!forgotten.ok()) return refuse(std::move(forgotten).error());
  return answer_null();
}

std::optional<HostsImportPreviewCommand> HostsImportPreviewCommand::read(CommandTask& task) {
  std::optional<std::string> given = task.args.optional_text("path");
  // Must come before the test of given: a malformed path also leaves it without a usable value,
  // and must not fall back to the user's own file.
  if (!task.args.ok()) return std::nullopt;
  if (given) return HostsImportPreviewCommand{std::filesystem::path(*given)};
  auto own = default_ssh_config_path();
  if (!own) {
    return task.reject<HostsImportPreviewCommand>(invalid_input("This computer has no home folder. Pick the file."));
  }
  return HostsImportPreviewCommand{std::move(*own)};
}

CommandReply HostsImportPreviewCommand::run(CommandTask& task) {
  // Takes the store's lock itself, only once the files are read.
  auto preview = preview_ssh_config(*task.services->core, path);
  if (!preview.ok()) return refuse(std::move(preview).error());
  // A file path may hold bytes that are not valid UTF-8, which JSON text can't carry, so the
  // preview gets a lossy copy for display.
  preview->path = lossy_text(path.string());
  std::string out;
  serialize_import_preview(*preview, out);
  return answer_json(std::move(out));
}

std::optional<HostsImportCommand> HostsImportCommand::read(CommandTask& task) {
  std::string path = task.args.text("path");
  ImportChoice choice = task.args.required<ImportChoice>("choice", read_import_choice);
  return when_read(task, HostsImportCommand{std::move(path), std::move(choice)});
}

CommandReply HostsImportCommand::run(CommandTask& task) {
  // Reads the files and decodes the keys before it takes the store's lock.
  auto summary = import_ssh_config(*task.services->core, path, choice);
  // Runs before the result is checked, so the passphrases are wiped after a failed import as well
  // as after a successful one.
  for (auto& [file, passphrase] : choice.passphrases) passphrase.wipe();
  if (!summary.ok()) return refuse(std::move(summary).error());
  std::string out;
  serialize_import_summary(*summary, out);
  return answer_json(std::move(out));
}

}  // namespace zevrol::app
