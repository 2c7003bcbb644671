// The ticker on the run time with a manual clock: nothing at start, the
// first check 10 seconds in, and one every 10 seconds after.

#include <gtest/gtest.h>

#include "state/auto_lock_ticker.hpp"
#include "support/command_rig.hpp"

namespace zevrol::app::test {
namespace {

TEST(AutoLockTicker, ChecksEveryTenSecondsFromTenSecondsIn) {
  RunTime run_time;
  auto clock = std::make_shared<ManualClock>();
  CommandRig rig;
  rig.set_up_vault();
  // A minute idle already: the first check locks, so the lock shows when it ran.
  ASSERT_TRUE(rig.call("settings_set", {{"key", "autoLockMinutes"}, {"value", "1"}}).ok);
  rig.clock().advance(std::chrono::seconds(60));

  CancelToken stop;
  run_time.spawn(auto_lock_ticker(rig.shared_state(), run_time, clock, stop));
  ASSERT_TRUE(clock->wait_for_sleepers(1, std::chrono::seconds(10)));
  EXPECT_TRUE(rig.call("vault_status").value["unlocked"].get<bool>());  // never at start

  clock->advance(std::chrono::seconds(9));
  EXPECT_TRUE(rig.call("vault_status").value["unlocked"].get<bool>());
  clock->advance(std::chrono::seconds(1));
  ASSERT_TRUE(rig.events().wait_for(kVaultEvent, 0, std::chrono::seconds(10)));
  EXPECT_FALSE(rig.call("vault_status").value["unlocked"].get<bool>());

  // The next deadline is taken after the check: the ticker sleeps again.
  ASSERT_TRUE(clock->wait_for_sleepers(1, std::chrono::seconds(10)));
  stop.cancel();
}

}  // namespace
}  // namespace zevrol::app::test
