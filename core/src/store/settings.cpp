/*
 * Reads and writes the text pairs of app_settings. Reads go straight to the table with no cache in
 * between, and set_setting makes its change in a write transaction. Typed access is a thin layer
 * over get_setting.
 */
#include "store/settings.hpp"

#include "store/statement.hpp"
#include "store/store_guard.hpp"
#include "store/transaction.hpp"

namespace zevrol {

Result<std::map<std::string, std::string>> all_settings(const StoreGuard& guard) {
  ZV_TRY_ASSIGN(auto stmt, Statement::prepare(guard, "SELECT key, value FROM app_settings"));
  ZV_TRY_ASSIGN(auto rows, (collect_rows<std::pair<std::string, std::string>>(stmt, next_setting_row)));
  std::map<std::string, std::string> out;  // std::string orders by unsigned bytes
  for (auto& [k, v] : rows) out.emplace(std::move(k), std::move(v));
  return out;
}

Result<std::optional<std::string>> get_setting(const StoreGuard& guard, std::string_view key) {
  ZV_TRY_ASSIGN(auto stmt, Statement::prepare(guard, "SELECT value FROM app_settings WHERE key = ?1"));
  ZV_TRY(stmt.bind(1, key));
  ZV_TRY_ASSIGN(bool has_row, stmt.step());
  // An absent key is no error, and the empty optional keeps it apart from a stored empty string.
  if (!has_row) return std::optional<std::string>();
  ZV_TRY_ASSIGN(auto value, stmt.text(0));
  return std::optional<std::string>(std::move(value));
}

// The upsert needs a unique key column. Setting the same key to "a" and then "b" leaves one row,
// holding "b".
Status set_setting(StoreGuard& guard, std::string_view key, std::string_view value) {
  return with_write_transaction(guard, [&]() -> Status {
    ZV_TRY_ASSIGN(auto stmt, Statement::prepare(guard,
                                                "INSERT INTO app_settings (key, value) VALUES (?1, ?2) "
                                                "ON CONFLICT (key) DO UPDATE SET value = excluded.value"));
    ZV_TRY(stmt.bind_all(key, value));
    return stmt.run();
  });
}

Result<bool> get_bool_setting(const StoreGuard& guard, std::string_view key, bool default_value) {
  ZV_TRY_ASSIGN(auto value, get_setting(guard, key));
  // An empty optional equals neither literal, so an absent key falls through to the default. The
  // match is exact: "TRUE" or "1" gives the default too. A failed read is returned as an error,
  // not hidden behind the default.
  if (value == "true") return true;
  if (value == "false") return false;
  return default_value;
}

}  // namespace zevrol
