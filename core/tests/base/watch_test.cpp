/*
 * Tests how a watched value is published, versioned and closed. One table takes a single
 * Watch<int> through its kinds of publication and compares version, value and subscriber calls;
 * the other test drops the sender while a thread waits.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/watch.hpp"

namespace zevrol {
namespace {

TEST(Watch, EachPublicationKindMovesTheVersionOnlyWhenItSays) {
  struct Case {
    const char* step;
    bool (*publish)(Watch<int>&);
    bool stored;
    int value_after;
  };
  // The rows share one watch, so their order matters: the value goes from 1 to 1, 1, 2, 2 and 9,
  // and each condition is tried against what the row before left.
  const Case cases[] = {
      {"publish, same value",
       [](Watch<int>& w) {
         w.publish(1);
         return true;
       },
       true, 1},
      {"publish_if_changed, same value", [](Watch<int>& w) { return w.publish_if_changed(1); }, false, 1},
      {"publish_if_changed, new value", [](Watch<int>& w) { return w.publish_if_changed(2); }, true, 2},
      {"publish_if refused", [](Watch<int>& w) { return w.publish_if([](int v) { return v > 5; }, 9); }, false, 2},
      {"publish_if accepted", [](Watch<int>& w) { return w.publish_if([](int v) { return v == 2; }, 9); }, true, 9},
  };
  Watch<int> watch(1);
  std::vector<int> seen;
  auto subscription = watch.subscribe([&](const int& value) { seen.push_back(value); });
  std::vector<int> expected_seen;
  for (const Case& c : cases) {
    const auto before = watch.current();
    EXPECT_EQ(c.publish(watch), c.stored) << c.step;
    const auto after = watch.current();
    EXPECT_EQ(after.version, before.version + (c.stored ? 1 : 0)) << c.step;
    EXPECT_EQ(after.value, c.value_after) << c.step;
    if (c.stored) expected_seen.push_back(c.value_after);
  }
  // The subscriber sees 1, 2 and 9: no call for the value present when it subscribed, and none for
  // a refused publication.
  EXPECT_EQ(seen, expected_seen);
}

TEST(Watch, ReleasingTheSenderWakesWaitersAndSubscribersOnce) {
  auto [sender, watch] = make_watch<std::string>("");
  std::atomic<int> calls{0};
  auto subscription = watch->subscribe([&](const std::string&) { ++calls; });
  const auto before = watch->current();
  Watch<std::string>::Snapshot woken;
  std::thread waiter([&, seen = before.version, reader = watch] { woken = reader->wait_past(seen); });
  { auto gone = std::move(sender); }
  waiter.join();
  EXPECT_TRUE(woken.closed);
  // Closing does not move the version, so a waiter has to look at closed to learn why it woke.
  EXPECT_EQ(woken.version, before.version);
  EXPECT_EQ(calls, 1);
  // Closed is final: waits end at once, nothing is called again.
  EXPECT_TRUE(watch->wait_past_for(before.version, std::chrono::nanoseconds(0)));
  sender.close();
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace zevrol
