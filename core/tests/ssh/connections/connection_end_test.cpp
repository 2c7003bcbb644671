// How a live connection ends, and the registry of live connections by host.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include <spdlog/spdlog.h>

#include "ssh/connection/channel.hpp"
#include "ssh/connections/connection_registry.hpp"
#include "support/ssh_lab.hpp"

namespace zevrol::test {
namespace {

using namespace std::chrono_literals;

// sshd logs each global request at LogLevel DEBUG: the keep-alives it has seen.
const std::string kLogKeepAlives = "LogLevel DEBUG";

std::size_t keepalives_seen(const SshdServer& server) {
  const std::string log = server.log();
  std::size_t count = 0;
  for (auto at = log.find("rtype keepalive@openssh.com"); at != std::string::npos;
       at = log.find("rtype keepalive@openssh.com", at + 1)) {
    ++count;
  }
  return count;
}

// Waits until the server has been sent `count` keep-alives (false if that
// never happens while the connection lives).
bool wait_keepalives(const SshdServer& server, const Connection& connection, std::size_t count) {
  const auto give_up = std::chrono::steady_clock::now() + 60s;
  while (keepalives_seen(server) < count) {
    if (connection_closed(connection) || std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// Past the keep-alive limit (3 unanswered) with room to spare: a connection
// that counted answers wrongly would have ended by then.
constexpr std::size_t kKeepAlivesPastTheLimit = 6;

TEST(ConnectionEnd, AnsweringServersKeepTheirConnectionsThroughManyKeepAliveIntervals) {
  SshLab lab;
  SshdServer idle(lab.server_options({kLogKeepAlives}));
  SshdServer busy(lab.server_options({kLogKeepAlives}));
  SshdServer jump(lab.server_options({kLogKeepAlives}));
  SshdServer inner(lab.server_options({kLogKeepAlives}));
  auto quiet = lab.connect(route_of({key_hop("idle", idle.port(), lab.user_key, 1)}));
  auto flowing = lab.connect(route_of({key_hop("busy", busy.port(), lab.user_key, 1)}));
  auto through = lab.connect(
      route_of({key_hop("jump", jump.port(), lab.user_key, 1), key_hop("inner", inner.port(), lab.user_key, 1)}));
  ASSERT_TRUE(quiet.ok()) << message_of(quiet.error());
  ASSERT_TRUE(flowing.ok()) << message_of(flowing.error());
  ASSERT_TRUE(through.ok()) << message_of(through.error());

  // Output flows on one connection for as long as the others sit idle.
  auto output = std::async(std::launch::async, [&] {
    return run_remote_command(*flowing, "i=0; while [ $i -lt 30 ]; do date; sleep 0.2; i=$((i+1)); done");
  });
  EXPECT_TRUE(wait_keepalives(idle, **quiet, kKeepAlivesPastTheLimit)) << wait_connection_end(**quiet);
  EXPECT_TRUE(wait_keepalives(jump, **through, kKeepAlivesPastTheLimit));
  EXPECT_TRUE(wait_keepalives(inner, **through, kKeepAlivesPastTheLimit));
  EXPECT_TRUE(wait_keepalives(busy, **flowing, kKeepAlivesPastTheLimit));
  auto printed = output.get();
  ASSERT_TRUE(printed.ok()) << message_of(printed.error());
  EXPECT_EQ(printed->exit_status, 0);
  EXPECT_EQ(std::count(printed->out.begin(), printed->out.end(), '\n'), 30);

  for (const auto* connection : {&*quiet, &*flowing, &*through}) {
    EXPECT_FALSE(connection_closed(**connection));
    auto echo = run_remote_command(*connection, "echo alive");
    ASSERT_TRUE(echo.ok()) << message_of(echo.error());
    EXPECT_EQ(echo->out, "alive\n");
  }
}

// By hand only (ZEVROL_LONG_KEEPALIVE=1, about ten minutes): connections with
// a new host's keep-alive stay up through ten minutes idle and of output.
TEST(ConnectionEnd, TenMinutesWithTheDefaultKeepAliveIdleAndWithOutput) {
  if (std::getenv("ZEVROL_LONG_KEEPALIVE") == nullptr) GTEST_SKIP() << "set ZEVROL_LONG_KEEPALIVE=1";
  SshLab lab;
  SshdServer idle(lab.server_options({kLogKeepAlives}));
  SshdServer busy(lab.server_options({kLogKeepAlives}));
  auto quiet = lab.connect(route_of({key_hop("idle", idle.port(), lab.user_key)}));
  auto flowing = lab.connect(route_of({key_hop("busy", busy.port(), lab.user_key)}));
  ASSERT_TRUE(quiet.ok()) << message_of(quiet.error());
  ASSERT_TRUE(flowing.ok()) << message_of(flowing.error());
  RemoteCommandLimits limits;
  limits.time = std::chrono::minutes(11);
  auto printed = run_remote_command(*flowing, "i=0; while [ $i -lt 600 ]; do date; sleep 1; i=$((i+1)); done", limits);
  ASSERT_TRUE(printed.ok()) << message_of(printed.error());
  EXPECT_EQ(std::count(printed->out.begin(), printed->out.end(), '\n'), 600);
  for (const auto* connection : {&*quiet, &*flowing}) {
    EXPECT_FALSE(connection_closed(**connection));
    auto echo = run_remote_command(*connection, "echo alive");
    ASSERT_TRUE(echo.ok()) << message_of(echo.error());
  }
  spdlog::info("keep-alives seen: idle {}, busy {}", keepalives_seen(idle), keepalives_seen(busy));
  EXPECT_GE(keepalives_seen(idle), 19u);
}

TEST(ConnectionEnd, AServerThatStopsAnsweringEndsByKeepAliveWhileAHealthyOneStaysUp) {
  SshLab lab;
  SshdServer frozen(lab.server_options());
  SshdServer healthy(lab.server_options());
  auto stuck = lab.connect(route_of({key_hop("frozen", frozen.port(), lab.user_key, 1)}));
  auto fine = lab.connect(route_of({key_hop("healthy", healthy.port(), lab.user_key, 1)}));
  ASSERT_TRUE(stuck.ok()) << message_of(stuck.error());
  ASSERT_TRUE(fine.ok()) << message_of(fine.error());
  EXPECT_FALSE(connection_closed(**stuck));

  frozen.pause_connections();
  const auto paused_at = std::chrono::steady_clock::now();
  const std::string reason = wait_connection_end(**stuck);
  const auto waited = std::chrono::steady_clock::now() - paused_at;
  frozen.resume_connections();
  spdlog::info("keep-alive ended the connection after {} ms",
               std::chrono::duration_cast<std::chrono::milliseconds>(waited).count());
  // Given up after 3 unanswered intervals: within 4 of the freeze (one more
  // second of room for a loaded machine), not at some later limit.
  EXPECT_LT(waited, 5s);

  EXPECT_EQ(reason, "the server stopped answering. The network may be down.");
  EXPECT_TRUE(connection_closed(**stuck));
  EXPECT_FALSE(connection_closed(**fine));
  auto output = run_remote_command(*fine, "echo alive");
  ASSERT_TRUE(output.ok()) << message_of(output.error());
  EXPECT_EQ(output->out, "alive\n");
  // A request on the ended connection says why it ended.
  auto late = run_remote_command(*stuck, "echo late");
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(message_of(late.error()),
            "The connection to frozen was lost: the server stopped answering. The network may be "
            "down.");
}

TEST(ConnectionEnd, AJumpHostThatStopsAnsweringWhileServingEndsTheRouteByItsKeepAlive) {
  SshLab lab;
  SshdServer jump(lab.server_options());
  SshdServer target(lab.server_options());
  // The jump hop's keep-alive runs where that hop is served while the route
  // carries traffic; the target's own has no keep-alive here.
  auto through = lab.connect(route_of(
      {key_hop("frozen jump", jump.port(), lab.user_key, 1), key_hop("inner", target.port(), lab.user_key, 0)}));
  ASSERT_TRUE(through.ok()) << message_of(through.error());
  auto before = run_remote_command(*through, "echo up");
  ASSERT_TRUE(before.ok()) << message_of(before.error());

  jump.pause_connections();
  const std::string reason = wait_connection_end(**through);
  jump.resume_connections();
  // The hop riding on it loses its transport.
  EXPECT_EQ(reason, "the server closed it.");
  EXPECT_TRUE(connection_closed(**through));
}

TEST(ConnectionEnd, ServerSideEndsAreReportedAndRidersLoseTheirTransport) {
  SshLab lab;
  SshdServer jump(lab.server_options());
  SshdServer target(lab.server_options());
  auto direct = lab.connect(route_of({key_hop("target", target.port(), lab.user_key)}));
  auto through = lab.connect(
      route_of({key_hop("jump", jump.port(), lab.user_key), key_hop("inner", target.port(), lab.user_key)}));
  ASSERT_TRUE(direct.ok()) << message_of(direct.error());
  ASSERT_TRUE(through.ok()) << message_of(through.error());

  // The jump host's connection processes die: the hop riding on it ends too.
  jump.kill_connections();
  EXPECT_EQ(wait_connection_end(**through), "the server closed it.");
  EXPECT_FALSE(connection_closed(**direct));

  // The target's processes die: its direct connection ends the same way.
  target.kill_connections();
  EXPECT_EQ(wait_connection_end(**direct), "the server closed it.");
}

TEST(ConnectionRegistry, RecordsOneLiveConnectionPerStoredHost) {
  SshLab lab;
  SshdServer server(lab.server_options());
  ConnectionRegistry registry;

  // A quick target is never recorded.
  auto quick = lab.connect(route_of({key_hop("quick", server.port(), lab.user_key)}));
  ASSERT_TRUE(quick.ok());
  registry.register_connection(*quick);
  EXPECT_EQ(live_connection(*registry.connection_slot("h1")), nullptr);

  auto first = lab.connect(route_of({key_hop("one", server.port(), lab.user_key, 0, "h1")}));
  auto second = lab.connect(route_of({key_hop("one", server.port(), lab.user_key, 0, "h1")}));
  ASSERT_TRUE(first.ok() && second.ok());
  registry.register_connection(*first);
  registry.register_connection(*second);
  EXPECT_EQ(live_connection(*registry.connection_slot("h1")), *first);

  // Once the first has ended, the second is recorded in its place.
  server.kill_connections();
  wait_connection_end(**first);
  EXPECT_EQ(live_connection(*registry.connection_slot("h1")), nullptr);
  auto third = lab.connect(route_of({key_hop("one", server.port(), lab.user_key, 0, "h1")}));
  ASSERT_TRUE(third.ok());
  registry.register_connection(*third);
  EXPECT_EQ(live_connection(*registry.connection_slot("h1")), *third);

  // A released connection is not kept alive by the registry.
  std::weak_ptr<Connection> weak = *third;
  third->reset();
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(live_connection(*registry.connection_slot("h1")), nullptr);

  // Forgetting drops the slot with its passwords; an unknown id is no error.
  auto slot = registry.connection_slot("h1");
  registry.forget_connection("h1");
  registry.forget_connection("never-used");
  EXPECT_NE(registry.connection_slot("h1"), slot);
}

TEST(ConnectionRegistry, TheConnectLockHasOnePermitForBlockingAndAsynchronousWaiters) {
  auto lock = OnePermitLock::make();
  OnePermitLock::Guard first = lock->lock();
  EXPECT_FALSE(lock->try_lock().held());
  std::vector<int> order;
  OnePermitLock::Guard kept;
  lock->lock_async([&](OnePermitLock::Guard guard) {
    order.push_back(1);
    kept = std::move(guard);
  });
  lock->lock_async([&](OnePermitLock::Guard) { order.push_back(2); });
  EXPECT_TRUE(order.empty());
  first.release();  // the permit passes to the first waiter, which keeps it
  EXPECT_EQ(order, std::vector<int>{1});
  kept.release();  // then to the second, which lets it go
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_TRUE(lock->try_lock().held());
}

// A blocking waiter gives up when its token fires, and one that gave up
// does not take the wake-up meant for another waiter.
TEST(ConnectionRegistry, AWaitForTheConnectLockEndsWithItsCancellation) {
  auto lock = OnePermitLock::make();
  OnePermitLock::Guard first = lock->lock();
  const CancelToken fired;
  fired.cancel();
  EXPECT_FALSE(lock->lock(fired).held()) << "a token that has fired waits for nothing";

  const CancelToken giving_up;
  auto gave_up = std::async(std::launch::async, [&] { return lock->lock(giving_up).held(); });
  const CancelToken patient;
  auto waited = std::async(std::launch::async, [&] { return lock->lock(patient); });
  giving_up.cancel();
  EXPECT_FALSE(gave_up.get());
  first.release();
  OnePermitLock::Guard got = waited.get();
  EXPECT_TRUE(got.held());
  EXPECT_FALSE(lock->try_lock().held());
  got.release();
  EXPECT_TRUE(lock->lock(CancelToken()).held());
}

}  // namespace
}  // namespace zevrol::test
