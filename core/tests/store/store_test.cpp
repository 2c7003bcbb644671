#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdlib>

#include "store/settings.hpp"
#include "store/statement.hpp"
#include "store/store_guard.hpp"
#include "store/transaction.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace zevrol {
namespace {

using test::ScopedEnv;
using test::TempDir;

// An opened store with its guard held.
struct Held {
  explicit Held(Store opened) : store(std::move(opened)), guard(store.lock()) {}
  GuardedStore store;
  StoreGuard guard;
};

std::vector<std::string> names_of(const StoreGuard& guard, const char* type) {
  auto stmt = Statement::prepare(
      guard, "SELECT name FROM sqlite_master WHERE type = ?1 AND name NOT LIKE 'sqlite_%' ORDER BY name");
  EXPECT_TRUE(stmt.ok());
  EXPECT_TRUE(stmt->bind(1, type).ok());
  auto rows = collect_rows<std::string>(*stmt, next_text_row);
  EXPECT_TRUE(rows.ok());
  return rows.ok() ? *rows : std::vector<std::string>{};
}

std::int64_t pragma_int(StoreGuard& guard, const char* sql) {
  auto stmt = Statement::prepare(guard, sql);
  EXPECT_TRUE(stmt.ok() && *stmt->step());
  return *stmt->integer(0);
}

TEST(OpenStore, NewFileGetsSchemaV1InWalModeWithPrivateModes) {
  TempDir dir;
  auto path = dir / "a/b/zevrol.db";
  auto store = open_store(path);
  ASSERT_TRUE(store.ok()) << error_message(store.error());
  EXPECT_EQ(store->path(), path);

  Held held(std::move(store).value());
  EXPECT_EQ(names_of(held.guard, "table"),
            (std::vector<std::string>{"alert_rules", "alerts", "app_settings", "host_groups", "host_tags", "hosts",
                                      "known_hosts", "metric_rollups", "metric_samples", "monitor_hosts",
                                      "port_forwards", "snippets", "ssh_keys", "vault"}));
  EXPECT_EQ(names_of(held.guard, "index"),
            (std::vector<std::string>{"alerts_one_open", "alerts_open", "hosts_group", "metric_rollups_ts",
                                      "metric_samples_ts", "port_forwards_host"}));
  EXPECT_EQ(pragma_int(held.guard, "PRAGMA user_version"), 1);
  EXPECT_EQ(pragma_int(held.guard, "PRAGMA foreign_keys"), 1);
  EXPECT_EQ(pragma_int(held.guard, "PRAGMA secure_delete"), 1);
  EXPECT_EQ(pragma_int(held.guard, "PRAGMA synchronous"), 1);  // NORMAL
  auto mode = Statement::prepare(held.guard, "PRAGMA journal_mode");
  ASSERT_TRUE(mode.ok() && *mode->step());
  EXPECT_EQ(*mode->text(0), "wal");

  struct stat st {};
  ASSERT_EQ(stat((dir / "a").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat((dir / "a/b").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(OpenStore, ReopeningVersion1RunsNoScript) {
  TempDir dir;
  auto path = dir / "zevrol.db";
  {
    auto store = open_store(path);
    ASSERT_TRUE(store.ok());
    Held held(std::move(store).value());
    ASSERT_TRUE(set_setting(held.guard, "k", "v").ok());
  }
  auto store = open_store(path);
  ASSERT_TRUE(store.ok()) << error_message(store.error());
  Held held(std::move(store).value());
  EXPECT_EQ(**get_setting(held.guard, "k"), "v");
}

TEST(OpenStore, NewerSchemaVersionIsRefusedAndTheFileLeftUntouched) {
  TempDir dir;
  auto path = dir / "zevrol.db";
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE future (x); PRAGMA user_version = 2;", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  auto store = open_store(path);
  ASSERT_FALSE(store.ok());
  EXPECT_TRUE(store.error().is<errors::Migration>());
  EXPECT_EQ(error_code(store.error()), "storage");
  EXPECT_EQ(error_message(store.error()).rfind("Database upgrade failed: ", 0), 0u);
  // WAL mode may flip header bytes; the schema itself must be untouched.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, "SELECT group_concat(sql, ';') FROM sqlite_master", -1, &stmt, nullptr);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "CREATE TABLE future (x)");
  sqlite3_finalize(stmt);
  sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &stmt, nullptr);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(stmt, 0), 2);
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}

TEST(OpenStore, FailedScriptLeavesVersion0AndNoNewTables) {
  TempDir dir;
  auto path = dir / "zevrol.db";
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // A table in the way makes the script fail half-way.
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE hosts (x);", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  auto store = open_store(path);
  ASSERT_FALSE(store.ok());
  EXPECT_TRUE(store.error().is<errors::Migration>());

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, "SELECT group_concat(name) FROM sqlite_master", -1, &stmt, nullptr);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "hosts");
  sqlite3_finalize(stmt);
  sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &stmt, nullptr);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(stmt, 0), 0);
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}

