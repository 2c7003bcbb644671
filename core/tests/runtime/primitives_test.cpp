// The run time's waiting primitives, one table of cases. Each case runs as a
// coroutine on a strand and writes down what it saw; the table holds what it
// must have seen.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "runtime/async_lock.hpp"
#include "runtime/clock.hpp"
#include "runtime/notify.hpp"
#include "runtime/one_shot.hpp"
#include "runtime/queue.hpp"
#include "runtime/run_task.hpp"
#include "runtime/run_time.hpp"
#include "runtime/waits.hpp"
#include "runtime/watch.hpp"

namespace zevrol {
namespace {

using namespace asio::experimental::awaitable_operators;
using test::finishes_at_once;
using test::yield;

std::string yes_no(bool value) { return value ? "yes" : "no"; }

// Raises do not add up: the second finds a permit already there, so the first wait takes it and
// the next one has nothing to end it.
Task<std::string> permit_raised_twice() {
  Permit permit;
  permit.raise();
  permit.raise();
  const bool first = co_await finishes_at_once(permit.wait());
  const bool second = co_await finishes_at_once(permit.wait());
  co_return "first " + yes_no(first) + ", second " + yes_no(second);
}

Task<std::string> permit_handed_to_waiter() {
  Permit permit;
  // Kept in a named variable because a coroutine lambda reads its captures through the lambda
  // object, which must live until the coroutine ends. The yield lets the wait queue up before the
  // raise.
  auto raise_later = [&]() -> Task<void> {
    co_await yield();
    permit.raise();
  };
  co_await (permit.wait() && raise_later());
  // Handed to the waiter: nothing is kept for the next one.
  const bool kept = permit.try_take();
  co_return "kept " + yes_no(kept);
}

// The raise and the race's end come in the same turn: whichever branch wins,
// the permit is taken exactly once.
Task<std::string> permit_never_lost_to_a_loser() {
  Permit permit;
  auto raise_and_win = [&]() -> Task<void> {
    co_await yield();
    permit.raise();
  };
  auto which = co_await (permit.wait() || raise_and_win());
  // Index 0 is the permit's wait. Exactly one of the two flags may be true: both false means the
  // permit was lost, both true that it was served twice.
  const bool waiter_won = which.index() == 0;
  const bool kept = permit.try_take();
  co_return std::string(waiter_won != kept ? "taken once" : "lost or doubled");
}

Task<std::string> queue_item_never_lost_to_a_loser() {
  auto ends = make_queue<int>();
  auto push_and_win = [&]() -> Task<void> {
    co_await yield();
    ends.sender.push(7);
  };
  auto which = co_await (ends.receiver.next() || push_and_win());
  const bool receiver_won = which.index() == 0;
  // If the push branch won, the 7 must still be in the queue; if the receiver won, it must be
  // gone. The two flags therefore have to differ.
  const bool left = ends.receiver.try_next().has_value();
  co_return std::string(receiver_won != left ? "taken once" : "lost or doubled");
}

Task<std::string> wake_all_keeps_nothing() {
  WakeAll wake;
  const auto ticket = wake.ticket();
  auto wake_later = [&]() -> Task<void> {
    co_await yield();
    wake.wake_all();
  };
  co_await (wake.wait(ticket) && wake.wait(ticket) && wake_later());
  // This ticket is taken after the wake, which therefore does not count for it, and the wait stays
  // open.
  const bool late = co_await finishes_at_once(wake.wait(wake.ticket()));
  // A ticket taken before the wake sees it even when it waits afterwards.
  const bool stale_ticket = co_await finishes_at_once(wake.wait(ticket));
  co_return "both woken, later waiter " + yes_no(late) + ", earlier ticket " + yes_no(stale_ticket);
}

Task<std::string> watch_coalesces() {
  WatchSender<int> sender(1);
  WatchReceiver<int> early(sender.watch());
  // The early reader was made at value 1 and has not looked yet: 2 and 3 merge into one change,
  // and it reads just 3. Publishing 3 again changes nothing and returns false.
  sender.publish_if_changed(2);
  sender.publish_if_changed(3);
  const bool same = sender.publish_if_changed(3);
  const bool changed = co_await early.changed();
  const int seen = early.borrow_and_mark();
  // The read above marked 3 as seen, so changed() has to wait now. The wrapper drops its bool
  // result to give a Task<void>.
  const bool again = co_await finishes_at_once([&]() -> Task<void> { co_await early.changed(); }());
  WatchReceiver<int> late(sender.watch());
  const int late_value = late.borrow_and_mark();
  const bool late_changed = late.has_changed();
  co_return "same value published " + yes_no(same) + ", changed " + yes_no(changed) + " to " + std::to_string(seen) +
      ", again " + yes_no(again) + ", late reader " + std::to_string(late_value) + " changed " + yes_no(late_changed);
}

Task<std::string> watch_closes_with_sender() {
  // The optional allows the sender to be destroyed inside the test. changed() then returns false
  // instead of waiting for a value that cannot come.
  std::optional<WatchSender<int>> sender(std::in_place, 1);
  WatchReceiver<int> receiver(sender->watch());
  sender.reset();
  const bool changed = co_await receiver.changed();
  co_return "changed " + yes_no(changed);
}

Task<std::string> cancel_reaches_children() {
  CancelToken parent;
  auto child = parent.child();
  auto grandchild = child.child();
  auto sibling = parent.child();
  auto alone = parent.child();
  // Cancelling goes down the tree, not up: this child's cancel must leave the parent untouched.
  alone.cancel();
  const bool parent_after_child = parent.cancelled();
  auto cancel_later = [&]() -> Task<void> {
    co_await yield();
    parent.cancel();
  };
  // One cancel on the parent must end all three waits, the grandchild's two levels down included;
  // otherwise this line does not complete.
  co_await (wait_cancelled(child) && wait_cancelled(grandchild) && wait_cancelled(sibling) && cancel_later());
  const bool already = co_await finishes_at_once(wait_cancelled(grandchild));
  co_return "parent cancelled by a child " + yes_no(parent_after_child) +
      ", every child woken, a later wait ends at once " + yes_no(already);
}

Task<std::string> lock_first_come_first_served() {
  AsyncLock lock;
  auto first = lock.try_lock();
  std::string order;
  auto waiter = [&](char name) -> Task<void> {
    auto guard = co_await lock.lock();
    order += name;
    co_await yield(2);
  };
  auto release_later = [&]() -> Task<void> {
    co_await yield();
    // Written before the release: a letter to the left of the bar would mean that a waiter got in
    // while the lock was held. Expected is "|abc".
    order += '|';
    first.release();
  };
  co_await (waiter('a') && waiter('b') && waiter('c') && release_later());
  const bool free_after = lock.try_lock().held();
  co_return order + ", free afterwards " + yes_no(free_after);
}

Task<std::string> race_cancels_loser() {
  ManualClock clock;
  Permit permit;
  Permit never;
  auto raise_later = [&]() -> Task<void> {
    co_await yield();
    permit.raise();
  };
  auto slow = clock.sleep_until(clock.now() + std::chrono::hours(1));
  // The clock is not advanced and `never` is not raised before the race ends, so the third branch
  // wins, index 2. The losers are cancelled, and the sleeper's deadline must leave the clock.
  auto which = co_await (std::move(slow) || never.wait() || (permit.wait() && raise_later()));
  // The cancelled loser left its queue: a raise now is kept for later.
  never.raise();
  const bool kept = never.try_take();
  co_return "winner " + std::to_string(which.index()) + ", sleepers left " + std::to_string(clock.deadlines().size()) +
      ", loser's permit kept " + yes_no(kept);
}

Task<std::string> one_shot_from_another_thread() {
  auto sent = make_one_shot<std::string>();
  std::thread sender([s = sent.sender] { s.send("reply"); });
  auto value = co_await sent.receiver.receive();
  sender.join();
  auto dropped = make_one_shot<int>();
  { auto gone = std::move(dropped.sender); }
  // The last sender is gone without sending, so receive() ends with an empty optional instead of
  // waiting forever.
  auto none = co_await dropped.receiver.receive();
  co_return *value + ", dropped sender gives " + (none ? "a value" : "none");
}

Task<std::string> queue_in_order_until_closed() {
  auto ends = make_queue<int>();
  std::optional<QueueSender<int>> sender(std::move(ends.sender));
  std::thread pusher([copy = *sender] {
    for (int i = 1; i <= 3; ++i) copy.push(i);
  });
  // Joining first guarantees that 1, 2 and 3 are queued when try_next() takes the 1 without
  // waiting.
  pusher.join();
  auto first = ends.receiver.try_next();
  // Dropping the last sender closes the queue, yet the 2 and 3 already in it still come out before
  // the empty item that ends the loop.
  sender.reset();
  std::string seen = std::to_string(*first) + " without waiting, ";
  for (;;) {
    auto item = co_await ends.receiver.next();
    if (!item) break;
    seen += std::to_string(*item);
  }
  const bool nothing_now = !ends.receiver.try_next();
  co_return seen + " then the end, " + yes_no(nothing_now && ends.receiver.finished());
}

Task<std::string> queue_refuses_after_receiver() {
  auto ends = make_queue<int>();
  const bool before = ends.sender.push(1);
  { auto gone = std::move(ends.receiver); }
  // With the receiver gone a push is refused and returns false, and open() reports the same.
  const bool after = ends.sender.push(2);
  co_return "before " + yes_no(before) + ", after " + yes_no(after) + ", open " + yes_no(ends.sender.open());
}

// A push may be handed over only while the receiver waits on an empty
// queue; a refused or later one queues behind, in order.
Task<std::string> queue_hands_only_to_a_waiting_receiver() {
  auto ends = make_queue<int>();
  std::string handed;
  const auto hand = [&](int& item) {
    handed += std::to_string(item);
    // Records each offer, accepted or not; returning false for 3 refuses it.
    return item != 3;
  };
  ends.sender.push_or_hand(1, hand);  // nobody waits
  const auto first = co_await ends.receiver.next();
  auto push_while_waiting = [&]() -> Task<void> {
    co_await yield();
    // The receiver waits, so 2 is offered and accepted, which leaves next() still waiting. 3 is
    // offered but refused and goes into the queue. 4 then finds the queue not empty and is queued
    // without an offer. So `handed` reads 23 and the receiver gets 3, then 4.
    ends.sender.push_or_hand(2, hand);
    ends.sender.push_or_hand(3, hand);
    ends.sender.push_or_hand(4, hand);
  };
  const auto next = co_await (ends.receiver.next() && push_while_waiting());
  const auto last = ends.receiver.try_next();
  co_return "queued " + std::to_string(*first) + ", handed " + handed + ", then " + std::to_string(*next) + " " +
      std::to_string(*last);
}

Task<std::string> manual_deadline() {
  ManualClock clock;
  auto advance_later = [&]() -> Task<std::string> {
    co_await yield();
    std::string seen = std::to_string(clock.deadlines().size()) + " sleeping; ";
    // 4 of the 5 seconds leave the sleeper in place, so the count is still 1; one more second
    // reaches the deadline and ends the sleep.
    clock.advance(std::chrono::seconds(4));
    co_await yield();
    seen += std::to_string(clock.deadlines().size()) + " after 4 s; ";
    clock.advance(std::chrono::seconds(1));
    co_return seen;
  };
  auto seen = co_await (clock.sleep_for(std::chrono::seconds(5)) && advance_later());
  const bool past = co_await finishes_at_once(clock.sleep_until(clock.now()));
  co_return seen + "woke after 5 s, a past deadline at once " + yes_no(past);
}

// One row: the test's name, the coroutine to run and the exact text it must return. The name
// becomes part of the googletest name, so it has to be unique and made of letters, digits or
// underscores.
struct Case {
  const char* name;
  std::function<Task<std::string>()> body;
  const char* expected;
};

const Case kCases[] = {
    {"PermitRaisedTwiceServesOneWait", permit_raised_twice, "first yes, second no"},
    {"PermitGoesStraightToTheWaiter", permit_handed_to_waiter, "kept no"},
    {"PermitIsNeverLostToARaceLoser", permit_never_lost_to_a_loser, "taken once"},
    {"QueueItemIsNeverLostToARaceLoser", queue_item_never_lost_to_a_loser, "taken once"},
    {"WakeAllKeepsNothingForLaterWaiters", wake_all_keeps_nothing, "both woken, later waiter no, earlier ticket yes"},
    {"WatchCoalescesAndLateReaderSeesNewest", watch_coalesces,
     "same value published no, changed yes to 3, again no, late reader 3 changed no"},
    {"WatchClosesWithItsSender", watch_closes_with_sender, "changed no"},
    {"CancellingParentReachesEveryChild", cancel_reaches_children,
     "parent cancelled by a child no, every child woken, a later wait ends at once yes"},
    {"LockServesFirstComeFirstServed", lock_first_come_first_served, "|abc, free afterwards yes"},
    {"RaceReturnsWinnerAndCancelsLoser", race_cancels_loser, "winner 2, sleepers left 0, loser's permit kept yes"},
    {"OneShotCrossesThreads", one_shot_from_another_thread, "reply, dropped sender gives none"},
    {"QueueKeepsOrderUntilSendersGo", queue_in_order_until_closed, "1 without waiting, 23 then the end, yes"},
    {"QueueRefusesOnceReceiverIsGone", queue_refuses_after_receiver, "before yes, after no, open no"},
    {"QueueHandsOverOnlyToAWaitingReceiver", queue_hands_only_to_a_waiting_receiver, "queued 1, handed 23, then 3 4"},
    {"ManualClockWakesAtDeadline", manual_deadline,
     "1 sleeping; 1 after 4 s; woke after 5 s, a past deadline at once yes"},
};

// googletest finds this by argument-dependent lookup and prints the name instead of the struct's
// raw bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class PrimitivesTest : public ::testing::TestWithParam<Case> {
 protected:
  // One run time serves all table cases in the process, made on first use; a case should leave
  // nothing running on it.
  static RunTime& run_time() {
    static RunTime instance(2, 1);
    return instance;
  }
};

TEST_P(PrimitivesTest, BehavesAsStated) {
  const Case& c = GetParam();
  EXPECT_EQ(test::run_task(run_time(), c.body()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, PrimitivesTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RunTimeTest, BlockingWorkRunsOffTheRunTimeThreads) {
  RunTime run_time(2, 1);
  auto body = [&]() -> Task<std::string> {
    const auto here = std::this_thread::get_id();
    // The work's own thread id comes back through the co_await, so it can be compared with the
    // coroutine's.
    const auto there = co_await run_time.blocking([] { return std::this_thread::get_id(); });
    co_await run_time.blocking([] {});
    std::string failed;
    try {
      // An exception thrown by the work comes out of the co_await, where the coroutine can catch
      // it.
      co_await run_time.blocking([]() -> int { throw std::runtime_error("broke"); });
    } catch (const std::runtime_error& e) {
      failed = e.what();
    }
    co_return std::string(here != there ? "elsewhere" : "here") + ", " + failed;
  };
  EXPECT_EQ(test::run_task(run_time, body()), "elsewhere, broke");
}

}  // namespace
}  // namespace zevrol
