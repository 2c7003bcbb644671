// Session channels on a live connection: a pseudo-terminal with a shell, and
// output held back while the reader does not take it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "ssh/connection/channel.hpp"
#include "support/ssh_lab.hpp"

namespace zevrol::test {
namespace {

// Drives channels against test sshd servers from a blocking test body, although the channel
// answers through callbacks. A recording sink collects output, exit status and end reason under
// one mutex, a one-shot waiter turns a request's callback into a returned status, and a helper
// does the same for opening. A test connects, opens a channel, makes a request and waits for its
// answer before going on, then waits for the close and compares what was recorded. The waits on
// callbacks have no time limit, so a callback that never comes hangs the test.
class RecordedEvents final : public ChannelEvents {
 public:
  void on_data(std::string_view bytes, bool) override {
    std::lock_guard lock(mutex);
    out.append(bytes);
    changed.notify_all();
  }
  // Wakes nobody: the tests wait for output or for the close, and read the status after that.
  void on_exit_status(int status) override {
    std::lock_guard lock(mutex);
    exit_status = status;
  }
  void on_closed(std::string reason) override {
    std::lock_guard lock(mutex);
    closed = true;
    lost = std::move(reason);
    changed.notify_all();
  }
  // The predicate runs with the mutex held, so it reads the fields directly and must not lock the
  // mutex itself.
  void wait_until(const std::function<bool()>& done) {
    std::unique_lock lock(mutex);
    changed.wait(lock, done);
  }

  std::mutex mutex;
  std::condition_variable changed;
  std::string out;
  // Stays absent when no status came, which a plain int could not tell from a status of 0.
  std::optional<int> exit_status;
  bool closed = false;
  // Empty after a normal close; a lost connection leaves its reason here.
  std::string lost;
};

// Waits for one channel call's answer.
class Answer {
 public:
  // The callback keeps a pointer to this object, so the object must live until the answer came. It
  // notifies under the lock, so wait() can't return, and its caller can't destroy the object, in
  // the middle of the notification.
  RemoteChannel::Done done() {
    return [this](Status status) {
      std::lock_guard lock(mutex_);
      status_ = std::move(status);
      ready_.notify_all();
    };
  }
  // The status stays set, so an Answer serves one call: used for a second one, it would return the
  // first status at once.
  Status wait() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return status_.has_value(); });
    return *status_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::optional<Status> status_;
};

// Blocks until the open is answered, which is why the callback may refer to this function's
// locals. A failure is recorded with EXPECT, since ASSERT can't return from a function with a
// result, and gives null; callers check for that.
std::shared_ptr<RemoteChannel> open_channel(const std::shared_ptr<Connection>& connection,
                                            std::shared_ptr<ChannelEvents> sink) {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<Result<std::shared_ptr<RemoteChannel>>> result;
  RemoteChannel::open_session(connection, std::move(sink), [&](Result<std::shared_ptr<RemoteChannel>> r) {
    std::lock_guard lock(mutex);
    result.emplace(std::move(r));
    ready.notify_all();
  });
  std::unique_lock lock(mutex);
  ready.wait(lock, [&] { return result.has_value(); });
  EXPECT_TRUE(result->ok()) << message_of(result->error());
  // The first star unwraps the optional, the second the Result.
  return result->ok() ? **result : nullptr;
}

