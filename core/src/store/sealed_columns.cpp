/*
 * Ties each SecretColumn to its table, column and wording, and wraps a SecretSealer with the
 * checks the store needs. Sealing confirms the held key first, while opening asks about it only
 * after a value has failed to open. The text readers add a UTF-8 check on top, and
 * reseal_sealed_columns passes stored values through a callback, column by column.
 */
#include "store/sealed_columns.hpp"

#include <fmt/format.h>

#include "store/statement.hpp"
#include "store/store_guard.hpp"
#include "text/unicode.hpp"

namespace zevrol {

namespace {

// The label becomes part of the associated data, so changing one would leave values sealed under
// the old label unable to open. The other names can be followed in the SQL below and in the
// Corrupt errors.
struct ColumnInfo {
  std::string_view label;
  const char* what;
  std::string_view table;
  std::string_view column;
};

const ColumnInfo& info(SecretColumn column) {
  static const ColumnInfo table[] = {
      {"hosts.password", "the host's password", "hosts", "password_enc"},
      {"hosts.env", "the host's environment variables", "hosts", "env_enc"},
      {"ssh_keys.private_key", "the private key", "ssh_keys", "private_key_enc"},
  };
  // The enum value is the index, so the rows above must stand in enum order: HostPassword is 0,
  // HostEnv 1 and SshPrivateKey 2. A new enumerator needs its row here, or this reads past the
  // end.
  return table[static_cast<std::size_t>(column)];
}

}  // namespace

std::string_view secret_column_label(SecretColumn column) { return info(column).label; }
const char* secret_column_what(SecretColumn column) { return info(column).what; }

// For SshPrivateKey and row id "k1" this gives "ssh_keys.private_key:k1".
std::string secret_column_associated_data(SecretColumn column, std::string_view row_id) {
  return fmt::format("{}:{}", info(column).label, row_id);
}

Result<std::vector<std::uint8_t>> seal_for_store(const StoreGuard& guard, const SecretSealer& sealer,
                                                 SecretColumn column, std::string_view row_id,
                                                 std::span<const std::uint8_t> plain) {
  // Without this check a stale key could seal a value that the current vault key can't open.
  ZV_TRY(sealer.confirm_key(guard));
  return sealer.seal(column, row_id, plain);
}

Result<SecretBytes> open_for_store(const StoreGuard& guard, const SecretSealer& sealer, SecretColumn column,
                                   std::string_view row_id, std::span<const std::uint8_t> sealed) {
  auto plain = sealer.open(column, row_id, sealed);
  // Only Corrupt raises the question whether the key is stale; other errors, such as Locked, go
  // back unchanged. If confirm_key fails, its error replaces Corrupt; if it succeeds, the value
  // itself is at fault and Corrupt stands.
  if (!plain.ok() && plain.error().is<errors::Corrupt>()) ZV_TRY(sealer.confirm_key(guard));
  return plain;
}

namespace {

// Takes the whole Result, so both overloads can hand over the outcome of opening and a failure
// passes through as it is.
Result<SecretString> text_of(SecretColumn column, Result<SecretBytes> opened) {
  ZV_TRY_ASSIGN(SecretBytes plain, std::move(opened));
  if (!is_valid_utf8(plain.as_text())) return errors::Corrupt{secret_column_what(column)};
  return SecretString(plain.as_text());
}

}  // namespace

Result<SecretString> open_secret_text(const SecretSealer& sealer, SecretColumn column, std::string_view row_id,
                                      std::span<const std::uint8_t> sealed) {
  return text_of(column, sealer.open(column, row_id, sealed));
}

Result<SecretString> open_secret_text(const StoreGuard& guard, const SecretSealer& sealer, SecretColumn column,
                                      std::string_view row_id, std::span<const std::uint8_t> sealed) {
  return text_of(column, open_for_store(guard, sealer, column, row_id, sealed));
}

Status reseal_sealed_columns(StoreGuard& guard, const ResealValue& reseal) {
  for (SecretColumn column : kSecretColumns) {
    // Table and column names come from the fixed list above, never from input.
    const ColumnInfo& where = info(column);
    ZV_TRY_ASSIGN(auto select, Statement::prepare(guard, fmt::format("SELECT id, {1} FROM {0} WHERE {1} IS NOT NULL",
                                                                     where.table, where.column)));
    // The rows are collected before the first UPDATE, so the SELECT is not still walking the table
    // while its values change.
    ZV_TRY_ASSIGN(auto rows,
                  (collect_rows<std::pair<std::string, std::vector<std::uint8_t>>>(select, next_sealed_value_row)));
    ZV_TRY_ASSIGN(auto update, Statement::prepare(guard, fmt::format("UPDATE {} SET {} = ?2 WHERE id = ?1", where.table,
                                                                     where.column)));
    for (const auto& [id, sealed] : rows) {
      ZV_TRY_ASSIGN(auto resealed, reseal(column, id, sealed));
      if (!resealed) continue;
      ZV_TRY(update.bind_all(id, *resealed));
      ZV_TRY(update.run());
      // One prepared UPDATE serves all rows of the column, and SQLite refuses new bindings until a
      // statement that has run is reset.
      ZV_TRY(update.reset());
    }
  }
  return {};
}

}  // namespace zevrol
