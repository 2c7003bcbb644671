// The whole back end as the window holds it: leaving it while a terminal
// waits on a host-key prompt must not hang the program's exit, and the
// prompt is withdrawn on the way.

#include "dispatch/application.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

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
  return reply.ok ? reply.text : "refused: " + reply.text;
}

TEST(ApplicationExit, LeavingWithAPromptOpenEndsPromptlyAndWithdrawsIt) {
  zevrol::test::TempDir dir;
  SshdServer server;
  auto events = std::make_shared<RecordingEmitter>();
  ApplicationConfig config;
  config.emitter = events;
  config.database_path = Result<std::filesystem::path>(dir / "zevrol.db");
  config.kdf = zevrol::test::kFastKdf;
  auto app = std::make_unique<Application>(std::move(config));

  ASSERT_EQ(Json::parse(call(*app, "vault_set_up", {{"password", "correct horse battery"}}))["unlocked"], true);
  const Json host = Json::parse(call(*app, "hosts_create",
                                     {{"input", {{"label", "box"}, {"address", "127.0.0.1"}, {"port", server.port()},
                                                 {"username", test_user().name}, {"authMethod", "password"},
                                                 {"password", test_user().password}}}}));
  ASSERT_EQ(call(*app, "terminal_open", {{"id", "t1"}, {"target", {{"kind", "host"}, {"hostId", host["id"]}}},
                                         {"size", {100, 30}}, {"firstCommand", nullptr}, {"channel", "c1"}}),
            "null");
  const auto prompt = events->wait_for(kPromptEvent);
  ASSERT_TRUE(prompt);

  // Left on another thread, so a hang fails here instead of stalling ctest.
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
  ASSERT_TRUE(ended) << "the back end did not let go with a prompt open";
  const auto closed = events->wait_for(kPromptClosedEvent, 0, std::chrono::seconds(1));
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->payload, Json({{"id", prompt->payload["id"]}}));
}

}  // namespace
}  // namespace zevrol::app::test
