/*
 * Runs SQL through SQLite prepared statements and reads columns without SQLite's silent type
 * conversion. A statement is prepared from a guard, gets its values bound, is stepped while step()
 * returns true, and has its columns read before the next step. Errors of binding and stepping are
 * taken from the connection, while a column of the wrong type gets a message built here. The
 * connection pointer is borrowed; the statement handle is owned and finalized by the object that
 * holds it last.
 */
#include "store/statement.hpp"

#include <sqlite3.h>

#include <limits>

#include <fmt/format.h>

#include "store/store_guard.hpp"

namespace zevrol {

// Call it right after the failing call: the next SQLite call on the connection can replace both
// code and message. The extended code keeps the detail, such as 2067 for a UNIQUE conflict instead
// of the plain constraint code 19.
CoreError sqlite_error(sqlite3* db) { return errors::Sqlite{sqlite3_extended_errcode(db), sqlite3_errmsg(db)}; }

CoreError sqlite_error(int code, std::string message) { return errors::Sqlite{code, std::move(message)}; }

Result<Statement> Statement::prepare_on(sqlite3* db, std::string_view sql, bool read_only) {
  sqlite3_stmt* stmt = nullptr;
  // The length is passed because a string_view need not end in a zero byte.
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
    return sqlite_error(db);
  }
  // Owned from here on, so the early return below finalizes the handle too.
  Statement prepared(db, stmt);
  // SQLite judges the compiled statement, so the SQL text needs no inspection here.
  if (read_only && !sqlite3_stmt_readonly(stmt)) {
    return sqlite_error(SQLITE_READONLY, "a statement that writes needs the store guard held for writing");
  }
  return prepared;
}

// Overload resolution picks this one for a const guard; that is what turns on the read-only check.
Result<Statement> Statement::prepare(const StoreGuard& guard, std::string_view sql) {
  return prepare_on(guard.db(), sql, true);
}

Result<Statement> Statement::prepare(StoreGuard& guard, std::string_view sql) {
  return prepare_on(guard.db(), sql, false);
}

// The source must give up its handle, or both destructors would finalize the same one.
Statement::Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_) { other.stmt_ = nullptr; }

Statement& Statement::operator=(Statement&& other) noexcept {
  // Without this test a self-assignment would finalize the handle and then keep using it.
  if (this != &other) {
    sqlite3_finalize(stmt_);
    db_ = other.db_;
    stmt_ = other.stmt_;
    other.stmt_ = nullptr;
  }
  return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Status Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text during the call, so the caller's buffer may go
  // away before step().
  if (sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK) {
    return sqlite_error(db_);
  }
  return {};
}

Status Statement::bind(int index, std::span<const std::uint8_t> bytes) {
  // A zero-length blob must still be a BLOB, not NULL: give SQLite a valid pointer.
  static const std::uint8_t empty = 0;
  const void* data = bytes.empty() ? &empty : bytes.data();
  if (sqlite3_bind_blob64(stmt_, index, data, bytes.size(), SQLITE_TRANSIENT) != SQLITE_OK) {
    return sqlite_error(db_);
  }
  return {};
}

Status Statement::bind(int index, std::int64_t number) {
  if (sqlite3_bind_int64(stmt_, index, number) != SQLITE_OK) return sqlite_error(db_);
  return {};
}

Status Statement::bind_null(int index) {
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) return sqlite_error(db_);
  return {};
}

Result<bool> Statement::step() {
  // Anything but a row or the end, SQLITE_BUSY included, is returned as an error; nothing is
  // retried here.
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return sqlite_error(db_);
}

Status Statement::run() {
  for (;;) {
    ZV_TRY_ASSIGN(bool has_row, step());
    if (!has_row) return {};
  }
}

Status Statement::reset() {
  // The result only repeats the error of the last step, which step() has already returned.
  sqlite3_reset(stmt_);
  // A reset alone keeps the old values; once cleared, a parameter that is not bound again reads as
  // NULL.
  sqlite3_clear_bindings(stmt_);
  return {};
}