TEST(Channels, AShellOnAPseudoTerminalTakesInputAndReportsItsExitStatus) {
  SshLab lab;
  SshdServer server(lab.server_options());
  Route route;
  route.hops = {key_hop("shell", server.port(), lab.user_key)};
  auto connection = lab.connect(std::move(route));
  ASSERT_TRUE(connection.ok()) << message_of(connection.error());

  auto sink = std::make_shared<RecordedEvents>();
  auto channel = open_channel(*connection, sink);
  ASSERT_TRUE(channel);
  Answer pty, shell;
  channel->request_pty("xterm-256color", {100, 30}, pty.done());
  ASSERT_TRUE(pty.wait().ok());
  channel->request_shell(shell.done());
  ASSERT_TRUE(shell.wait().ok());
  // Comes before the input: otherwise stty could still print the first size, "30 100".
  channel->resize({120, 40});
  channel->write("stty size; exit 7\n");
  sink->wait_until([&] { return sink->closed; });
  // stty prints rows before columns, so {120, 40} reads "40 120". It is searched for, because the
  // terminal's output also holds the echoed input and any prompt.
  EXPECT_NE(sink->out.find("40 120"), std::string::npos) << sink->out;
  EXPECT_EQ(sink->exit_status, 7);
  EXPECT_EQ(sink->lost, "");

  // A pseudo-terminal the server refuses: its own sentence.
  SshdServer no_tty(lab.server_options({"PermitTTY no"}));
  Route refused_route;
  refused_route.hops = {key_hop("notty", no_tty.port(), lab.user_key)};
  // Signing in still works with PermitTTY off; the refusal comes only with the request for a
  // terminal.
  auto refused = lab.connect(std::move(refused_route));
  ASSERT_TRUE(refused.ok()) << message_of(refused.error());
  auto other = open_channel(*refused, std::make_shared<RecordedEvents>());
  ASSERT_TRUE(other);
  Answer denied;
  other->request_pty("xterm-256color", {80, 24}, denied.done());
  Status status = denied.wait();
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(message_of(status.error()), "SSH error: notty refused the request.");
}

TEST(Channels, OutputHeldBackWhileNotReadingArrivesWholeAfterwards) {
  SshLab lab;
  SshdServer server(lab.server_options());
  Route route;
  route.hops = {key_hop("bulk", server.port(), lab.user_key)};
  auto connection = lab.connect(std::move(route));
  ASSERT_TRUE(connection.ok()) << message_of(connection.error());

  auto sink = std::make_shared<RecordedEvents>();
  auto channel = open_channel(*connection, sink);
  ASSERT_TRUE(channel);
  // Set before the command starts, so that none of its output can slip through to the sink.
  channel->set_reading(false);
  Answer exec;
  // Numbered lines, so that a byte lost, doubled or moved shows: the first
  // part is less than one channel window, the rest far more than one.
  constexpr int kFirstLines = 100000;
  constexpr int kLines = 700000;
  std::string expected;
  // Builds what seq prints: 588,895 bytes for the first 100,000 lines and 4,200,000 for the rest,
  // 4,788,895 in all.
  for (int line = 1; line <= kLines; ++line) expected += std::to_string(line) + "\n";
  // The server's shell leaves a mark once the first part has gone into the
  // channel; the rest waits for the reader.
  const auto mark = test_user().home / ("first-part-" + std::to_string(::getpid()));
  // A mark left by an earlier process with the same id would end the wait below too early.
  std::filesystem::remove(mark);
  // The shell runs the three commands in turn, so touch runs only after the first seq has written
  // all its lines.
  channel->request_exec("seq 1 " + std::to_string(kFirstLines) + "; touch " + mark.string() + "; seq " +
                            std::to_string(kFirstLines + 1) + " " + std::to_string(kLines),
                        exec.done());
  ASSERT_TRUE(exec.wait().ok());
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!std::filesystem::exists(mark) && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // polling for the mark
  }
  ASSERT_TRUE(std::filesystem::exists(mark));
  std::filesystem::remove(mark);
  {
    // The block ends the lock before wait_until takes the same mutex.
    std::lock_guard lock(sink->mutex);
    EXPECT_TRUE(sink->out.empty());  // the first part came, and is held back
  }
  channel->set_reading(true);
  sink->wait_until([&] { return sink->closed; });
  EXPECT_EQ(sink->out.size(), expected.size());
  // Compared inside EXPECT_TRUE, so a failure does not print megabytes of text.
  EXPECT_TRUE(sink->out == expected) << "the bytes came in another order";
  EXPECT_EQ(sink->exit_status, 0);
}

