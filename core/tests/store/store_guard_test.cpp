// The store's guard as a type: what may not be called without it, and what a
// guard held only for reading refuses.

#include <gtest/gtest.h>

#include <mutex>
#include <type_traits>

#include "store/host_groups.hpp"
#include "store/hosts.hpp"
#include "store/settings.hpp"
#include "store/statement.hpp"
#include "store/store_guard.hpp"
#include "store/transaction.hpp"
#include "support/local_data.hpp"

namespace zevrol {
namespace {

// Only GuardedStore::lock makes a guard, and a guard is never copied.
static_assert(!std::is_constructible_v<StoreGuard, std::unique_lock<std::mutex>, Store&>);
static_assert(!std::is_copy_constructible_v<StoreGuard>);
// Reads need the guard; writes need it held mutably.
static_assert(std::is_invocable_v<decltype(&list_hosts), const StoreGuard&>);
static_assert(!std::is_invocable_v<decltype(&list_hosts), Store&>);
static_assert(!std::is_invocable_v<decltype(&list_hosts), Core&>);
static_assert(std::is_invocable_v<decltype(&delete_group), StoreGuard&, std::string_view>);
static_assert(!std::is_invocable_v<decltype(&delete_group), const StoreGuard&, std::string_view>);
static_assert(!std::is_invocable_v<decltype(&set_setting), const StoreGuard&, std::string_view, std::string_view>);
static_assert(!std::is_invocable_v<decltype(&exec), const StoreGuard&, std::string_view>);

class StoreGuardTest : public test::StoreTest {};

TEST_F(StoreGuardTest, AGuardHeldForReadingPreparesNoWrite) {
  const StoreGuard& reading = guard();
  for (const char* sql : {"INSERT INTO app_settings (key, value) VALUES ('k', 'v')", "UPDATE hosts SET label = 'x'",
                          "DELETE FROM host_tags", "CREATE TABLE extra (x)"}) {
    SCOPED_TRACE(sql);
    auto refused = Statement::prepare(reading, sql);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(test::outcome(refused),
              "Sqlite({ code: 8, message: \"a statement that writes needs the store guard held for "
              "writing\" })");
    EXPECT_TRUE(Statement::prepare(guard(), sql).ok());
  }
  EXPECT_TRUE(Statement::prepare(reading, "SELECT count(*) FROM hosts").ok());
  EXPECT_EQ(count("SELECT count(*) FROM app_settings"), 0);
}

}  // namespace
}  // namespace zevrol