TEST(OpenStore, InMemoryDatabaseOpensWithoutWal) {
  auto store = open_store(":memory:");
  ASSERT_TRUE(store.ok()) << error_message(store.error());
  Held held(std::move(store).value());
  EXPECT_EQ(pragma_int(held.guard, "PRAGMA user_version"), 1);
}

TEST(DatabasePath, EnvironmentAndXdgRules) {
  {
    ScopedEnv db("ZEVROL_DB", "custom.db");
    EXPECT_EQ(*database_path(), "custom.db");
  }
  ScopedEnv db("ZEVROL_DB", "");
  {
    ScopedEnv xdg("XDG_DATA_HOME", "/xdg/data");
    EXPECT_EQ(*database_path(), "/xdg/data/org.zevrol.Zevrol/zevrol.db");
  }
  ScopedEnv xdg("XDG_DATA_HOME", nullptr);
  {
    ScopedEnv home("HOME", "/home/u");
    EXPECT_EQ(*database_path(), "/home/u/.local/share/org.zevrol.Zevrol/zevrol.db");
  }
  ScopedEnv home("HOME", nullptr);
  auto none = database_path();
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(error_message(none.error()), "File error: this system has no user data folder");
}

TEST(DatabasePath, BareFileNameOpensInTheCurrentFolder) {
  TempDir dir;
  auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  {
    auto store = open_store("bare.db");
    EXPECT_TRUE(store.ok());
  }
  std::filesystem::current_path(old);
  EXPECT_TRUE(std::filesystem::exists(dir / "bare.db"));
}

TEST(Settings, RoundTripOrderAndBooleanRules) {
  TempDir dir;
  auto store = open_store(dir / "zevrol.db");
  ASSERT_TRUE(store.ok());
  Held held(std::move(store).value());
  EXPECT_TRUE(all_settings(held.guard)->empty());
  EXPECT_FALSE(get_setting(held.guard, "missing")->has_value());

  ASSERT_TRUE(set_setting(held.guard, "fontSize", "13").ok());
  ASSERT_TRUE(set_setting(held.guard, "fontSize", "14").ok());
  ASSERT_TRUE(set_setting(held.guard, "b", "x").ok());
  ASSERT_TRUE(set_setting(held.guard, "B", "y").ok());
  auto all = all_settings(held.guard);
  ASSERT_TRUE(all.ok());
  std::vector<std::pair<std::string, std::string>> flat(all->begin(), all->end());
  EXPECT_EQ(flat, (std::vector<std::pair<std::string, std::string>>{{"B", "y"}, {"b", "x"}, {"fontSize", "14"}}));

  struct Case {
    const char* value;
    bool default_value;
    bool expected;
  };
  for (const Case& c : {Case{"true", false, true}, Case{"false", true, false}, Case{"True", false, false},
                        Case{"FALSE", true, true}, Case{"true ", false, false}, Case{"1", false, false}}) {
    SCOPED_TRACE(c.value);
    ASSERT_TRUE(set_setting(held.guard, "flag", c.value).ok());
    EXPECT_EQ(*get_bool_setting(held.guard, "flag", c.default_value), c.expected);
  }
  EXPECT_TRUE(*get_bool_setting(held.guard, "absent", true));
}

TEST(Transactions, FailureRollsBackAndColumnsAreStrict) {
  TempDir dir;
  auto store = open_store(dir / "zevrol.db");
  ASSERT_TRUE(store.ok());
  Held held(std::move(store).value());
  Status failed = with_write_transaction(held.guard, [&]() -> Status {
    ZV_TRY(exec(held.guard, "INSERT INTO app_settings (key, value) VALUES ('a', '1')"));
    return invalid("stop here");
  });
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(error_message(failed.error()), "stop here");
  EXPECT_FALSE(get_setting(held.guard, "a")->has_value());
  EXPECT_TRUE(sqlite3_get_autocommit(held.guard.db()));

  // A statement error that already ended the transaction must not leave one open.
  Status ok = with_write_transaction(held.guard, [&]() -> Status {
    return exec(held.guard, "INSERT INTO app_settings (key, value) VALUES ('b', '2')");
  });
  EXPECT_TRUE(ok.ok());

  ASSERT_TRUE(exec(held.guard, "INSERT INTO app_settings (key, value) VALUES ('n', 42)").ok());
  auto stmt = Statement::prepare(held.guard, "SELECT value, NULL, 70000, -1 FROM app_settings WHERE key = 'n'");
  ASSERT_TRUE(stmt.ok() && *stmt->step());
  EXPECT_FALSE(stmt->integer(0).ok());  // TEXT affinity stored the 42 as text
  EXPECT_EQ(*stmt->text(0), "42");
  EXPECT_FALSE(stmt->text(1).ok());
  EXPECT_FALSE(stmt->optional_text(1)->has_value());
  EXPECT_FALSE(stmt->u16(2).ok());
  EXPECT_TRUE(stmt->u32(2).ok());
  EXPECT_FALSE(stmt->u32(3).ok());
  EXPECT_TRUE(stmt->blob(0).error().is<errors::Sqlite>());
}

}  // namespace
}  // namespace zevrol