TEST(Channels, AServerKilledInTheMiddleOfOutputIsALostConnectionEveryTime) {
  SshLab lab;
  SshdServer server(lab.server_options());
  // The end races the channel's own reads: several rounds give each order a chance.
  for (int round = 0; round < 12; ++round) {
    auto connection = lab.connect(route_of({key_hop("killed", server.port(), lab.user_key)}));
    ASSERT_TRUE(connection.ok()) << message_of(connection.error());
    auto sink = std::make_shared<RecordedEvents>();
    auto channel = open_channel(*connection, sink);
    ASSERT_TRUE(channel);
    Answer exec;
    channel->request_exec("cat /dev/zero", exec.done());
    ASSERT_TRUE(exec.wait().ok());
    // Waits for 262,144 bytes so that the kill falls into running output; the check of closed
    // keeps an early end from hanging the wait.
    sink->wait_until([&] { return sink->out.size() >= 256 * 1024 || sink->closed; });
    server.kill_connections();
    sink->wait_until([&] { return sink->closed; });
    EXPECT_FALSE(sink->lost.empty()) << "round " << round << " ended as a normal close";
    // cat never ends by itself on /dev/zero, so no exit status can have come.
    EXPECT_FALSE(sink->exit_status.has_value());
    std::lock_guard lock(sink->mutex);
    sink->out.clear();
  }
}

TEST(Channels, InputGivenInManyWritesComesBackWholeAndInOrderDirectlyAndThroughJumpHosts) {
  SshLab lab;
  SshdServer first(lab.server_options());
  SshdServer second(lab.server_options());
  SshdServer target(lab.server_options());
  const std::vector<Route> routes = {
      route_of({key_hop("direct", target.port(), lab.user_key)}),
      route_of({key_hop("first", first.port(), lab.user_key), key_hop("second", second.port(), lab.user_key),
                key_hop("inner", target.port(), lab.user_key)}),
  };
  // Writes larger than a socketpair holds, 6 MiB in all: several windows each way.
  constexpr std::size_t kChunk = 512 * 1024;
  constexpr std::size_t kChunks = 12;
  // Two chunks. The check comes before the write, so the queue can reach just under 1.5 MiB.
  constexpr std::size_t kMostQueued = 1024 * 1024;
  for (const Route& route : routes) {
    auto connection = lab.connect(route);
    ASSERT_TRUE(connection.ok()) << message_of(connection.error());
    auto sink = std::make_shared<RecordedEvents>();
    auto channel = open_channel(*connection, sink);
    ASSERT_TRUE(channel);
    Answer exec;
    channel->request_exec("cat", exec.done());
    ASSERT_TRUE(exec.wait().ok());

    // The write callbacks refer to these locals and share them with this thread under the mutex;
    // each route starts with fresh ones.
    std::mutex mutex;
    std::condition_variable moved;
    std::vector<std::size_t> written;  // chunk numbers, in the order they went out
    std::size_t failures = 0;
    std::string sent;
    for (std::size_t i = 0; i < kChunks; ++i) {
      std::string chunk(kChunk, static_cast<char>('a' + i % 26));
      // The chunk's number, 0 to 11, replaces its first letter, so a chunk lost or moved shows in
      // the echo. Control bytes such as 4 pass unchanged because the command has no terminal.
      chunk[0] = static_cast<char>(i);
      sent += chunk;
      // Holds back while much is queued: the writer's side of the backpressure.
      {
        std::unique_lock lock(mutex);
        moved.wait(lock, [&] { return channel->queued_bytes() < kMostQueued; });
      }
      // i is captured by value, since the callback may run after the loop has moved on.
      channel->write(std::move(chunk), [&, i](Status status) {
        std::lock_guard lock(mutex);
        (status.ok() ? written.push_back(i) : void(++failures));
        moved.notify_all();
      });
    }
    // cat exits only at end of input. The queued chunks must still go out before it, or the echo
    // would be short.
    channel->send_eof();
    Answer late;
    // Has its own Answer, so its expected failure does not count in failures.
    channel->write("after the end", late.done());
    EXPECT_FALSE(late.wait().ok());
    sink->wait_until([&] { return sink->closed; });

    std::lock_guard lock(mutex);
    EXPECT_EQ(failures, 0u);
    // Checked before the order, because an empty or short list can be sorted too.
    ASSERT_EQ(written.size(), kChunks);
    EXPECT_TRUE(std::is_sorted(written.begin(), written.end()));
    EXPECT_EQ(channel->queued_bytes(), 0u);
    EXPECT_EQ(sink->out.size(), sent.size());
    EXPECT_TRUE(sink->out == sent) << "the echo differs from the input";
    EXPECT_EQ(sink->exit_status, 0);
    EXPECT_EQ(sink->lost, "");
  }
}

}  // namespace
}  // namespace zevrol::test
