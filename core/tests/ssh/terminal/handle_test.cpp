// The handle operations the terminal commands call, the registry, and the
// wire form of the statuses.

#include <gtest/gtest.h>

#include <string>

#include "runtime/run_task.hpp"
#include "ssh/terminal/terminal_handle.hpp"
#include "ssh/terminal/terminal_rig.hpp"

namespace zevrol::test {
namespace {

using namespace asio::experimental::awaitable_operators;

// The output loop's pause as acknowledgements come in: what it reports
// after each step. "paused" = the loop would not read now.
Task<std::string> pause_and_resume(OutputFlow& flow) {
  // Each step appends a label and what the loop would do, so the test compares the whole course of
  // events as one string.
  std::string seen;
  auto note = [&](const char* label, bool reads) {
    seen += std::string(label) + (reads ? " reads" : " paused") + "; ";
  };
  flow.add_sent(OutputFlow::kPauseAbove);
  // Exactly at the limit the loop still reads; the single byte added next is what makes it pause.
  const bool at_limit = co_await finishes_at_once(flow.pause_while_behind());
  note("2097152 out", at_limit);
  flow.add_sent(1);
  const bool past_limit = co_await finishes_at_once(flow.pause_while_behind());
  note("2097153 out", past_limit);

  // A loop that paused stays paused between the thresholds.
  bool resumed = false;
  // Both coroutines are named locals because a lambda coroutine reaches its captures through the
  // closure object, which must live until the await below is done.
  auto loop = [&]() -> Task<void> {
    co_await flow.pause_while_behind();
    resumed = true;
  };
  auto acks = [&]() -> Task<void> {
    // Lets the loop run first, so it is already waiting when the acknowledgement arrives.
    co_await yield();
    // Of the 2097153 bytes out, this acknowledges 1572865 and leaves exactly 524288, which isn't
    // yet low enough to resume.
    flow.acknowledge(OutputFlow::kPauseAbove + 1 - 524288);
    // Gives a loop that had been woken too early the chance to set the flag before it is noted.
    co_await yield();
    note("524288 left", resumed);
    flow.acknowledge(1);
  };
  // Completes only when both are done, so a loop that is never woken would hang here rather than
  // report a wrong result.
  co_await (loop() && acks());
  note("524287 left", resumed);
  // Far more than the 524287 bytes still out; the count must stop at zero instead of wrapping
  // around to a huge number.
  const auto after = flow.acknowledge(1'000'000);
  seen += "over-acknowledged leaves " + std::to_string(after);
  co_return seen;
}

TEST(OutputFlowTest, PausesAboveTwoMebibytesAndResumesAtHalfAMebibyte) {
  RunTime run_time(1, 1);
  OutputFlow flow;
  EXPECT_EQ(run_task(run_time, pause_and_resume(flow)),
            "2097152 out reads; 2097153 out paused; 524288 left paused; 524287 left reads; "
            "over-acknowledged leaves 0");
}

TerminalHandle make_handle() {
  return TerminalHandle{std::make_shared<InputSlot>(),  WatchSender<TerminalSize>({80, 24}),
                        std::make_shared<OutputFlow>(), std::make_shared<Permit>(),
                        std::make_shared<Permit>(),     CancelToken()};
}

TEST(TerminalHandleTest, ResizePublishesOnlyRealChanges) {
  struct Case {
    std::uint16_t cols, rows;
    bool published;
    TerminalSize after;
  };
  // The rows build on each other, since one handle takes them all. A size with a zero in it is
  // ignored, and 120x40 is published the first time but not when it is repeated.
  const Case cases[] = {
      {0, 40, false, {80, 24}},   {120, 0, false, {80, 24}},   {80, 24, false, {80, 24}},
      {120, 40, true, {120, 40}}, {120, 40, false, {120, 40}}, {120, 41, true, {120, 41}},
  };
  auto handle = make_handle();
  WatchReceiver<TerminalSize> receiver(handle.size.watch());
  for (const auto& c : cases) {
    resize_terminal(handle, {c.cols, c.rows});
    // Asked before borrow_and_mark, which marks the value as seen, so each row judges only its own
    // resize.
    EXPECT_EQ(receiver.has_changed(), c.published) << c.cols << "x" << c.rows;
    EXPECT_EQ(receiver.borrow_and_mark(), c.after);
  }
}

TEST(TerminalHandleTest, InputReachesOnlyARunningShell) {
  auto handle = make_handle();
  auto bytes = [](const char* text) {
    return InputBytes(reinterpret_cast<const std::uint8_t*>(text), std::strlen(text));
  };
  // No queue has been installed yet, so there is nowhere to put the bytes.
  EXPECT_FALSE(write_input(handle, bytes("before the shell")));

  auto queue = make_queue<InputBytes>();
  handle.input->install(queue.sender);
  EXPECT_TRUE(write_input(handle, bytes("ls\r")));
  EXPECT_TRUE(write_input(handle, bytes("exit\r")));

  RunTime run_time(1, 1);
  auto drain = [&]() -> Task<std::string> {
    std::string got;
    // Two writes must come out as two items: they are neither joined nor split on the way.
    for (int i = 0; i < 2; ++i) {
      auto item = co_await queue.receiver.next();
      got += std::string(item->as_text()) + "|";
    }
    co_return got;
  };
  EXPECT_EQ(run_task(run_time, drain()), "ls\r|exit\r|");

  // The pump ended (its receiving end is gone): the queue is closed.
  { auto ended = std::move(queue.receiver); }
  EXPECT_FALSE(write_input(handle, bytes("after the pump")));
  // The session ended and emptied the slot.
  auto next = make_queue<InputBytes>();
  // This queue's receiving end is still alive, so the refusal below can only come from clearing
  // the slot.
  handle.input->install(next.sender);
  handle.input->clear();
  EXPECT_FALSE(write_input(handle, bytes("after the session")));
}

TEST(TerminalHandleTest, AShellThatReadsNothingHoldsAFewMiBAndThenRefuses) {
  auto handle = make_handle();
  auto queue = make_queue<InputBytes>();
  auto queued = std::make_shared<QueuedInput>();
  handle.input->install(queue.sender, queued);
  const std::size_t mib = 1u << 20;

  // One write into an empty queue is always taken, however large.
  EXPECT_TRUE(write_input(handle, InputBytes(kMaxQueuedInput + mib)));
  // The oversized write has put the count above the limit, so even one byte is refused until the
  // pump reports progress.
  EXPECT_FALSE(write_input(handle, InputBytes(1)));
  // Only the counter goes down here; nothing is read from the queue, as the limit is kept by the
  // counter alone.
  queued->taken(kMaxQueuedInput + mib);  // the pump put it into the channel

  // Nothing is taken during this loop, so it ends at the first refusal. Landing exactly on
  // kMaxQueuedInput shows that the limit itself is still allowed.
  int taken = 0;
  while (write_input(handle, InputBytes(mib))) ++taken;
  EXPECT_EQ(taken, static_cast<int>(kMaxQueuedInput / mib));
  EXPECT_EQ(queued->queued(), kMaxQueuedInput);
  // Once the shell has read some, the page's next try is taken.
  queued->taken(mib);
  EXPECT_TRUE(write_input(handle, InputBytes(mib)));
  EXPECT_FALSE(write_input(handle, InputBytes(1)));
}

using ManagerTest = TerminalRig;

TEST_F(ManagerTest, UnknownIdsAndAnEmptyRegistry) {
  auto missing = manager_->find_terminal("nope");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(error_code(missing.error()), "not_found");
  EXPECT_EQ(error_message(missing.error()), "Terminal \"nope\" not found. It may have been deleted; reload the list.");
  // Closing an unknown id, or everything when nothing is open, must simply return.
  manager_->close_terminal("nope");
  manager_->close_all_terminals();

  auto a = open("a");
  auto b = open("b");
  // Both attempts have to be running before the close, so that it ends live sessions and not ones
  // that haven't started.
  ASSERT_TRUE(script_->wait_entered(2));
  manager_->close_all_terminals();
  EXPECT_TRUE(a->wait_released());
  EXPECT_TRUE(b->wait_released());
  EXPECT_FALSE(manager_->find_terminal("a").ok());
  EXPECT_FALSE(manager_->find_terminal("b").ok());
}

TEST(TerminalStatusTest, WireForm) {
  using namespace terminal_status;
  // Missing optional values must appear as null, not be left out. The exit status 4294967295 is
  // the largest 32-bit value and must not turn into -1.
  const std::pair<TerminalStatus, const char*> cases[] = {
      {Connecting{}, R"({"state":"connecting"})"},
      {Connected{}, R"({"state":"connected"})"},
      {Waiting{3, 4, "Can't reach \"h\"."},
       R"({"state":"waiting","attempt":3,"retryInSecs":4,"reason":"Can't reach \"h\"."})"},
      {Locked{"Zevrol is locked."}, R"({"state":"locked","reason":"Zevrol is locked."})"},
      {Ended{}, R"({"state":"ended","exitStatus":null,"signal":null})"},
      {Ended{std::nullopt, "KILL"}, R"({"state":"ended","exitStatus":null,"signal":"KILL"})"},
      {Ended{4294967295u, std::nullopt}, R"({"state":"ended","exitStatus":4294967295,"signal":null})"},
      {Failed{"cancelled", "Cancelled."}, R"({"state":"failed","code":"cancelled","message":"Cancelled."})"},
  };
  // Compares the text itself, so the order of the fields counts too.
  for (const auto& [status, json] : cases) EXPECT_EQ(terminal_status_json(status), json);
}

}  // namespace
}  // namespace zevrol::test
