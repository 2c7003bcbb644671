#pragma once
// A fresh database file at schema v1 in a temporary folder, plus raw row
// helpers for states that the store's own operations refuse to make.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "error/core_error.hpp"
#include "store/store.hpp"
#include "support/temp_dir.hpp"

namespace zevrol::test {

class StoreTest : public ::testing::Test {
 protected:
  StoreTest() {
    auto opened = open_store(dir_ / "zevrol.db");
    if (!opened.ok()) ADD_FAILURE() << error_message(opened.error());
    store_.emplace(std::move(opened).value());
  }
  const Store& store() const { return *store_; }

  void sql(const std::string& text) {
    auto done = exec(store(), text);
    ASSERT_TRUE(done.ok()) << text << ": " << error_message(done.error());
  }
  // A bare hosts row with an optional jump host.
  void insert_host_row(const std::string& id, const std::optional<std::string>& jump = {}) {
    auto stmt = Statement::prepare(store(),
        "INSERT INTO hosts (id, label, address, username, jump_host_id, created_at, updated_at) "
        "VALUES (?1, ?1, 'h.example.com', 'u', ?2, 1, 1)");
    ASSERT_TRUE(stmt.ok());
    ASSERT_TRUE(stmt->bind_all(id, jump).ok());
    auto done = stmt->run();
    ASSERT_TRUE(done.ok()) << error_message(done.error());
  }
  std::int64_t count(const std::string& query) {
    auto stmt = Statement::prepare(store(), query);
    EXPECT_TRUE(stmt.ok());
    EXPECT_TRUE(stmt.ok() && stmt->step().ok());
    return stmt.ok() ? stmt->integer(0).value() : -1;
  }

 private:
  TempDir dir_;
  std::optional<Store> store_;
};

// The structural form of a failed result's error, or "ok".
template <class R>
std::string outcome(const R& result) {
  return result.ok() ? std::string("ok") : debug_string(result.error());
}

}  // namespace zevrol::test
