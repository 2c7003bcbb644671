/*
 * Builds a Core over a new database and, unless it is to stay locked, puts a random data key
 * straight into its vault. The SQL helpers work under a store guard that the caller already holds.
 * Setup errors throw, while a failing statement is reported as a gtest failure.
 */
#include "support/local_data.hpp"

#include <stdexcept>

#include "store/statement.hpp"
#include "store/transaction.hpp"

namespace zevrol::test {

TestCore::TestCore(bool unlocked, KdfParams params) {
  auto store = open_store(dir_ / "zevrol.db");
  if (!store.ok()) throw std::runtime_error(error_message(store.error()));
  core_ = std::make_shared<Core>(std::move(store).value(), params);
  if (!unlocked) return;
  auto key = random_data_key();
  if (!key.ok()) throw std::runtime_error(error_message(key.error()));
  set_data_key(core_->vault(), std::move(key).value());
}

// ASSERT_TRUE returns from this helper only, so the calling test goes on after a failure.
void run_sql(StoreGuard& guard, const std::string& sql) {
  auto done = exec(guard, sql);
  ASSERT_TRUE(done.ok()) << sql << ": " << error_message(done.error());
}

// ASSERT can't be used in a function that returns a value, so a failed step is reported by EXPECT
// and gives -1.
std::int64_t query_integer(StoreGuard& guard, const std::string& query) {
  auto stmt = Statement::prepare(guard, query);
  EXPECT_TRUE(stmt.ok()) << query;
  if (!stmt.ok()) return -1;
  auto has_row = stmt->step();
  EXPECT_TRUE(has_row.ok() && *has_row) << query;
  if (!has_row.ok() || !*has_row) return -1;
  auto value = stmt->integer(0);
  EXPECT_TRUE(value.ok()) << query;
  return value.ok() ? *value : -1;
}

void insert_host_row(StoreGuard& guard, const std::string& id, const std::optional<std::string>& jump) {
  auto stmt =
      Statement::prepare(guard,
                         "INSERT INTO hosts (id, label, address, username, jump_host_id, created_at, updated_at) "
                         "VALUES (?1, ?1, 'h.example.com', 'u', ?2, 1, 1)");
  ASSERT_TRUE(stmt.ok());
  ASSERT_TRUE(stmt->bind_all(id, jump).ok());
  auto done = stmt->run();
  ASSERT_TRUE(done.ok()) << error_message(done.error());
}

}  // namespace zevrol::test
