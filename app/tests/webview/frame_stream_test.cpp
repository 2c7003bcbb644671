/*
 * Drives the framed byte streams that feed the page, with the test as the reader at the other end
 * of the pipe. A sender puts frames into a stream, take_body or attach hands out the reading end,
 * and read_body runs the main loop while it reads, so that queued bytes can move on. The registry
 * tests join a sender and a page through a shared id, whichever comes first, and the hub tests
 * follow events into several streams. The test that takes a body also unreferences it.
 */
#include "webview/frame_stream.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "pipe_reader.hpp"
#include "webview/channel_registry.hpp"
#include "webview/event_hub.hpp"

namespace zevrol::webview {
namespace {

using testing::read_body;

std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Splits a body into (kind, payload) frames; fails on a torn frame.
std::vector<std::pair<int, std::string>> frames_of(const std::string& body) {
  std::vector<std::pair<int, std::string>> out;
  std::size_t at = 0;
  while (at < body.size()) {
    // An EXPECT, because gtest's ASSERT macros return without a value and can't be used in a
    // function that returns one.
    EXPECT_GE(body.size() - at, 5u);
    const auto* p = reinterpret_cast<const unsigned char*>(body.data() + at);
    // The length is big-endian: 00 01 02 03 gives 0x010203, or 66051. The first byte is widened
    // before its shift, since as an int a value of 0x80 or more would reach the sign bit.
    const std::size_t n = (std::size_t{p[1]} << 24) | (p[2] << 16) | (p[3] << 8) | p[4];
    EXPECT_GE(body.size() - at - 5, n);
    out.emplace_back(p[0], body.substr(at + 5, n));
    at += 5 + n;
  }
  return out;
}

TEST(FrameStream, FrameHeaderIsKindAndBigEndianLength) {
  // Each of the three low length bytes differs, so a wrong byte order would show in the header.
  const std::string payload(0x010203, 'x');
  const std::string frame = encode_frame(FrameKind::Json, bytes_of(payload));
  ASSERT_EQ(frame.size(), 5 + payload.size());
  // The explicit 5 is needed: the header holds a zero byte, at which a string built from the bare
  // literal would end.
  EXPECT_EQ(frame.substr(0, 5), std::string("\x02\x00\x01\x02\x03", 5));
}

TEST(FrameStream, EmptyPayloadIsAFrameOfItsOwn) {
  EXPECT_EQ(encode_frame(FrameKind::Binary, {}), std::string("\x01\0\0\0\0", 5));
}

TEST(FrameStream, ABodyHasBytesBeforeAnythingIsSent) {
  // The web view answers the page's fetch only once the body has bytes.
  auto stream = FrameStream::create();
  GInputStream* body = stream->take_body();
  // These five zero bytes are the opening frame: kind 0 and length 0, with no payload after it.
  const auto got = read_body(body, 5, std::chrono::seconds(2));
  EXPECT_EQ(got.bytes, std::string(5, '\0'));
  g_object_unref(body);
}

TEST(FrameStream, MoreThanThePipeHoldsArrivesWholeAndInOrderThenEnds) {
  auto stream = FrameStream::create();
  ASSERT_TRUE(stream);
  GInputStream* body = stream->take_body();
  // 4 MiB is far beyond the pipe's 64 KiB: most of it waits in the queue.
  std::string expected = encode_frame(FrameKind::Opening, {});
  for (int i = 0; i < 64; ++i) {
    // The letter changes from chunk to chunk, so neighbouring frames that swapped places would
    // fail the comparison.
    const std::string chunk(65536, static_cast<char>('a' + i % 26));
    stream->send(FrameKind::Binary, bytes_of(chunk));
    expected += encode_frame(FrameKind::Binary, bytes_of(chunk));
  }
  // Nothing has been read yet, so finish must let the queue run out before the body ends. Without
  // it read_body would see no end and wait for its time limit.
  stream->finish();
  const auto got = read_body(body);
  EXPECT_TRUE(got.eof);
  EXPECT_EQ(got.bytes.size(), expected.size());
  // Compared inside EXPECT_TRUE so that a failure doesn't print both 4 MiB strings.
  EXPECT_TRUE(got.bytes == expected);
  g_object_unref(body);
}

TEST(FrameStream, AReaderThatStopsReadingHasItsBodyEndedNotTheMemoryFilled) {
  auto stream = FrameStream::create();
  GInputStream* body = stream->take_body();
  const std::string chunk(1 << 20, 'z');
  // Nobody reads and the main loop doesn't run here, so the queue can only grow. Going 2 MiB past
  // the limit leaves room for what the pipe itself takes.
  for (std::size_t sent = 0; sent <= FrameStream::kMaxQueued + (2u << 20); sent += chunk.size()) {
    stream->send(FrameKind::Binary, bytes_of(chunk));
  }
  EXPECT_TRUE(stream->reader_gone());
  const auto got = read_body(body);
  EXPECT_TRUE(got.eof);
  EXPECT_LE(got.bytes.size(), std::size_t{1} << 20) << "only what the pipe held before the cut";
  g_object_unref(body);
}

TEST(FrameStream, SendersOnManyThreadsNeverTearAFrame) {
  auto stream = FrameStream::create();
  GInputStream* body = stream->take_body();
  constexpr int kThreads = 4, kEach = 500;
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while the threads run; stream can be a
    // reference, as it outlives the join below.
    senders.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        stream->send_json("{\"t\":" + std::to_string(t) + ",\"i\":" + std::to_string(i) + ",\"pad\":\"" +
                          std::string(3000, 'p') + "\"}");
      }
    });
  }
  std::string all;
  // Read while they send, so the queue and the main-loop drain both run.
  std::size_t frames = 0;
  // next[t] is the number expected from thread t. Frames of different threads may mix freely, but
  // those of one thread must keep their order.
  std::vector<int> next(kThreads, 0);
  while (frames < kThreads * kEach) {
    // Asking for one byte returns after the first successful read, which may bring many frames or
    // end in the middle of one.
    auto got = read_body(body, 1, std::chrono::seconds(10));
    ASSERT_FALSE(got.bytes.empty()) << "stalled after " << frames << " frames";
    all += got.bytes;
    std::size_t at = 0;
    while (all.size() - at >= 5) {
      const auto* p = reinterpret_cast<const unsigned char*>(all.data() + at);
      const std::size_t n = (std::size_t{p[1]} << 24) | (p[2] << 16) | (p[3] << 8) | p[4];
      // The header is here but its payload is not yet whole; the frame stays in all until a later
      // read completes it.
      if (all.size() - at - 5 < n) break;
      if (p[0] == 0) {  // the opening frame
        at += 5 + n;
        continue;
      }
      const std::string json = all.substr(at + 5, n);
      // Index 5 is the first character after {"t": and is read as one digit, so kThreads must not
      // go above 10.
      const int t = json[5] - '0';
      const int i = std::stoi(json.substr(json.find("\"i\":") + 4));
      ASSERT_EQ(p[0], 2);
      EXPECT_EQ(i, next[t]) << "thread " << t << " out of order";
      next[t] = i + 1;
      at += 5 + n;
      ++frames;
    }
    // Drops the frames already checked, so that a cut frame starts at index 0 for the next read.
    all.erase(0, at);
  }
  for (auto& s : senders) s.join();
  g_object_unref(body);
}

