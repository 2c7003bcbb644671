/*
 * Begins, commits and rolls back on the guard's connection; with_write_transaction calls
 * begin_immediate first, then commit, with rollback_if_open after a failure.
 */
#include "store/transaction.hpp"

#include <sqlite3.h>

#include "store/statement.hpp"
#include "store/store_guard.hpp"

namespace zevrol {

namespace {

Status exec_raw(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return sqlite_error(db);
  return {};
}

}  // namespace

Status exec(StoreGuard& guard, std::string_view sql) {
  ZV_TRY_ASSIGN(auto stmt, Statement::prepare(guard, sql));
  return stmt.run();
}

Status begin_immediate(StoreGuard& guard) { return exec_raw(guard.db(), "BEGIN IMMEDIATE"); }

Status commit(StoreGuard& guard) { return exec_raw(guard.db(), "COMMIT"); }

void rollback_if_open(StoreGuard& guard) {
  // SQLite may have ended the transaction itself, for example on a full disk, and ROLLBACK would
  // then fail.
  if (!sqlite3_get_autocommit(guard.db())) {
    sqlite3_exec(guard.db(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
}

}  // namespace zevrol
