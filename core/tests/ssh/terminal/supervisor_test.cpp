// The terminal supervisor's decisions, driven by a scripted session attempt
// on a manual clock: a table of scenarios, each a list of steps and the
// statuses the page must have received, in order.

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "ssh/terminal/supervisor.hpp"
#include "ssh/terminal/terminal_rig.hpp"
#include "store/hosts.hpp"
#include "vault/vault.hpp"

namespace zevrol::test {
namespace {

// Plays each scenario against a terminal opened on the test rig and compares the whole record of
// statuses, as JSON text, with the expected list. The script hands over an outcome once its
// attempt has begun, and the manual clock moves when a step tells it to, so no reconnect delay is
// waited out in real time. Steps have to follow the supervisor's order: an attempt begins, its
// outcome is pushed, then a wait or a retry leads to the next one. The single tests after the
// table cover the delay function, a locked vault, a busy store, and closing, reopening and naming
// terminals.
const std::string kConnecting = R"({"state":"connecting"})";
const std::string kLostReason = "the server closed it.";

// The records are compared as strings, so the keys and their order must match the sent JSON
// exactly. The reason goes in unescaped and must therefore hold no quote, backslash or control
// character.
std::string waiting(int attempt, int secs, const std::string& reason) {
  return R"({"state":"waiting","attempt":)" + std::to_string(attempt) + R"(,"retryInSecs":)" + std::to_string(secs) +
         R"(,"reason":")" + reason + R"("})";
}
std::string failed(const std::string& code, const std::string& message) {
  return R"({"state":"failed","code":")" + code + R"(","message":")" + message + R"("})";
}
const std::string kUnreachableText = "Can't reach h.example: connection refused.";
const std::string kLostWaiting = "The server closed it.";

ScriptStep lost() { return {true, SessionResult(SessionLost{kLostReason})}; }
// What this outcome leads to depends on what came before: as a terminal's first outcome it fails
// at once, but after a lost() with reconnecting on it starts another wait.
ScriptStep unreachable() {
  return {false, SessionResult(CoreError(errors::Unreachable{"h.example", "connection refused."}))};
}
ScriptStep ended_ok() { return {true, SessionResult(SessionEnded{0, std::nullopt})}; }

// The steps of a scenario.
struct Attempt {
  ScriptStep step;
};  // the next attempt's outcome
struct Elapse {
  int secs;
};  // the reconnect wait must be exactly this; it passes
// Comes before the Attempt step that ends the running session, because the time has to pass
// between the attempt's start and its outcome.
struct Pass {
  int secs;
};  // time passes while an attempt runs
struct Retry {};
struct Stop {};
// The count runs from the opening of the terminal, not from the last sync point: Expect{2}, a
// retry and one more failure make Expect{4}.
struct Expect {
  std::size_t lines;
};  // sync point: wait until this many statuses came
using Step = std::variant<Attempt, Elapse, Pass, Retry, Stop, Expect>;

struct Scenario {
  const char* name;
  const char* auto_reconnect;  // nullptr: not stored
  std::vector<Step> steps;
  std::vector<std::string> statuses;
};

// The expected lists rest on two things the supervisor remembers. Having been connected outlives a
// stop or a retry, so a later refusal still waits or reports "disconnected", while an ended shell
// clears it and the refusal is "unreachable" again. The wait count starts over after a stop, but
// not after a retry made during a wait.
std::vector<Scenario> scenarios() {
  // Mid-sentence a reason keeps its own case; at the start of "waiting" it is capitalised.
  const std::string lost_off = failed("disconnected", "The connection to h.example was lost: " + kLostReason);
  // Only the exact text "false" turns reconnecting off; an unset value, "False" and " false" leave
  // it on. The 20 second limit is tried from both sides: a session lost after 21 seconds goes back
  // to waiting(1, 1), one lost after exactly 20 goes on to waiting(2, 2).
  std::vector<Scenario> table = {
      {"UnreachableFirstFailsWithoutWaiting",
       nullptr,
       {Attempt{unreachable()}, Expect{2}, Retry{}, Attempt{unreachable()}, Expect{4}},
       {kConnecting, failed("unreachable", kUnreachableText), kConnecting, failed("unreachable", kUnreachableText)}},
      {"LostAfterConnectedWaitsThenReconnects",
       nullptr,
       {Attempt{lost()}, Elapse{1}, Attempt{unreachable()}, Expect{4}},
       {kConnecting, waiting(1, 1, kLostWaiting), kConnecting, waiting(2, 2, kUnreachableText)}},
      {"AutoReconnectExactlyFalseFails", "false", {Attempt{lost()}, Expect{2}}, {kConnecting, lost_off}},
      {"AutoReconnectFalseThenRetryKeepsConnected",
       "false",
       {Attempt{lost()}, Expect{2}, Retry{}, Attempt{unreachable()}, Expect{4}},
       {kConnecting, lost_off, kConnecting,
        failed("disconnected", "The connection to h.example was lost: connection refused.")}},
      {"AutoReconnectCapitalFalseReconnects",
       "False",
       {Attempt{lost()}, Expect{2}},
       {kConnecting, waiting(1, 1, kLostWaiting)}},
      {"AutoReconnectBlankFalseReconnects",
       " false",
       {Attempt{lost()}, Expect{2}},
       {kConnecting, waiting(1, 1, kLostWaiting)}},
      {"StopWhileWaitingFailsThenRetryStartsAgain",
       nullptr,
       {Attempt{lost()}, Expect{2}, Stop{}, Expect{3}, Retry{}, Attempt{unreachable()}, Expect{5}},
       {kConnecting, waiting(1, 1, kLostWaiting), lost_off, kConnecting, waiting(1, 1, kUnreachableText)}},
      {"EndedWaitsForRetryOnly",
       nullptr,
       {Attempt{ended_ok()}, Expect{2}, Retry{}, Attempt{unreachable()}, Expect{4}},
       {kConnecting, R"({"state":"ended","exitStatus":0,"signal":null})", kConnecting,
        failed("unreachable", kUnreachableText)}},
      {"LongSessionStartsScheduleAgain",
       nullptr,
       {Attempt{lost()}, Elapse{1}, Attempt{unreachable()}, Elapse{2}, Pass{21}, Attempt{lost()}, Expect{6}},
       {kConnecting, waiting(1, 1, kLostWaiting), kConnecting, waiting(2, 2, kUnreachableText), kConnecting,
        waiting(1, 1, kLostWaiting)}},
      {"SessionOfExactly20SecondsKeepsSchedule",
       nullptr,
       {Attempt{lost()}, Elapse{1}, Pass{20}, Attempt{lost()}, Expect{4}},
       {kConnecting, waiting(1, 1, kLostWaiting), kConnecting, waiting(2, 2, kLostWaiting)}},
      {"LockedSessionWaitsForUnlockOrRetry",
       nullptr,
       {Attempt{{false, SessionResult(CoreError(errors::Locked{}))}}, Expect{2}, Retry{}, Attempt{unreachable()},
        Expect{4}},
       {kConnecting, R"({"state":"locked","reason":"Zevrol is locked. Unlock it with your master password first."})",
        kConnecting, failed("unreachable", kUnreachableText)}},
      {"OtherErrorFailsEvenAfterConnected",
       nullptr,
       {Attempt{lost()}, Elapse{1}, Attempt{{false, SessionResult(CoreError(errors::Remote{"No shell here."}))}},
        Expect{4}},
       {kConnecting, waiting(1, 1, kLostWaiting), kConnecting, failed("remote", "No shell here.")}},
  };

  // The whole schedule, and retry during the wait of attempt 5.
  Scenario schedule{"BackOffScheduleUpToSixty", nullptr, {Attempt{lost()}}, {kConnecting}};
  // Entry i is the delay of the wait numbered i + 1. Doubling would give 64 at the seventh, which
  // is held at 60.
  const int delays[] = {1, 2, 4, 8, 16, 32, 60, 60};
  for (int i = 0; i < 8; ++i) {
    schedule.statuses.push_back(waiting(i + 1, delays[i], i == 0 ? kLostWaiting : kUnreachableText));
    schedule.statuses.push_back(kConnecting);
    schedule.steps.push_back(Elapse{delays[i]});
    schedule.steps.push_back(Attempt{unreachable()});
  }
  // The ninth wait shows that the count goes on rising while the delay stays at 60. The list then
  // holds 1 + 8 * 2 + 1 = 18 statuses, the number the last step waits for.
  schedule.statuses.push_back(waiting(9, 60, kUnreachableText));
  schedule.steps.push_back(Expect{schedule.statuses.size()});
  table.push_back(schedule);

  Scenario retry5{"RetryDuringFifthWaitThenFailureWaitsThirtyTwo", nullptr, {Attempt{lost()}}, {kConnecting}};
  for (int i = 0; i < 4; ++i) {
    retry5.statuses.push_back(waiting(i + 1, delays[i], i == 0 ? kLostWaiting : kUnreachableText));
    retry5.statuses.push_back(kConnecting);
    retry5.steps.push_back(Elapse{delays[i]});
    retry5.steps.push_back(Attempt{unreachable()});
  }
  // No Elapse step follows this wait, so the 16 seconds never pass on the clock and only the retry
  // can start the next attempt. Its failure is number 6 with 32 seconds: the retry skipped the
  // rest of the wait but kept the count.
  retry5.statuses.push_back(waiting(5, 16, kUnreachableText));
  retry5.statuses.push_back(kConnecting);
  retry5.statuses.push_back(waiting(6, 32, kUnreachableText));
  // Ten of the twelve statuses must be in first, the tenth being the fifth wait, so that the retry
  // falls into that wait and not into the attempt before it.
  retry5.steps.push_back(Expect{retry5.statuses.size() - 2});
  retry5.steps.push_back(Retry{});
  retry5.steps.push_back(Attempt{unreachable()});
  retry5.steps.push_back(Expect{retry5.statuses.size()});
  table.push_back(retry5);
  return table;
}

// GoogleTest finds this by argument-dependent lookup and prints the name where it would otherwise
// dump the bytes of the struct.
void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

class SupervisorTable : public TerminalRig, public ::testing::WithParamInterface<Scenario> {};

TEST_P(SupervisorTable, SendsTheStatusesInOrder) {
  const Scenario& scenario = GetParam();
  // Stored before the terminal opens, so that the supervisor can't read the setting too early.
  if (scenario.auto_reconnect) set_setting_value("autoReconnect", scenario.auto_reconnect);
  auto record = open("t");
  auto terminal = handle("t");
  std::size_t attempts = 0;
  for (const Step& step : scenario.steps) {
    if (const auto* attempt = std::get_if<Attempt>(&step)) {
      ++attempts;
      // Pushing only after the attempt has begun ties each outcome to its own attempt.
      ASSERT_TRUE(script_->wait_entered(attempts)) << "attempt " << attempts << " never began";
      script_->push(attempt->step);
    } else if (const auto* elapse = std::get_if<Elapse>(&step)) {
      // The sleeper must be registered before the clock moves. Otherwise the deadline would be
      // counted from the later time and the wait would not end with this step.
      ASSERT_TRUE(clock_->wait_for_sleepers(1, kWaitLimit)) << "no reconnect wait";
      const auto deadlines = clock_->deadlines();
      ASSERT_EQ(deadlines.front() - clock_->now(), std::chrono::seconds(elapse->secs));
      clock_->advance(std::chrono::seconds(elapse->secs));
    } else if (const auto* pass = std::get_if<Pass>(&step)) {
      // The running attempt has no Attempt step yet, hence the + 1. Moving the clock before it
      // began would leave that time out of the session's length.
      ASSERT_TRUE(script_->wait_entered(attempts + 1));
      clock_->advance(std::chrono::seconds(pass->secs));
    } else if (std::holds_alternative<Retry>(step)) {
      retry_terminal(*terminal);
    } else if (std::holds_alternative<Stop>(step)) {
      stop_waiting(*terminal);
    } else {
      ASSERT_TRUE(record->wait_for_lines(std::get<Expect>(step).lines)) << testing::PrintToString(record->snapshot());
    }
  }
  // Comparing the full list also catches a wrong or repeated status between two sync points.
  EXPECT_EQ(record->snapshot(), scenario.statuses);
}

// The name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Transitions, SupervisorTable, ::testing::ValuesIn(scenarios()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReconnectDelayTest, DoublesUpToSixty) {
  // The argument counts from 0: the wait shown as attempt 6 takes the delay of 5, which is 32
  // seconds. The large values guard the cap, since a plain shift by 64 or more would be undefined
  // for a 64-bit integer.
  const std::uint32_t attempts[] = {0, 1, 2, 3, 4, 5, 6, 7, 63, 64, 4294967295u};
  const std::uint32_t delays[] = {1, 2, 4, 8, 16, 32, 60, 60, 60, 60, 60};
  for (std::size_t i = 0; i < std::size(attempts); ++i) {
    EXPECT_EQ(reconnect_delay_secs(attempts[i]), delays[i]) << "attempt " << attempts[i];
  }
}

using SupervisorTest = TerminalRig;

// A stored host whose sign-in needs its sealed password: route resolution
// fails with Locked while the vault is locked.
TEST_F(SupervisorTest, VaultLockedWhileReconnectingWaitsForUnlock) {
  const std::string password = "master password";
  {
    auto guard = core_->lock_store();
    ASSERT_TRUE(set_up_vault(core_->vault(), guard, password).ok());
  }
  HostInput input;
  input.label = "web";
  input.address = "web.example";
  input.username = "u";
  input.password = SecretString("host password");
  auto host = add_host(std::move(input));
  ASSERT_TRUE(host.ok()) << error_message(host.error());
  // Resolves the real route ahead of the scripted outcome, so the locked vault's own error reaches
  // the supervisor without a scripted step.
  script_->before_ = [](TerminalContext& context) -> Status {
    auto route = resolve_route(*context.core, context.request.target);
    if (!route.ok()) return std::move(route).error();
    return {};
  };

  auto record = open("t", StoredTarget{host->id});
  ASSERT_TRUE(script_->wait_entered(1));
  script_->push(lost());
  ASSERT_TRUE(record->wait_for_lines(2));
  // Locked during the first wait and before the clock moves, so the next attempt is sure to meet a
  // locked vault.
  lock_vault(core_->vault());
  ASSERT_TRUE(clock_->wait_for_sleepers(1, kWaitLimit));
  clock_->advance(std::chrono::seconds(1));
  ASSERT_TRUE(record->wait_for_lines(4));
  ASSERT_TRUE(unlock_vault(core_->vault(), core_->lock_store(), password).ok());
  // Two, although this is the third "connecting": the attempt that met the locked vault stopped in
  // before_ and was not counted as entered. No retry is sent either; the unlock alone starts this
  // attempt. The wait that follows is number 2, so the locked pause neither reset nor raised the
  // count.
  ASSERT_TRUE(script_->wait_entered(2));
  script_->push(lost());
  ASSERT_TRUE(record->wait_for_lines(6));
  EXPECT_EQ(record->snapshot(),
            (std::vector<std::string>{
                kConnecting,
                waiting(1, 1, kLostWaiting),
                kConnecting,
                R"({"state":"locked","reason":"Zevrol is locked. Unlock it with your master password first."})",
                kConnecting,
                waiting(2, 2, kLostWaiting),
            }));
}

// One run-time thread: a supervisor that waited for the store's mutex on it
// would stall every other terminal.
class OneThreadSupervisorTest : public TerminalRig {
 protected:
  OneThreadSupervisorTest() : TerminalRig(1) {}
};

TEST_F(OneThreadSupervisorTest, StoreReadsWaitOffTheRunTime) {
  auto a = open("a");
  ASSERT_TRUE(script_->wait_entered(1));
  // Opened only after a's attempt has begun, so the first outcome pushed goes to a and the second
  // to b.
  auto b = open("b");
  ASSERT_TRUE(script_->wait_entered(2));
  {
    auto held = core_->lock_store();  // a command holds the store, as a key derivation does
    script_->push(lost());            // a reads "autoReconnect" next
    script_->push(unreachable());     // b fails meanwhile
    // Has to be checked while the store is still held; after the block b's status would come even
    // from a stalled run time.
    ASSERT_TRUE(b->wait_for_lines(2)) << "the run time stalled behind the store";
  }
  ASSERT_TRUE(a->wait_for_lines(2));
  EXPECT_EQ(a->snapshot()[1], waiting(1, 1, kLostWaiting));
  EXPECT_EQ(b->snapshot()[1], failed("unreachable", kUnreachableText));
}

TEST_F(SupervisorTest, ClosingWhileConnectingSendsNothingMore) {
  auto record = open("t");
  ASSERT_TRUE(script_->wait_entered(1));
  manager_->close_terminal("t");
  // The supervisor ends and releases the sink: nothing can come any more.
  ASSERT_TRUE(record->wait_released());
  // An outcome that arrives after the close must not add a status to the record.
  script_->push(unreachable());
  EXPECT_EQ(record->snapshot(), std::vector<std::string>{kConnecting});
  EXPECT_EQ(script_->abandoned(), 1u);
  EXPECT_FALSE(manager_->find_terminal("t").ok());
}

TEST_F(SupervisorTest, ReopeningAnIdEndsTheOldTerminal) {
  auto old_record = open("t");
  ASSERT_TRUE(script_->wait_entered(1));
  // Fetched before the id is opened again, because a later lookup gives the new terminal.
  auto old_handle = handle("t");
  auto new_record = open("t");
  ASSERT_TRUE(old_record->wait_released());
  ASSERT_TRUE(script_->wait_entered(2));
  script_->push(unreachable());
  ASSERT_TRUE(new_record->wait_for_lines(2));
  // The id names the new terminal; the old handle reaches nobody.
  retry_terminal(*old_handle);
  retry_terminal(*handle("t"));
  ASSERT_TRUE(script_->wait_entered(3));
  EXPECT_EQ(old_record->snapshot(), std::vector<std::string>{kConnecting});
  // The third status is read without waiting for it, which relies on "connecting" being sent
  // before the attempt enters the script.
  EXPECT_EQ(new_record->snapshot(),
            (std::vector<std::string>{kConnecting, failed("unreachable", kUnreachableText), kConnecting}));
}

TEST_F(SupervisorTest, LostConnectionNamesTheStoredHostOrNothing) {
  set_setting_value("autoReconnect", "false");
  HostInput input;
  input.label = "web";
  // Differs from the label, so the expected text shows that the message uses the label and not the
  // address.
  input.address = "web.example";
  input.username = "u";
  input.auth_method = AuthMethod::Agent;
  auto host = add_host(std::move(input));
  ASSERT_TRUE(host.ok()) << error_message(host.error());

  auto stored = open("a", StoredTarget{host->id});
  ASSERT_TRUE(script_->wait_entered(1));
  script_->push(lost());
  ASSERT_TRUE(stored->wait_for_lines(2));
  auto gone = open("b", StoredTarget{"no-such-host"});
  ASSERT_TRUE(script_->wait_entered(2));
  script_->push(lost());
  ASSERT_TRUE(gone->wait_for_lines(2));
  EXPECT_EQ(stored->snapshot()[1], failed("disconnected", "The connection to web was lost: " + kLostReason));
  // For an id that is not in the store the name is empty, which leaves two spaces in the text.
  EXPECT_EQ(gone->snapshot()[1], failed("disconnected", "The connection to  was lost: " + kLostReason));
}

}  // namespace
}  // namespace zevrol::test
