// One command run to its end: its input, its output caps, its time limit
// and how it ended, against a real sshd.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ssh/connection/remote_command.hpp"
#include "support/process.hpp"
#include "support/ssh_lab.hpp"

namespace zevrol::test {
namespace {

using namespace std::chrono_literals;

// Runs shell commands over one signed-in connection per test and checks the collected output, exit
// status, signal or error. The fixture's members depend on their order: the connection's
// initialiser uses the lab and the server, so it stands last and is destroyed first. It throws
// when connecting fails, as a member initialiser can't use ASSERT. After a time limit or a
// cancellation, the tests run a second command on the same connection to show that it survived.
struct RemoteCommandLab {
  SshLab lab;
  SshdServer server{lab.server_options()};
  std::shared_ptr<Connection> connection = [this] {
    auto made = lab.connect(route_of({key_hop("target", server.port(), lab.user_key)}));
    if (!made.ok()) throw std::runtime_error(message_of(made.error()));
    return std::move(made).value();
  }();
};

TEST(RemoteCommand, EachStreamKeepsItsCapAndTheRestIsReadToTheEnd) {
  RemoteCommandLab lab;
  // 10 MiB out, 5 MiB err, then a last word on each that the caps drop.
  auto output = run_remote_command(
      lab.connection, "head -c 10485760 /dev/zero; echo tail; head -c 5242880 /dev/zero >&2; echo tail >&2; exit 3");
  ASSERT_TRUE(output.ok()) << message_of(output.error());
  // 4 MiB, the default cap. Of the 10 MiB written, the first 4 are kept and the rest, with the
  // word "tail", is read and dropped.
  EXPECT_EQ(output->out.size(), 4194304u);
  EXPECT_EQ(output->err.size(), 4194304u);
  EXPECT_EQ(output->out.find_first_not_of('\0'), std::string::npos);
  EXPECT_EQ(output->exit_status, 3) << "the command ran to its end";

  RemoteCommandLimits small;
  // Counts for each stream alone: "0123456789" is cut to "01234" while the error stream still gets
  // its own five bytes.
  small.stream_cap = 5;
  auto capped = run_remote_command(lab.connection, "echo 0123456789; echo abcdefgh >&2", small);
  ASSERT_TRUE(capped.ok());
  EXPECT_EQ(capped->out, "01234");
  EXPECT_EQ(capped->err, "abcde");
}

TEST(RemoteCommand, TheCommandGetsEndOfFileAtOnce) {
  RemoteCommandLab lab;
  // cat would wait for input without end if its input stayed open, and the echo would never run.
  auto output = run_remote_command(lab.connection, "cat; echo after-input");
  ASSERT_TRUE(output.ok()) << message_of(output.error());
  EXPECT_EQ(output->out, "after-input\n");
  EXPECT_EQ(output->exit_status, 0);
}

TEST(RemoteCommand, PastItsTimeLimitTheCommandIsAbandonedAndTheConnectionGoesOn) {
  RemoteCommandLab lab;
  RemoteCommandLimits limits;
  limits.time = 300ms;
  auto output = run_remote_command(lab.connection, "sleep 30", limits);
  ASSERT_FALSE(output.ok());
  EXPECT_EQ(error_code(output.error()), "timeout");
  // The limit of 300 ms is reported as 1 second, not as 0.
  EXPECT_EQ(message_of(output.error()), message_of(errors::Timeout{"target", 1}));

  auto next = run_remote_command(lab.connection, "echo still-here");
  ASSERT_TRUE(next.ok()) << message_of(next.error());
  EXPECT_EQ(next->out, "still-here\n");
}

TEST(RemoteCommand, ACancellationEndsTheWaitAndTheConnectionGoesOn) {
  RemoteCommandLab lab;
  const CancelToken fired;
  fired.cancel();
  // The token fired before the call, so the command's result must not win over it.
  auto at_once = run_remote_command(lab.connection, "echo never", {}, fired);
  ASSERT_FALSE(at_once.ok());
  EXPECT_EQ(error_code(at_once.error()), "cancelled");

  const CancelToken cancel;
  std::thread canceller([&] {
    // Once the command runs, cancel its caller.
    for (auto until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < until;) {
      // The pattern must match the whole command line, so the shell that runs pgrep is not found
      // itself. The number differs from the 31 of the lost-connection test, so the two sleeps
      // can't be confused.
      if (run_shell("pgrep -f '^sleep 32$' >/dev/null").ok()) break;
      std::this_thread::sleep_for(20ms);  // polling interval
    }
    // Also reached when the search gives up after 20 seconds, so the call below is still
    // cancelled.
    cancel.cancel();
  });
  auto output = run_remote_command(lab.connection, "sleep 32", {}, cancel);
  canceller.join();
  ASSERT_FALSE(output.ok());
  EXPECT_EQ(error_code(output.error()), "cancelled");
  auto next = run_remote_command(lab.connection, "echo still-here");
  ASSERT_TRUE(next.ok()) << message_of(next.error());
  EXPECT_EQ(next->out, "still-here\n");
}

TEST(RemoteCommand, ASignalLeavesTheExitStatusAbsent) {
  RemoteCommandLab lab;
  // $$ is the shell's own process id, so the shell is killed by the signal and has no exit status
  // to give.
  auto output = run_remote_command(lab.connection, "echo before; kill -TERM $$");
  ASSERT_TRUE(output.ok()) << message_of(output.error());
  EXPECT_EQ(output->out, "before\n");
  EXPECT_FALSE(output->exit_status);
  // SSH sends signal names without the "SIG" in front.
  EXPECT_EQ(output->exit_signal, "TERM");
}

TEST(RemoteCommand, AConnectionLostMidCommandGivesItsEndReason) {
  RemoteCommandLab lab;
  std::thread killer([&] {
    // Once the command runs (its sleep is a child of the session), end the
    // server's side of the connection.
    for (auto until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < until;) {
      if (run_shell("pgrep -f '^sleep 31$' >/dev/null").ok()) break;
      std::this_thread::sleep_for(20ms);  // polling interval
    }
    lab.server.kill_connections();
  });
  auto output = run_remote_command(lab.connection, "sleep 31");
  // Joined before the ASSERT, which could otherwise return past a thread still joinable.
  killer.join();
  ASSERT_FALSE(output.ok());
  // A lost connection is an error even though the command had started; it is not reported as
  // output with an absent status.
  EXPECT_EQ(error_code(output.error()), "disconnected");
  EXPECT_EQ(message_of(output.error()), "The connection to target was lost: the server closed it.");
}

}  // namespace
}  // namespace zevrol::test