// The count belongs to the connection, not to this statement, so read it before another INSERT,
// UPDATE or DELETE runs.
std::int64_t Statement::changes() const { return sqlite3_changes64(db_); }

CoreError Statement::column_error(int col, std::string_view want) const {
  const char* name = sqlite3_column_name(stmt_, col);
  return sqlite_error(SQLITE_MISMATCH,
                      fmt::format("column {} holds a value of the wrong type (expected {})", name ? name : "?", want));
}

Result<std::string> Statement::text(int col) const {
  // Checked before reading, since SQLite would turn the integer 5 into the text "5" and give a
  // null pointer for NULL.
  if (sqlite3_column_type(stmt_, col) != SQLITE_TEXT) return column_error(col, "text");
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  return std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)));
}

Result<std::optional<std::string>> Statement::optional_text(int col) const {
  if (sqlite3_column_type(stmt_, col) == SQLITE_NULL) return std::optional<std::string>();
  ZV_TRY_ASSIGN(auto s, text(col));
  return std::optional<std::string>(std::move(s));
}

Result<std::vector<std::uint8_t>> Statement::blob(int col) const {
  if (sqlite3_column_type(stmt_, col) != SQLITE_BLOB) return column_error(col, "bytes");
  const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, col));
  auto n = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col));
  // For a zero-length blob SQLite returns a null pointer and n is 0, which gives an empty vector.
  return std::vector<std::uint8_t>(p, p + n);
}

Result<std::optional<std::vector<std::uint8_t>>> Statement::optional_blob(int col) const {
  using Opt = std::optional<std::vector<std::uint8_t>>;
  if (sqlite3_column_type(stmt_, col) == SQLITE_NULL) return Opt();
  ZV_TRY_ASSIGN(auto b, blob(col));
  return Opt(std::move(b));
}

Result<std::int64_t> Statement::integer(int col) const {
  // A REAL fails even when it is whole, such as 3.0.
  if (sqlite3_column_type(stmt_, col) != SQLITE_INTEGER) return column_error(col, "integer");
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, col));
}

Result<std::optional<std::int64_t>> Statement::optional_integer(int col) const {
  if (sqlite3_column_type(stmt_, col) == SQLITE_NULL) return std::optional<std::int64_t>();
  ZV_TRY_ASSIGN(auto v, integer(col));
  return std::optional<std::int64_t>(v);
}

Result<std::uint32_t> Statement::u32(int col) const {
  ZV_TRY_ASSIGN(auto v, integer(col));
  // Tested in 64 bits before narrowing: 4294967296 would otherwise become 0.
  if (v < 0 || v > std::numeric_limits<std::uint32_t>::max()) return column_error(col, "0 to 4294967295");
  return static_cast<std::uint32_t>(v);
}

Result<std::uint16_t> Statement::u16(int col) const {
  ZV_TRY_ASSIGN(auto v, integer(col));
  if (v < 0 || v > std::numeric_limits<std::uint16_t>::max()) return column_error(col, "0 to 65535");
  return static_cast<std::uint16_t>(v);
}

Result<bool> Statement::flag(int col) const {
  ZV_TRY_ASSIGN(auto v, integer(col));
  return v != 0;
}

Result<std::string> next_text_row(const Statement& stmt) { return stmt.text(0); }

Result<std::pair<std::string, std::vector<std::uint8_t>>> next_sealed_value_row(const Statement& stmt) {
  ZV_TRY_ASSIGN(auto id, stmt.text(0));
  ZV_TRY_ASSIGN(auto bytes, stmt.blob(1));
  return std::pair{std::move(id), std::move(bytes)};
}

Result<std::pair<std::string, std::string>> next_setting_row(const Statement& stmt) {
  ZV_TRY_ASSIGN(auto key, stmt.text(0));
  ZV_TRY_ASSIGN(auto value, stmt.text(1));
  return std::pair{std::move(key), std::move(value)};
}

}  // namespace zevrol
