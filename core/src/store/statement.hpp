#pragma once
// Prepared statements and typed column reads, the helpers every store
// operation is written with.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error/result.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace zevrol {

class StoreGuard;

// The Sqlite error of the connection's last failure.
CoreError sqlite_error(sqlite3* db);
CoreError sqlite_error(int code, std::string message);

// A prepared statement from a fixed SQL text; values only through ?1, ?2, ...
class Statement {
 public:
  // A const guard prepares only statements that leave the database as it is.
  static Result<Statement> prepare(const StoreGuard& guard, std::string_view sql);
  static Result<Statement> prepare(StoreGuard& guard, std::string_view sql);
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Bind by 1-based position. Text as TEXT, bytes as BLOB, numbers as INTEGER.
  Status bind(int index, std::string_view text);
  Status bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Status bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  Status bind(int index, std::span<const std::uint8_t> bytes);
  Status bind(int index, const std::vector<std::uint8_t>& bytes) {
    return bind(index, std::span<const std::uint8_t>(bytes));
  }
  Status bind(int index, std::int64_t number);
  Status bind(int index, int number) { return bind(index, static_cast<std::int64_t>(number)); }
  Status bind(int index, std::uint32_t number) { return bind(index, static_cast<std::int64_t>(number)); }
  Status bind(int index, std::uint16_t number) { return bind(index, static_cast<std::int64_t>(number)); }
  Status bind(int index, bool flag) { return bind(index, static_cast<std::int64_t>(flag ? 1 : 0)); }
  Status bind_null(int index);
  template <class T>
  Status bind(int index, const std::optional<T>& value) {
    if (!value) return bind_null(index);
    return bind(index, *value);
  }
  // Binds every argument in order, starting at ?1.
  template <class... Args>
  Status bind_all(const Args&... args) {
    int index = 0;
    Status result;
    ((result.ok() ? (void)(result = bind(++index, args)) : (void)0), ...);
    return result;
  }

  // true: a row is ready; false: done.
  Result<bool> step();
  // Steps until done (for statements that return no rows).
  Status run();
  // Clears bindings and resets, so a prepared statement can run again.
  Status reset();
  // Rows changed by the last run.
  std::int64_t changes() const;

  // Strict typed column reads (0-based): a value of another type, or a NULL
  // where the field is not optional, fails with Sqlite.
  Result<std::string> text(int col) const;
  Result<std::optional<std::string>> optional_text(int col) const;
  Result<std::vector<std::uint8_t>> blob(int col) const;
  Result<std::optional<std::vector<std::uint8_t>>> optional_blob(int col) const;
  Result<std::int64_t> integer(int col) const;
  Result<std::optional<std::int64_t>> optional_integer(int col) const;
  Result<std::uint32_t> u32(int col) const;
  Result<std::uint16_t> u16(int col) const;
  Result<bool> flag(int col) const;  // any value other than 0 is true

 private:
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  static Result<Statement> prepare_on(sqlite3* db, std::string_view sql, bool read_only);
  CoreError column_error(int col, std::string_view want) const;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

// Steps every row into a record; the first failing step or conversion fails
// the whole list (no partial list).
template <class T, class RowReader>
Result<std::vector<T>> collect_rows(Statement& stmt, RowReader&& read_row) {
  std::vector<T> out;
  for (;;) {
    ZV_TRY_ASSIGN(bool has_row, stmt.step());
    if (!has_row) return out;
    Result<T> record = read_row(stmt);
    if (!record.ok()) return std::move(record).error();
    out.push_back(std::move(record).value());
  }
}

// Row steppers shared by several tables.
Result<std::string> next_text_row(const Statement& stmt);  // one TEXT column
Result<std::pair<std::string, std::vector<std::uint8_t>>> next_sealed_value_row(const Statement& stmt);
Result<std::pair<std::string, std::string>> next_setting_row(const Statement& stmt);

}  // namespace zevrol