TEST(FrameStream, AReaderThatGoesAwayIsNoticedAndLaterSendsAreDropped) {
  bool closed = false;
  auto stream = FrameStream::create([&] { closed = true; });
  GInputStream* body = stream->take_body();
  g_object_unref(body);  // closes the read end, as an aborted fetch does
  // The loop has to run here for the closed pipe to be noticed; the callback is waited for before
  // reader_gone is asked.
  ASSERT_TRUE(testing::iterate_until([&] { return closed; }));
  EXPECT_TRUE(stream->reader_gone());
  stream->send_json("{}");  // must neither block nor raise SIGPIPE
}

TEST(ChannelRegistry, WhatIsSentBeforeThePageAttachesIsDeliveredFirst) {
  auto registry = ChannelRegistry::create();
  const std::string id = "6f1c2a4e-8b3d-4c5e-9f60-1a2b3c4d5e6f";
  auto channel = registry->claim(id);
  ASSERT_TRUE(channel);
  channel->send_json(R"({"state":"connecting"})");
  channel->send_bytes(bytes_of("hello"));
  GInputStream* body = registry->attach(id);
  ASSERT_NE(body, nullptr);
  channel->send_json(R"({"state":"connected"})");
  channel.reset();  // the terminal was closed: the page's stream ends
  const auto got = read_body(body);
  EXPECT_TRUE(got.eof);
  const auto frames = frames_of(got.bytes);
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[0], std::make_pair(0, std::string()));
  EXPECT_EQ(frames[1], std::make_pair(2, std::string(R"({"state":"connecting"})")));
  EXPECT_EQ(frames[2], std::make_pair(1, std::string("hello")));
  EXPECT_EQ(frames[3], std::make_pair(2, std::string(R"({"state":"connected"})")));
  EXPECT_EQ(registry->size(), 0u);
  g_object_unref(body);
}

