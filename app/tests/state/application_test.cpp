// The whole back end as the window holds it: leaving it while a terminal
// waits on a host-key prompt, or while installs wait on theirs, must not
// hang the program's exit, and the prompts are withdrawn on the way.

#include "dispatch/application.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

#include "commands/keys/key_installer.hpp"
#include "prompts/pending_prompts.hpp"
#include "support/command_rig.hpp"
#include "support/local_data.hpp"
#include "support/sshd_server.hpp"

namespace zevrol::app::test {
namespace {

using zevrol::test::SshdServer;
using zevrol::test::test_user;

// The answer's text; the channels a terminal asks for record and are dropped.
std::string call(Application& app, const std::string& name, const Json& args) {
  CommandCall c;
  c.name = name;
  c.body = JsonBody{args.dump()};
  c.channels = [](std::string_view) -> std::shared_ptr<CallChannel> { return std::make_shared<RecordingChannel>(); };
  const Reply reply = dispatch_and_wait(app.commands(), std::move(c));
  // The prefix makes a refusal fail the caller's check, whatever its text: it never equals "null",
  // and Json::parse throws on it.
  return reply.ok ? reply.text : "refused: " + reply.text;
}

TEST(ApplicationExit, LeavingWithAPromptOpenEndsPromptlyAndWithdrawsIt) {
  zevrol::test::TempDir dir;
  SshdServer server;
  // Shared with the test rather than owned by the application alone, because the closing events
  // are read after the application is gone.
  auto events = std::make_shared<RecordingEmitter>();
  ApplicationConfig config;
  config.emitter = events;
  config.database_path = Result<std::filesystem::path>(dir / "zevrol.db");
  config.kdf = zevrol::test::kFastKdf;
  // Held by pointer so that the test picks the moment and the thread of destruction through
  // reset().
  auto app = std::make_unique<Application>(std::move(config));

  ASSERT_EQ(Json::parse(call(*app, "vault_set_up", {{"password", "correct horse battery"}}))["unlocked"], true);
  const Json host = Json::parse(call(*app, "hosts_create",
                                     {{"input",
                                       {{"label", "box"},
                                        {"address", "127.0.0.1"},
                                        {"port", server.port()},
                                        {"username", test_user().name},
                                        {"authMethod", "password"},
                                        {"password", test_user().password}}}}));
  // The answer "null" comes while the connection is still being made: the host-key prompt is
  // raised afterwards or alongside and reaches the test as an event, not as this call's result.
  ASSERT_EQ(call(*app, "terminal_open",
                 {{"id", "t1"},
                  {"target", {{"kind", "host"}, {"hostId", host["id"]}}},
                  {"size", {100, 30}},
                  {"firstCommand", nullptr},
                  {"channel", "c1"}}),
            "null");
  // Leaving before the prompt is open would pass without testing the wait, so the test goes on
  // only once the event is recorded.
  const auto prompt = events->wait_for(kPromptEvent);
  ASSERT_TRUE(prompt);

  // Left on another thread, so a hang fails here instead of stalling ctest.
  std::promise<void> left;
  // The promise is set only after reset() returns, so a ready future means that the whole
  // destructor has run.
  std::thread leaving([&] {
    app.reset();
    left.set_value();
  });
  const bool ended = left.get_future().wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  // Destroying a std::thread that is still joinable ends the process, so each branch has to give
  // the thread up before the assertion below can leave the function.
  if (ended) {
    leaving.join();
  } else {
    leaving.detach();
  }
  ASSERT_TRUE(ended) << "the back end did not let go with a prompt open";
  // The search starts at event 0, so a withdrawal recorded during the exit is found at once. One
  // second is enough because the destructor has already finished.
  const auto closed = events->wait_for(kPromptClosedEvent, 0, std::chrono::seconds(1));
  ASSERT_TRUE(closed);
  // The whole payload is compared: it holds the id of the prompt opened above and no other member.
  EXPECT_EQ(closed->payload, Json({{"id", prompt->payload["id"]}}));
}

// Three waiters are built up in a fixed order: the terminal's prompt first, then an install with
// its own prompt, then an install queued behind that one. After the exit both installs must hold
// an answer and both prompts must be closed.
TEST(ApplicationExit, LeavingWithATerminalAndTwoInstallsWaitingEndsThemAll) {
  zevrol::test::TempDir dir;
  SshdServer server;
  auto events = std::make_shared<RecordingEmitter>();
  ApplicationConfig config;
  config.emitter = events;
  config.database_path = Result<std::filesystem::path>(dir / "zevrol.db");
  config.kdf = zevrol::test::kFastKdf;
  config.installer = make_key_installer();
  auto app = std::make_unique<Application>(std::move(config));

  ASSERT_EQ(Json::parse(call(*app, "vault_set_up", {{"password", "correct horse battery"}}))["unlocked"], true);
  const Json host = Json::parse(call(*app, "hosts_create",
                                     {{"input",
                                       {{"label", "box"},
                                        {"address", "127.0.0.1"},
                                        {"port", server.port()},
                                        {"username", test_user().name},
                                        {"authMethod", "password"},
                                        {"password", test_user().password}}}}));
  const Json key = Json::parse(call(*app, "keys_generate", {{"name", "laptop"}, {"kind", "ed25519"}, {"comment", ""}}));
  ASSERT_EQ(call(*app, "terminal_open",
                 {{"id", "t1"},
                  {"target", {{"kind", "host"}, {"hostId", host["id"]}}},
                  {"size", {100, 30}},
                  {"firstCommand", nullptr},
                  {"channel", "c1"}}),
            "null");
  // Waiting here puts the terminal's prompt ahead of the installs in the recorded events.
  ASSERT_TRUE(events->wait_for(kPromptEvent));

  // The first install asks about the host key too; the second waits for its turn.
  std::vector<std::future<CommandReply>> installs;
  // The installs go through dispatch_command directly, since call() would block on an answer that
  // can't come while the prompt is open.
  for (int i = 0; i < 2; ++i) {
    // A promise can only be moved, so a shared pointer lets the callback be copied and keeps the
    // promise alive after this pass of the loop.
    auto answered = std::make_shared<std::promise<CommandReply>>();
    installs.push_back(answered->get_future());
    CommandCall c;
    c.name = "keys_install";
    c.body = JsonBody{Json({{"id", key["id"]}, {"hostId", host["id"]}}).dump()};
    c.respond = [answered](CommandReply reply) { answered->set_value(std::move(reply)); };
    ASSERT_TRUE(dispatch_command(app->commands(), c));
  }
  // The index counts all recorded events, whatever their names, so 1 skips just the first. With
  // the terminal's prompt at index 0, a match here is a later prompt.
  ASSERT_TRUE(events->wait_for(kPromptEvent, 1));

  std::promise<void> left;
  std::thread leaving([&] {
    app.reset();
    left.set_value();
  });
  const bool ended = left.get_future().wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  if (ended) {
    leaving.join();
  } else {
    leaving.detach();
  }
  ASSERT_TRUE(ended) << "the back end did not let go with prompts open";
  for (auto& install : installs) {
    // A wait of zero seconds demands that the answer was given before the destructor returned, not
    // some time later.
    ASSERT_EQ(install.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    const CommandReply reply = install.get();
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(Json::parse(reply.json)["code"], "cancelled") << reply.json;
  }
  // Two prompts for three waiters: the second install was cancelled while queued and never asked.
  // A third prompt would mean that it got its turn during the exit.
  EXPECT_EQ(events->named(kPromptEvent).size(), 2u);
  EXPECT_EQ(events->named(kPromptClosedEvent).size(), 2u);
}

}  // namespace
}  // namespace zevrol::app::test
