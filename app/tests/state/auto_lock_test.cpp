// The auto-lock: the setting's reading, idle time measured on a clock moved
// by hand, one "zevrol://vault" event per lock, and vault_touch restarting
// the idle time.

#include <gtest/gtest.h>

#include <limits>

#include "support/command_rig.hpp"

namespace zevrol::app::test {
namespace {

using std::chrono::seconds;

// The last three rows probe the 64-bit limit: 18446744073709551615 is the largest value that fits
// and is taken as it is, while one more overflows and gives the default of 15. The row with a
// digit from outside ASCII shows that only 0 to 9 count.
TEST(AutoLockMinutes, ReadsAnOptionalPlusAndDigitsOnly) {
  struct Case {
    std::optional<std::string> setting;
    std::uint64_t minutes;
  };
  const Case cases[] = {
      {std::nullopt, 15},
      {"", 15},
      {"5", 5},
      {"+5", 5},
      {"007", 7},
      {"0", 0},
      {"+0", 0},
      {" 5", 15},
      {"5 ", 15},
      {"-1", 15},
      {"+", 15},
      {"-", 15},
      {"5m", 15},
      {"1.5", 15},
      {"++5", 15},
      {"٥", 15},
      {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
      {"18446744073709551616", 15},
      {"99999999999999999999", 15},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(auto_lock_minutes(c.setting), c.minutes) << (c.setting ? *c.setting : "(absent)");
  }
}

// GoogleTest builds a new fixture for each test, so each starts with its own rig, an unlocked
// vault and no stored minutes.
class AutoLock : public ::testing::Test {
 protected:
  void SetUp() override {
    rig.set_up_vault();
    // A failed assertion inside set_up_vault only returns from that function, so this check is
    // what keeps the test body from running on a locked vault.
    ASSERT_TRUE(unlocked());
  }
  // The query must not restart the idle time itself: the tests call it between two advances and
  // still count the seconds from before it.
  bool unlocked() { return rig.call("vault_status").value["unlocked"].get<bool>(); }
  std::size_t lock_events() { return rig.events().named(kVaultEvent).size(); }
  void set_minutes(const std::string& value) {
    ASSERT_TRUE(rig.call("settings_set", {{"key", "autoLockMinutes"}, {"value", value}}).ok);
  }

  CommandRig rig;
};

TEST_F(AutoLock, LocksOnceTheIdleTimeReachesTheSettingAndAnnouncesItOnce) {
  set_minutes("2");
  rig.clock().advance(seconds(119));
  auto_lock_check(rig.state());
  EXPECT_TRUE(unlocked());
  EXPECT_EQ(lock_events(), 0u);

  rig.clock().advance(seconds(1));  // exactly 2 minutes: locks
  auto_lock_check(rig.state());
  EXPECT_FALSE(unlocked());
  const auto events = rig.events().named(kVaultEvent);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload, Json::parse(R"({"unlocked":false})"));

  // Already locked: later checks and vault_lock send nothing more.
  rig.clock().advance(seconds(600));
  auto_lock_check(rig.state());
  // Locking a locked vault still answers ok; the unchanged event count below shows that it is not
  // announced again.
  EXPECT_TRUE(rig.call("vault_lock").ok);
  EXPECT_EQ(lock_events(), 1u);
}

// The touch comes at 50 seconds, so at 100 the idle time is 50 and the vault stays open, though
// 100 would be past the limit without it. At 110 the idle time is exactly 60 and it locks.
TEST_F(AutoLock, VaultTouchRestartsTheIdleTime) {
  set_minutes("1");
  rig.clock().advance(seconds(50));
  ASSERT_TRUE(rig.call("vault_touch").ok);
  rig.clock().advance(seconds(50));
  auto_lock_check(rig.state());
  EXPECT_TRUE(unlocked());
  rig.clock().advance(seconds(10));
  auto_lock_check(rig.state());
  EXPECT_FALSE(unlocked());
}

TEST_F(AutoLock, UnlockAttemptsRestartTheIdleTimeEvenWhenTheyFail) {
  set_minutes("1");
  ASSERT_TRUE(rig.call("vault_lock").ok);
  rig.clock().advance(seconds(100));
  EXPECT_EQ(rig.call("vault_unlock", {{"password", "wrong password"}}).value["code"], "wrong_password");
  ASSERT_TRUE(rig.call("vault_unlock", {{"password", "correct horse battery"}}).ok);
  // Counted from the unlock at 100 seconds, the idle time is 59, one short of the minute.
  rig.clock().advance(seconds(59));
  auto_lock_check(rig.state());
  EXPECT_TRUE(unlocked());

  // An argument error is no attempt: it does not touch the clock.
  rig.clock().advance(seconds(30));
  // No check runs at 89 seconds idle, so the vault is still open here. The last check sees 89 + 30
  // = 119 seconds and locks; had this call restarted the time, it would see 30 and stay open.
  EXPECT_FALSE(rig.call("vault_unlock").ok);
  rig.clock().advance(seconds(30));
  auto_lock_check(rig.state());
  EXPECT_FALSE(unlocked());
}

TEST_F(AutoLock, TheSettingDecidesTheMinutes) {
  struct Case {
    std::optional<std::string> setting;
    std::uint64_t idle_secs;
    bool locks;
  };
  // The order matters: a stored setting stays for the rows after it and nothing removes it, so the
  // rows without one must come first.
  const Case cases[] = {
      {std::nullopt, 15 * 60 - 1, false},
      {std::nullopt, 15 * 60, true},
      {"abc", 15 * 60, true},
      {"0", 100000, false},
      {"+5", 5 * 60, true},
      {"007", 7 * 60 - 1, false},
      {" 5", 5 * 60, false},  // unreadable: 15 minutes
  };
  for (const Case& c : cases) {
    // Unlocking reopens the vault after a row that locked it and restarts the idle time, so each
    // row counts from zero. It must also answer ok when the vault is still open from the row
    // before.
    ASSERT_TRUE(rig.call("vault_unlock", {{"password", "correct horse battery"}}).ok);
    if (c.setting) set_minutes(*c.setting);
    rig.clock().advance(seconds(c.idle_secs));
    auto_lock_check(rig.state());
    EXPECT_EQ(!unlocked(), c.locks) << (c.setting ? *c.setting : "(absent)") << " after " << c.idle_secs;
  }
}

}  // namespace
}  // namespace zevrol::app::test
