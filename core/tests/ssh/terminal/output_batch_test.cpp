// Output batches: what is queued behind a chunk joins it up to the limit,
// and any other event ends the batch and is handled next.

#include <gtest/gtest.h>

#include "ssh/terminal/channel_inbox.hpp"
#include "ssh/terminal/output_loop.hpp"

namespace zevrol::test {
namespace {

using Kind = ChannelEvent::Kind;

struct Queued {
  enum { Out, Err, Eof, Exit } what;
  std::size_t bytes = 0;
};

TEST(OutputBatch, JoinsQueuedOutputUpToTheLimit) {
  struct Case {
    const char* name;
    std::size_t first;
    std::vector<Queued> queued;
    std::size_t batch;         // bytes in the batch
    std::optional<Kind> held;  // the event that ended it
    std::size_t left;          // output bytes still queued after it
  };
  const std::vector<Case> cases = {
      {"nothing queued", 10, {}, 10, std::nullopt, 0},
      {"small chunks join", 100, {{Queued::Out, 200}, {Queued::Out, 300}}, 600, std::nullopt, 0},
      {"the last chunk may pass the limit", 65000, {{Queued::Out, 1000}, {Queued::Out, 5}}, 66000, std::nullopt, 5},
      {"a large first chunk stands alone", 70000, {{Queued::Out, 10}}, 70000, std::nullopt, 10},
      {"standard error ends the batch",
       100,
       {{Queued::Out, 50}, {Queued::Err, 20}, {Queued::Out, 5}},
       150,
       Kind::ExtendedData,
       5},
      {"the exit status ends it", 100, {{Queued::Exit}, {Queued::Out, 5}}, 100, Kind::ExitStatus, 5},
      {"end of data ends it", 100, {{Queued::Eof}}, 100, Kind::Eof, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChannelInbox inbox;
    for (const auto& q : c.queued) {
      switch (q.what) {
        case Queued::Out: inbox.on_data(std::string(q.bytes, 'o'), false); break;
        case Queued::Err: inbox.on_data(std::string(q.bytes, 'e'), true); break;
        case Queued::Eof: inbox.on_eof(); break;
        case Queued::Exit: inbox.on_exit_status(0); break;
      }
    }
    std::optional<ChannelEvent> held;
    const std::string batch = take_output_batch(inbox, std::string(c.first, 'f'), held);
    EXPECT_EQ(batch.size(), c.batch);
    EXPECT_EQ(held ? std::optional<Kind>(held->kind) : std::nullopt, c.held);
    EXPECT_EQ(inbox.queued_bytes(), c.left);
  }
}

TEST(OutputBatch, KeepsTheOrderOfTheBytes) {
  ChannelInbox inbox;
  inbox.on_data("two ", false);
  inbox.on_data("three", false);
  std::optional<ChannelEvent> held;
  EXPECT_EQ(take_output_batch(inbox, "one ", held), "one two three");
}

// A reader that waits may take output as it comes; a chunk goes to it only
// when nothing is queued before it, so the order holds.
TEST(OutputBatch, OutputGoesStraightToAWaitingReaderOnlyIntoAnEmptyInbox) {
  struct Case {
    const char* name;
    std::vector<std::string> queued_first;  // before the reader offers
    bool taker_takes;
    bool stopped;                    // stop_direct before the chunk
    std::vector<std::string> taken;  // what the reader took directly
    std::vector<std::string> left;   // what stays queued, in order
  };
  const std::vector<Case> cases = {
      {"an empty inbox hands it over", {}, true, false, {"echo"}, {}},
      {"a refused chunk is queued", {}, false, false, {}, {"echo"}},
      {"queued output keeps its place", {"first"}, true, false, {}, {"first", "echo"}},
      {"after stopping nothing is handed over", {}, true, true, {}, {"echo"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChannelInbox inbox;
    for (const auto& bytes : c.queued_first) inbox.on_data(bytes, false);
    std::vector<std::string> taken;
    inbox.offer_direct([&](std::string_view bytes, bool) {
      if (c.taker_takes) taken.emplace_back(bytes);
      return c.taker_takes;
    });
    if (c.stopped) inbox.stop_direct();
    inbox.on_data("echo", false);
    inbox.stop_direct();
    EXPECT_EQ(taken, c.taken);
    std::vector<std::string> left;
    while (auto message = inbox.try_take()) left.push_back(message->bytes);
    EXPECT_EQ(left, c.left);
  }
}

}  // namespace
}  // namespace zevrol::test
