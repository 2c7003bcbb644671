// A whole terminal session against a real sshd on 127.0.0.1, through
// commands alone: the vault, a stored host, terminal_open with a recording
// channel, the host-key prompt as an event answered by prompt_answer, input,
// output, acknowledgements, resizing and closing.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "core/core.hpp"
#include "runtime/run_time.hpp"
#include "ssh/connections/connection_registry.hpp"
#include "ssh/manager/ssh_manager.hpp"
#include "support/command_rig.hpp"
#include "support/sshd_server.hpp"
#include "support/wait.hpp"

namespace zevrol::app::test {
namespace {

using zevrol::test::SshdServer;
using zevrol::test::test_user;

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

std::size_t occurrences(const std::string& text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class TerminalSession : public ::testing::Test {
 protected:
  TerminalSession() : rig(with_real_sessions(run_time)) {}
  void SetUp() override { rig.set_up_vault(); }

  std::string create_host(const std::string& label, std::uint16_t port) {
    const Reply host = rig.call("hosts_create", {{"input",
                                                  {{"label", label},
                                                   {"address", "127.0.0.1"},
                                                   {"port", port},
                                                   {"username", test_user().name},
                                                   {"authMethod", "password"},
                                                   {"password", test_user().password}}}});
    EXPECT_TRUE(host.ok) << host.text;
    return host.value["id"];
  }
  Reply open(const std::string& id, const std::string& host_id, const Json& size = Json::array({100, 30})) {
    return rig.call("terminal_open", {{"id", id},
                                      {"target", {{"kind", "host"}, {"hostId", host_id}}},
                                      {"size", size},
                                      {"firstCommand", nullptr},
                                      {"channel", "channel-" + id}});
  }
  Reply write(const std::string& id, std::string_view text) {
    return rig.call_raw("terminal_write", bytes_of(text), {{"X-Zevrol-Terminal", id}});
  }
  // The output that has come so far holds `text` (waits for it).
  bool output_holds(const std::shared_ptr<RecordingChannel>& channel, const std::string& text) {
    return channel->wait_until([&](const std::vector<RecordingChannel::Message>& messages) {
      std::string all;
      for (const auto& m : messages) {
        if (m.binary) all += m.bytes;
      }
      return all.find(text) != std::string::npos;
    });
  }

  RunTime run_time;
  CommandRig rig;
};

TEST_F(TerminalSession, AWholeSessionThroughCommands) {
  SshdServer server;
  const std::string host_id = create_host("box", server.port());
  const auto channel = rig.channel("channel-t1");

  ASSERT_EQ(open("t1", host_id).text, "null");

  // First contact: the host key comes as a prompt for this terminal.
  const auto prompt = rig.events().wait_for(kPromptEvent);
  ASSERT_TRUE(prompt);
  EXPECT_EQ(member_order(prompt->payload.dump()), (std::vector<std::string>{"id", "kind", "question", "terminalId"}));
  EXPECT_EQ(prompt->payload["terminalId"], "t1");
  EXPECT_EQ(prompt->payload["kind"], "hostKey");
  const Json& question = prompt->payload["question"];
  EXPECT_EQ(question["address"], "127.0.0.1");
  EXPECT_EQ(question["port"], server.port());
  EXPECT_EQ(question["keyType"], "ssh-ed25519");
  EXPECT_EQ(question["fingerprint"], server.host_key_fingerprint());
  EXPECT_EQ(question["known"], Json::array());
  const std::string prompt_id = prompt->payload["id"];
  EXPECT_EQ(prompt_id.size(), 36u);
  EXPECT_EQ(prompt_id[14], '4');

  const Json accept = {{"kind", "hostKey"}, {"accept", true}};
  EXPECT_EQ(rig.call("prompt_answer", {{"id", prompt_id}, {"answer", accept}}).text, "true");
  EXPECT_EQ(rig.call("prompt_answer", {{"id", prompt_id}, {"answer", accept}}).text, "false");

  ASSERT_TRUE(channel->wait_for_state("connected"));
  EXPECT_EQ(channel->statuses().front(), Json::parse(R"({"state":"connecting"})"));

  ASSERT_EQ(write("t1", "echo zv-$((40+2))\n").text, "true");
  ASSERT_TRUE(output_holds(channel, "zv-42"));
  EXPECT_EQ(rig.call("terminal_ack", {{"id", "t1"}, {"bytes", channel->output().size()}}).text, "null");

  EXPECT_EQ(rig.call("terminal_resize", {{"id", "t1"}, {"size", {{"cols", 120}, {"rows", 40}}}}).text, "null");
  ASSERT_EQ(write("t1", "stty size\n").text, "true");
  ASSERT_TRUE(output_holds(channel, "40 120"));

  // The key was stored when accepted; no withdrawal for an answered prompt.
  const Json known = rig.call("known_hosts_list").value;
  ASSERT_EQ(known.size(), 1u);
  EXPECT_EQ(known[0]["fingerprint"], server.host_key_fingerprint());
  EXPECT_TRUE(rig.events().named(kPromptClosedEvent).empty());

  EXPECT_EQ(rig.call("terminal_close", {{"id", "t1"}}).text, "null");
  EXPECT_EQ(write("t1", "x").value["code"], "not_found");
  EXPECT_EQ(rig.call("terminal_resize", {{"id", "t1"}, {"size", {80, 24}}}).value["message"],
            "Terminal \"t1\" not found. It may have been deleted; reload the list.");
  EXPECT_EQ(rig.call("terminal_close", {{"id", "t1"}}).text, "null");
}

TEST_F(TerminalSession, AClosedTerminalWithdrawsItsPrompt) {
  SshdServer server;
  const std::string host_id = create_host("box", server.port());
  ASSERT_EQ(open("t2", host_id).text, "null");
  const auto prompt = rig.events().wait_for(kPromptEvent);
  ASSERT_TRUE(prompt);
  const std::string prompt_id = prompt->payload["id"];

  EXPECT_EQ(rig.call("terminal_close", {{"id", "t2"}}).text, "null");
  const auto closed = rig.events().wait_for(kPromptClosedEvent);
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->payload, Json({{"id", prompt_id}}));
  EXPECT_EQ(rig.call("prompt_answer", {{"id", prompt_id}, {"answer", {{"kind", "hostKey"}, {"accept", true}}}}).text,
            "false");
  EXPECT_EQ(rig.call("known_hosts_list").text, "[]");
}

TEST_F(TerminalSession, ADeclinedKeyFailsTheTerminalAndTheLockGatesInput) {
  SshdServer server;
  const std::string host_id = create_host("box", server.port());
  const auto channel = rig.channel("channel-t3");
  // The array form of the size opens the same terminal.
  ASSERT_EQ(open("t3", host_id, Json({{"cols", 100}, {"rows", 30}})).text, "null");
  const auto prompt = rig.events().wait_for(kPromptEvent);
  ASSERT_TRUE(prompt);
  // A secrets answer to a host-key question declines it.
  EXPECT_EQ(
      rig.call("prompt_answer", {{"id", prompt->payload["id"]}, {"answer", {{"kind", "secrets"}, {"answer", nullptr}}}})
          .text,
      "true");
  const auto failed = channel->wait_for_state("failed");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->value("code", ""), "host_key_rejected");
  EXPECT_EQ(write("t3", "ls\n").text, "false");  // no shell takes input

