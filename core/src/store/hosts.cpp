/*
 * Stores and reads hosts: plain fields in hosts, tags in host_tags, password and environment
 * variables as sealed columns. Reads turn rows into records with host_from_row and add the tags
 * separately; they tell only whether a secret exists, and the load functions open one. create_host
 * and update_host clean the input with validate_host_input, pass it to write_host_row and read the
 * result back, all within one write transaction. duplicate_host opens the secrets of one host and
 * then goes through create_host, so a copy meets the same checks.
 */
#include "store/hosts.hpp"

#include <span>
#include <unordered_map>

#include "base/bytes.hpp"
#include "base/clock.hpp"
#include "base/json_writer.hpp"
#include "base/uuid.hpp"
#include "store/host_env_text.hpp"
#include "store/host_groups.hpp"
#include "store/sealed_columns.hpp"
#include "store/statement.hpp"
#include "store/store_guard.hpp"
#include "store/transaction.hpp"
#include "text/unicode.hpp"

namespace zevrol {

namespace {

// The 19 expressions every read of Host rows selects, in host_from_row's order.
#define ZV_HOST_COLUMNS                                                                   \
  "id, group_id, label, address, port, username, auth_method, password_enc IS NOT NULL, " \
  "key_id, jump_host_id, startup_command, env_enc IS NOT NULL, keepalive_secs, color, "   \
  "notes, record_log, last_connected_at, created_at, updated_at"

// Tells the user what is damaged when the opened text doesn't parse; it carries none of the
// content.
constexpr const char* kEnvCorrupt = "the host's environment variables";

// Sorts as the tag query in list_hosts does, so a host shows its tags in the same order whether
// read alone or in the list.
Result<std::vector<std::string>> tags_of(const StoreGuard& guard, std::string_view id) {
  ZV_TRY_ASSIGN(auto stmt,
                Statement::prepare(guard, "SELECT tag FROM host_tags WHERE host_id = ?1 ORDER BY tag COLLATE NOCASE"));
  ZV_TRY(stmt.bind(1, id));
  return collect_rows<std::string>(stmt, next_text_row);
}

// An absent value is bound as NULL and so clears the column. The SQL must take the host id as ?1
// and the sealed bytes as ?2.
Status set_sealed_column(StoreGuard& guard, const char* sql, std::string_view id,
                         const std::optional<std::vector<std::uint8_t>>& sealed) {
  ZV_TRY_ASSIGN(auto stmt, Statement::prepare(guard, sql));
  ZV_TRY(stmt.bind_all(id, sealed));
  return stmt.run();
}

}  // namespace

// Reads by position, so the indexes must follow ZV_HOST_COLUMNS exactly: a column added in the
// middle shifts every number after it. Positions 7 and 11 are the results of IS NOT NULL tests,
// which is how the record learns that a secret exists without its bytes being read. An unknown
// sign-in text becomes Password instead of failing the row.
Result<Host> host_from_row(const Statement& row) {
  Host host;
  ZV_TRY_ASSIGN(host.id, row.text(0));
  ZV_TRY_ASSIGN(host.group_id, row.optional_text(1));
  ZV_TRY_ASSIGN(host.label, row.text(2));
  ZV_TRY_ASSIGN(host.address, row.text(3));
  ZV_TRY_ASSIGN(host.port, row.u16(4));
  ZV_TRY_ASSIGN(host.username, row.text(5));
  ZV_TRY_ASSIGN(std::string method, row.text(6));
  host.auth_method = auth_method_from_text(method);
  ZV_TRY_ASSIGN(host.has_password, row.flag(7));
  ZV_TRY_ASSIGN(host.key_id, row.optional_text(8));
  ZV_TRY_ASSIGN(host.jump_host_id, row.optional_text(9));
  ZV_TRY_ASSIGN(host.startup_command, row.text(10));
  ZV_TRY_ASSIGN(host.has_env, row.flag(11));
  ZV_TRY_ASSIGN(host.keepalive_secs, row.u32(12));
  ZV_TRY_ASSIGN(host.color, row.text(13));
  ZV_TRY_ASSIGN(host.notes, row.text(14));
  ZV_TRY_ASSIGN(host.record_log, row.flag(15));
  ZV_TRY_ASSIGN(host.last_connected_at, row.optional_integer(16));
  ZV_TRY_ASSIGN(host.created_at, row.integer(17));
  ZV_TRY_ASSIGN(host.updated_at, row.integer(18));
  return host;
}

Result<Host> next_host_row(const Statement& row) { return host_from_row(row); }

Result<std::vector<Host>> collect_host_rows(Statement& stmt) { return collect_rows<Host>(stmt, next_host_row); }

// Uses two queries however many hosts there are: the first gathers all tags by host id, the second
// reads the hosts, and the loop joins them in memory.
Result<std::vector<Host>> list_hosts(const StoreGuard& guard) {
  std::unordered_map<std::string, std::vector<std::string>> tags;
  {
    ZV_TRY_ASSIGN(auto stmt,
                  Statement::prepare(guard, "SELECT host_id, tag FROM host_tags ORDER BY tag COLLATE NOCASE"));
    for (;;) {
      ZV_TRY_ASSIGN(bool has_row, stmt.step());
      if (!has_row) break;
      ZV_TRY_ASSIGN(std::string host_id, stmt.text(0));
      ZV_TRY_ASSIGN(std::string tag, stmt.text(1));
      // Rows arrive sorted by tag across all hosts, so appending keeps each host's own list sorted
      // as well.
      tags[host_id].push_back(std::move(tag));
    }
  }
  ZV_TRY_ASSIGN(auto stmt,
                Statement::prepare(guard, "SELECT " ZV_HOST_COLUMNS " FROM hosts ORDER BY label COLLATE NOCASE, id"));
  ZV_TRY_ASSIGN(auto hosts, collect_host_rows(stmt));
  for (auto& host : hosts) {
    // The list is moved out of the map, which relies on each host id turning up once. A host
    // without an entry keeps its empty list.
    if (auto found = tags.find(host.id); found != tags.end()) host.tags = std::move(found->second);
  }
  return hosts;
}

Result<Host> get_host(const StoreGuard& guard, std::string_view id) {
  ZV_TRY_ASSIGN(auto stmt, Statement::prepare(guard, "SELECT " ZV_HOST_COLUMNS " FROM hosts WHERE id = ?1"));
  ZV_TRY(stmt.bind(1, id));
  ZV_TRY_ASSIGN(bool has_row, stmt.step());
  if (!has_row) return not_found("host", std::string(id));
  ZV_TRY_ASSIGN(Host host, host_from_row(stmt));
  ZV_TRY_ASSIGN(host.tags, tags_of(guard, id));
  return host;
}

// Expects a row that already exists and an input that has passed validate_host_input. The UPDATE
// doesn't report an id that matches nothing, so create_host inserts the row first and update_host
// looks it up first. Several statements run here, and only the caller's transaction makes them one
// change.
Status write_host_row(StoreGuard& guard, const SecretSealer& sealer, std::string_view id, const HostInput& input) {
  {
    ZV_TRY_ASSIGN(
        auto update,
        Statement::prepare(guard,
                           "UPDATE hosts SET group_id = ?2, label = ?3, address = ?4, port = ?5, username = ?6, "
                           "auth_method = ?7, key_id = ?8, jump_host_id = ?9, startup_command = ?10, "
                           "keepalive_secs = ?11, color = ?12, notes = ?13, record_log = ?14, updated_at = ?15 "
                           "WHERE id = ?1"));
    // The values follow the parameter numbers, starting with the id as ?1. The startup command is
    // trimmed here because validation leaves it as typed.
    ZV_TRY(update.bind_all(id, input.group_id, input.label, input.address, input.port, input.username,
                           auth_method_text(input.auth_method), input.key_id, input.jump_host_id,
                           trim_white_space(input.startup_command), input.keepalive_secs, input.color, input.notes,
                           input.record_log, now_millis()));
    ZV_TRY(update.run());
  }

  // An absent password skips the block and leaves the column alone. An empty one leaves sealed
  // absent, so NULL is written; any other text is sealed and replaces the old value.
  if (input.password) {
    std::optional<std::vector<std::uint8_t>> sealed;
    if (!input.password->empty()) {
      ZV_TRY_ASSIGN(sealed,
                    seal_for_store(guard, sealer, SecretColumn::HostPassword, id, bytes_of(input.password->view())));
    }
    ZV_TRY(set_sealed_column(guard, "UPDATE hosts SET password_enc = ?2 WHERE id = ?1", id, sealed));
  }

  // Same three cases as the password: no list keeps the column, an empty list sets it to NULL, and
  // a filled list is sealed as one text.
  if (input.env) {
    std::optional<std::vector<std::uint8_t>> sealed;
    if (!input.env->empty()) {
      SecretString text = host_env_text(*input.env);
      // The result is held unchecked until the plain text is wiped. Checking it right away would
      // return on a failed seal and skip the wipe.
      auto sealing = seal_for_store(guard, sealer, SecretColumn::HostEnv, id, bytes_of(text.view()));
      text.wipe();
      ZV_TRY_ASSIGN(sealed, std::move(sealing));
    }
    ZV_TRY(set_sealed_column(guard, "UPDATE hosts SET env_enc = ?2 WHERE id = ?1", id, sealed));
  }

  // Tags are replaced as a whole: the old rows go and the new list is inserted, so a tag missing
  // from the input is gone afterwards. An empty list just removes them.
  ZV_TRY_ASSIGN(auto clear_tags, Statement::prepare(guard, "DELETE FROM host_tags WHERE host_id = ?1"));
  ZV_TRY(clear_tags.bind(1, id));
  ZV_TRY(clear_tags.run());
  ZV_TRY_ASSIGN(auto insert_tag, Statement::prepare(guard, "INSERT INTO host_tags (host_id, tag) VALUES (?1, ?2)"));
  for (const auto& tag : input.tags) {
    ZV_TRY(insert_tag.reset());
    ZV_TRY(insert_tag.bind_all(id, tag));
    ZV_TRY(insert_tag.run());
  }
  return {};
}

// Takes the input by value because validation changes it in place.
Result<Host> create_host(StoreGuard& guard, const SecretSealer& sealer, HostInput input) {
  return with_write_transaction(guard, [&]() -> Result<Host> {
    // The id is made first, since both the jump chain check and the sealing of secrets need it.
    ZV_TRY_ASSIGN(std::string id, new_uuid_v7());
    ZV_TRY(validate_host_input(guard, id, input));
    // Inserts a bare row with empty texts, which write_host_row then fills in, so creating and
    // updating share one list of columns. The empty values are never committed alone, because both
    // steps are in the same transaction.
    ZV_TRY_ASSIGN(auto insert,
                  Statement::prepare(guard,
                                     "INSERT INTO hosts (id, label, address, username, created_at, updated_at) "
                                     "VALUES (?1, '', '', '', ?2, ?2)"));
    ZV_TRY(insert.bind_all(id, now_millis()));
    ZV_TRY(insert.run());
    ZV_TRY(write_host_row(guard, sealer, id, input));
    return get_host(guard, id);
  });
}

Result<Host> update_host(StoreGuard& guard, const SecretSealer& sealer, std::string_view id, HostInput input) {
  return with_write_transaction(guard, [&]() -> Result<Host> {
    // Looks the host up before checking the input, so an unknown id is reported as not found and
    // not as a problem with some field.
    ZV_TRY(get_host(guard, id));
    ZV_TRY(validate_host_input(guard, id, input));
    ZV_TRY(write_host_row(guard, sealer, id, input));
    return get_host(guard, id);
  });
}

Status delete_host(StoreGuard& guard, std::string_view id) {
  return with_write_transaction(guard, [&]() -> Status {
    ZV_TRY_ASSIGN(auto stmt, Statement::prepare(guard, "DELETE FROM hosts WHERE id = ?1"));
    ZV_TRY(stmt.bind(1, id));
    ZV_TRY(stmt.run());
    // A DELETE that matches nothing succeeds in SQL, so the row count is what reveals an unknown
    // id.
    if (stmt.changes() == 0) return not_found("host", std::string(id));
    return {};
  });
}

Status move_hosts(StoreGuard& guard, const std::vector<std::string>& ids, const std::optional<std::string>& group_id) {
  return with_write_transaction(guard, [&]() -> Status {
    // Checked before the loop, so an unknown group is refused even when ids is empty.
    if (group_id) ZV_TRY(get_group(guard, *group_id));
    ZV_TRY_ASSIGN(auto stmt,
                  Statement::prepare(guard, "UPDATE hosts SET group_id = ?2, updated_at = ?3 WHERE id = ?1"));
    for (const auto& id : ids) {
      ZV_TRY(stmt.reset());
      ZV_TRY(stmt.bind_all(id, group_id, now_millis()));
      ZV_TRY(stmt.run());
      // One unknown id fails the whole call, and the moves made before it are undone with the
      // transaction. An id listed twice is no error: its second update still matches the row.
      if (stmt.changes() == 0) return not_found("host", id);
    }
    return {};
  });
}

// The assignment copies just the HostFields part, so a field added there is carried along without
// a change here, while id, times and flags stay behind.
HostInput host_input_from_host(const Host& host) {
  HostInput input;
  static_cast<HostFields&>(input) = host;
  return input;
}

// Both secrets are opened before anything is written, so if either can't be opened no copy is
// made. create_host then seals them with the new id.
Result<Host> duplicate_host(StoreGuard& guard, const SecretSealer& sealer, std::string_view id) {
  ZV_TRY_ASSIGN(Host host, get_host(guard, id));
  ZV_TRY_ASSIGN(auto password, load_host_password(guard, sealer, id));
  ZV_TRY_ASSIGN(auto env, load_host_env(guard, sealer, id));
  HostInput input = host_input_from_host(host);
  // "web" becomes "web copy", and copying that gives "web copy copy"; labels aren't made unique.
  input.label = host.label + " copy";
  input.password = std::move(password);
  // Always a list, empty when the source has no variables; write_host_row turns an empty one into
  // NULL, so the copy has none either.
  input.env = std::move(env);
  return create_host(guard, sealer, std::move(input));
}

// Leaves updated_at alone: a connection doesn't count as an edit.
Status record_last_connected(StoreGuard& guard, std::string_view id) {
  return with_write_transaction(guard, [&]() -> Status {
    ZV_TRY_ASSIGN(auto stmt, Statement::prepare(guard, "UPDATE hosts SET last_connected_at = ?2 WHERE id = ?1"));
    ZV_TRY(stmt.bind_all(id, now_millis()));
    return stmt.run();
  });
}

// Changes the password and updated_at without validating or rewriting the rest of the host. The
// column and id given to the sealer are the same ones load_host_password uses to open the value.
Status save_host_password(StoreGuard& guard, const SecretSealer& sealer, std::string_view id,
                          const SecretString& password) {
  return with_write_transaction(guard, [&]() -> Status {
    ZV_TRY_ASSIGN(auto sealed,
                  seal_for_store(guard, sealer, SecretColumn::HostPassword, id, bytes_of(password.view())));
    ZV_TRY_ASSIGN(auto stmt,
                  Statement::prepare(guard, "UPDATE hosts SET password_enc = ?2, updated_at = ?3 WHERE id = ?1"));
    ZV_TRY(stmt.bind_all(id, sealed, now_millis()));
    return stmt.run();
  });
}

// Keeps two cases apart: a missing host is a not-found error, while an existing host with a NULL
// column gives an absent value. The bytes are returned still sealed.
Result<std::optional<std::vector<std::uint8_t>>> read_host_column(const StoreGuard& guard, HostSealedColumn column,
                                                                  std::string_view id) {
  const char* sql = column == HostSealedColumn::Password ? "SELECT password_enc FROM hosts WHERE id = ?1"
                                                         : "SELECT env_enc FROM hosts WHERE id = ?1";
  ZV_TRY_ASSIGN(auto stmt, Statement::prepare(guard, sql));
  ZV_TRY(stmt.bind(1, id));
  ZV_TRY_ASSIGN(bool has_row, stmt.step());
  if (!has_row) return not_found("host", std::string(id));
  return stmt.optional_blob(0);
}

// Absent means that no password is stored, which callers can tell from a failure to open one.
Result<std::optional<SecretString>> load_host_password(const StoreGuard& guard, const SecretSealer& sealer,
                                                       std::string_view id) {
  ZV_TRY_ASSIGN(auto sealed, read_host_column(guard, HostSealedColumn::Password, id));
  if (!sealed) return std::optional<SecretString>();
  ZV_TRY_ASSIGN(SecretString password, open_secret_text(guard, sealer, SecretColumn::HostPassword, id, *sealed));
  return std::optional<SecretString>(std::move(password));
}

// No stored variables gives an empty list, not an error.
Result<std::vector<EnvVar>> load_host_env(const StoreGuard& guard, const SecretSealer& sealer, std::string_view id) {
  ZV_TRY_ASSIGN(auto sealed, read_host_column(guard, HostSealedColumn::Env, id));
  if (!sealed) return std::vector<EnvVar>();
  ZV_TRY_ASSIGN(SecretString text, open_secret_text(guard, sealer, SecretColumn::HostEnv, id, *sealed));
  auto vars = parse_host_env_text(text.view());
  // Wiped before the parse result is looked at, so the plain text is cleared on the corrupt path
  // too.
  text.wipe();
  if (!vars) return errors::Corrupt{kEnvCorrupt};
  return std::move(*vars);
}

// Written from Host, which holds no secrets, so readers see them just as the hasPassword and
// hasEnv flags.
void serialize_host(const Host& host, std::string& out) {
  JsonObjectWriter object(out);
  object.string_field("id", host.id);
  object.optional_string_field("groupId", host.group_id);
  object.string_field("label", host.label);
  object.string_field("address", host.address);
  object.uint_field("port", host.port);
  object.string_field("username", host.username);
  object.string_field("authMethod", auth_method_text(host.auth_method));
  object.bool_field("hasPassword", host.has_password);
  object.optional_string_field("keyId", host.key_id);
  object.optional_string_field("jumpHostId", host.jump_host_id);
  object.string_field("startupCommand", host.startup_command);
  object.bool_field("hasEnv", host.has_env);
  object.uint_field("keepaliveSecs", host.keepalive_secs);
  object.string_field("color", host.color);
  object.string_field("notes", host.notes);
  object.string_array_field("tags", host.tags);
  object.bool_field("recordLog", host.record_log);
  object.optional_int_field("lastConnectedAt", host.last_connected_at);
  object.int_field("createdAt", host.created_at);
  object.int_field("updatedAt", host.updated_at);
  object.close();
}

}  // namespace zevrol