TEST(ChannelRegistry, EachSideTakesAnIdOnceAndOnlyValidIds) {
  auto registry = ChannelRegistry::create();
  const std::string id = "00000000-0000-4000-8000-000000000000";
  GInputStream* body = registry->attach(id);  // the page first, this time
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(registry->attach(id), nullptr);
  auto first = registry->claim(id);
  EXPECT_TRUE(first);
  EXPECT_FALSE(registry->claim(id));
  // The longer ones each break one rule of the id's form: a digit that is not hexadecimal, one
  // character too many, and underscores for hyphens.
  for (const char* bad : {"", "x", "../../etc/passwd", "00000000-0000-4000-8000-00000000000g",
                          "00000000-0000-4000-8000-0000000000000", "00000000_0000_4000_8000_000000000000"}) {
    EXPECT_FALSE(registry->claim(bad)) << bad;
    EXPECT_EQ(registry->attach(bad), nullptr) << bad;
  }
  // Only the valid id has an entry; the refused ones must leave none behind.
  EXPECT_EQ(registry->size(), 1u);
  g_object_unref(body);
}

TEST(ChannelRegistry, AStreamNobodyClaimedIsForgottenWhenThePageLeaves) {
  auto registry = ChannelRegistry::create();
  GInputStream* body = registry->attach("11111111-2222-4333-8444-555555555555");
  ASSERT_EQ(registry->size(), 1u);
  g_object_unref(body);
  EXPECT_TRUE(testing::iterate_until([&] { return registry->size() == 0; }));
}

TEST(EventHub, EventsBeforeTheFirstStreamWaitForItThenGoToEveryStream) {
  EventHub hub;
  hub.emit("zevrol://prompt", R"({"id":"a"})");
  GInputStream* first = hub.open_stream();
  hub.emit("zevrol://vault", R"({"unlocked":false})");
  GInputStream* second = hub.open_stream();
  hub.emit("zevrol://prompt-closed", R"({"id":"a"})");

  // These streams are never finished, so the read ends at the 300 ms limit and not at an end of
  // the body.
  const auto a = frames_of(read_body(first, SIZE_MAX, std::chrono::milliseconds(300)).bytes);
  ASSERT_EQ(a.size(), 4u);
  EXPECT_EQ(a[0].first, 0);
  EXPECT_EQ(a[1].second, R"({"event":"zevrol://prompt","payload":{"id":"a"}})");
  EXPECT_EQ(a[2].second, R"({"event":"zevrol://vault","payload":{"unlocked":false}})");
  EXPECT_EQ(a[3].second, R"({"event":"zevrol://prompt-closed","payload":{"id":"a"}})");
  const auto b = frames_of(read_body(second, SIZE_MAX, std::chrono::milliseconds(300)).bytes);
  ASSERT_EQ(b.size(), 2u);  // a later stream gets only what came after it
  EXPECT_EQ(b[1].second, R"({"event":"zevrol://prompt-closed","payload":{"id":"a"}})");
  g_object_unref(first);
  g_object_unref(second);
}

TEST(EventHub, EventNamesAreEscapedAndAMissingPayloadIsNull) {
  EXPECT_EQ(event_frame_json("a\"b", ""), R"({"event":"a\"b","payload":null})");
  // Bytes that are no UTF-8 are written as U+FFFD, never thrown over.
  EXPECT_EQ(event_frame_json("a\xFF", ""), "{\"event\":\"a\xEF\xBF\xBD\",\"payload\":null}");
}

}  // namespace
}  // namespace zevrol::webview