  ASSERT_TRUE(rig.call("vault_lock").ok);
  EXPECT_EQ(write("t3", "ls\n").value["code"], "locked");
  EXPECT_EQ(rig.call("terminal_retry", {{"id", "t3"}}).value["code"], "locked");
  EXPECT_EQ(rig.call("terminal_ack", {{"id", "t3"}, {"bytes", 0}}).text, "null");
  EXPECT_EQ(rig.call("terminal_close_all").text, "null");
  EXPECT_EQ(rig.call("terminal_ack", {{"id", "t3"}, {"bytes", 0}}).value["code"], "not_found");

  // While locked, terminal_open refuses and the channel stays silent.
  const auto silent = rig.channel("channel-t4");
  EXPECT_EQ(open("t4", host_id).value["code"], "locked");
  EXPECT_TRUE(silent->messages().empty());
}

TEST_F(TerminalSession, AServerThatReadsNothingGetsAFewMiBAndThenWritesAreRefused) {
  SshdServer server;
  const std::string host_id = create_host("box", server.port());
  const auto channel = rig.channel("channel-t5");
  ASSERT_EQ(open("t5", host_id).text, "null");
  const auto prompt = rig.events().wait_for(kPromptEvent);
  ASSERT_TRUE(prompt);
  rig.call("prompt_answer", {{"id", prompt->payload["id"]}, {"answer", {{"kind", "hostKey"}, {"accept", true}}}});
  ASSERT_TRUE(channel->wait_for_state("connected"));

  server.pause_connections();
  // What the server's window, the sockets and the queue take before the
  // queue is full: far less than the hundreds of MiB a page could send.
  const std::string mib(1u << 20, '#');
  int taken = 0;
  while (taken < 64 && write("t5", mib).text == "true") ++taken;
  EXPECT_LT(taken, 64) << "every write was taken";
  EXPECT_EQ(write("t5", "x").text, "false");

  EXPECT_EQ(rig.call("terminal_close", {{"id", "t5"}}).text, "null");
  server.resume_connections();
}

// A channel that says when the command layer let go of it.
class WatchedChannel final : public CallChannel {
 public:
  explicit WatchedChannel(std::promise<void>& released) : released_(released) {}
  ~WatchedChannel() override { released_.set_value(); }
  void send_bytes(std::span<const std::uint8_t>) override {}
  void send_json(std::string json) override {
    if (json == R"({"state":"connected"})") connected_.set_value();
  }
  std::promise<void> connected_;

 private:
  std::promise<void>& released_;
};

std::size_t entries_in(const char* folder) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
  return count;
}

// Waits until `count` is at most `limit` (the last thread of a connection
// may still be on its way out); gives the count it saw last.
std::size_t settled_count(const std::function<std::size_t()>& count, std::size_t limit) {
  const auto deadline = std::chrono::steady_clock::now() + zevrol::test::kWaitLimit;
  std::size_t now = count();
  while (now > limit && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
    now = count();
  }
  return now;
}

TEST_F(TerminalSession, EveryConnectAndCloseLeavesNothingBehind) {
  SshdServer server;
  const std::string host_id = create_host("box", server.port());
  const auto& services = *rig.state().services();
  const auto threads = [] { return entries_in("/proc/self/task"); };
  const auto descriptors = [] { return entries_in("/proc/self/fd"); };
  // What the process holds once the first terminal (the one that asked
  // about the host key) is gone; every later one gives back all it took.
  std::size_t threads_after_first = 0;
  std::size_t descriptors_after_first = 0;
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    std::promise<void> released;
    auto channel = std::make_shared<WatchedChannel>(released);
    auto connected = channel->connected_.get_future();
    CommandCall call;
    call.name = "terminal_open";
    call.body = JsonBody{Json({{"id", "t"},
                               {"target", {{"kind", "host"}, {"hostId", host_id}}},
                               {"size", {{"cols", 80}, {"rows", 24}}},
                               {"firstCommand", nullptr},
                               {"channel", "c"}})
                             .dump()};
    call.channels = [&channel](std::string_view) -> std::shared_ptr<CallChannel> { return std::move(channel); };
    ASSERT_EQ(rig.call_with(std::move(call)).text, "null");
    if (round == 0) {
      const auto prompt = rig.events().wait_for(kPromptEvent);
      ASSERT_TRUE(prompt);
      rig.call("prompt_answer", {{"id", prompt->payload["id"]}, {"answer", {{"kind", "hostKey"}, {"accept", true}}}});
    }
    ASSERT_EQ(connected.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(rig.call("terminal_close", {{"id", "t"}}).text, "null");
    // The terminal's channel goes, and with it the session and its connection.
    ASSERT_EQ(released.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const auto slot = services.connections->connection_slot(host_id);
    for (int i = 0; i < 3000 && live_connection(*slot); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(live_connection(*slot), nullptr);
    EXPECT_EQ(services.manager->find_terminal("t").ok(), false);
    EXPECT_EQ(rig.state().prompts()->pending_count(), 0u);
    if (round == 0) {
      threads_after_first = threads();
      descriptors_after_first = descriptors();
      continue;
    }
    EXPECT_LE(settled_count(threads, threads_after_first), threads_after_first);
    EXPECT_LE(settled_count(descriptors, descriptors_after_first), descriptors_after_first);
  }
}

TEST_F(TerminalSession, WriteChecksItsHeaderAndBody) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> headers;
    const char* expected;
  };
  const Case cases[] = {
      {{}, R"({"code":"invalid","message":"No x-zevrol-terminal header."})"},
      {{{"x-zevrol-terminal", "a\nb"}}, R"({"code":"invalid","message":"No x-zevrol-terminal header."})"},
      {{{"x-zevrol-terminal", "caf\xc3\xa9"}}, R"({"code":"invalid","message":"No x-zevrol-terminal header."})"},
      {{{"X-ZEVROL-TERMINAL", "nobody\t1"}},
       R"({"code":"not_found","message":"Terminal \"nobody\t1\" not found. It may have been deleted; reload the list."})"},
      {{{"x-zevrol-terminal", ""}},
       R"({"code":"not_found","message":"Terminal \"\" not found. It may have been deleted; reload the list."})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rig.call_raw("terminal_write", bytes_of("ls"), c.headers).value, Json::parse(c.expected));
  }
  CommandCall call;
  call.name = "terminal_write";
  call.body = JsonBody{R"({"bytes":"ls"})"};
  call.headers = {{"x-zevrol-terminal", "t"}};
  ASSERT_TRUE(rig.call("vault_lock").ok);
  EXPECT_EQ(rig.call_with(std::move(call)).text, R"({"code":"invalid","message":"Input must be sent as bytes."})");
}

// Typing, acknowledgements, resizes and the other calls that block on
// nothing are answered while more calls than the pool keeps wait for the
// store's lock (held here), each on a thread of its own.
TEST_F(TerminalSession, CallsThatDontBlockAreAnsweredWhileSixteenCallsWaitForTheStore) {
  SshdServer server;
  const std::string host_id = create_host("box", server.port());
  const auto channel = rig.channel("channel-t5");
  ASSERT_EQ(open("t5", host_id).text, "null");
  const auto prompt = rig.events().wait_for(kPromptEvent);
  ASSERT_TRUE(prompt);
  ASSERT_EQ(
      rig.call("prompt_answer", {{"id", prompt->payload["id"]}, {"answer", {{"kind", "hostKey"}, {"accept", true}}}})
          .text,
      "true");
  ASSERT_TRUE(channel->wait_for_state("connected"));

  std::vector<std::future<Reply>> waiting;
  {
    const StoreGuard held = rig.state().services()->core->lock_store();
    for (int i = 0; i < 16; ++i)
      waiting.push_back(std::async(std::launch::async, [&] { return rig.call("settings_all"); }));
    // Dispatched after the sixteen: a fixed pool would queue these behind them.
    EXPECT_EQ(write("t5", "echo typed-$((6*7))\n").text, "true");
    EXPECT_EQ(rig.call("terminal_ack", {{"id", "t5"}, {"bytes", channel->output().size()}}).text, "null");
    EXPECT_EQ(rig.call("terminal_resize", {{"id", "t5"}, {"size", {{"cols", 90}, {"rows", 30}}}}).text, "null");
    EXPECT_EQ(rig.call("vault_touch").text, "null");
    EXPECT_EQ(rig.call("app_info").ok, true);
    EXPECT_TRUE(output_holds(channel, "typed-42"));
    for (auto& call : waiting) {
      EXPECT_EQ(call.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "the store's lock is held";
    }
  }
  for (auto& call : waiting) EXPECT_TRUE(call.get().ok);
  EXPECT_EQ(rig.call("terminal_close", {{"id", "t5"}}).text, "null");
}

// The page closes a tab without waiting for its open's answer; a close that
// overtakes the open leaves no terminal, no connection and no question.
TEST_F(TerminalSession, ACloseThatOvertakesItsOpenLeavesNothingBehind) {
  SshdServer server;
  const std::string host_id = create_host("box", server.port());
  const auto dropped = rig.channel("channel-t6");
  EXPECT_EQ(rig.call("terminal_close", {{"id", "t6"}}).text, "null");
  ASSERT_EQ(open("t6", host_id).text, "null");
  EXPECT_EQ(write("t6", "ls\n").value["code"], "not_found");

  // A terminal opened after it connects, and is the only one sshd saw.
  const auto channel = rig.channel("channel-t7");
  ASSERT_EQ(open("t7", host_id).text, "null");
  const auto prompt = rig.events().wait_for(kPromptEvent);
  ASSERT_TRUE(prompt);
  EXPECT_EQ(prompt->payload["terminalId"], "t7");
  ASSERT_EQ(
      rig.call("prompt_answer", {{"id", prompt->payload["id"]}, {"answer", {{"kind", "hostKey"}, {"accept", true}}}})
          .text,
      "true");
  ASSERT_TRUE(channel->wait_for_state("connected"));
  EXPECT_EQ(occurrences(server.log(), "Connection from 127.0.0.1"), 1u) << server.log();
  EXPECT_EQ(rig.events().named(kPromptEvent).size(), 1u);
  EXPECT_TRUE(dropped->messages().empty());
  EXPECT_EQ(rig.call("terminal_close", {{"id", "t7"}}).text, "null");

  // The id was used up by its drop: opened again, it is a terminal as any.
  ASSERT_EQ(open("t6", host_id).text, "null");
  ASSERT_TRUE(dropped->wait_for_state("connected"));
  EXPECT_EQ(rig.call("terminal_close", {{"id", "t6"}}).text, "null");
}

}  // namespace
}  // namespace zevrol::app::test
