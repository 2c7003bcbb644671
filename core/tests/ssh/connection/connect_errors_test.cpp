// What the user reads when a connection can't be made, against real peers.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "ssh/connection/remote_command.hpp"
#include "support/ssh_lab.hpp"

namespace zevrol::test {
namespace {

std::string failure_of(SshLab& lab, Route route, ConnectLimits limits = {}) {
  auto result = lab.connect(std::move(route), {}, limits);
  if (result.ok()) return "connected";
  return message_of(result.error());
}

TEST(ConnectErrors, PeersThatAreNotUsableSshServers) {
  SshLab lab;
  const ClosedPort closed;
  const std::uint16_t nothing = closed.port();
  FakePeer http(FakePeer::Kind::Http);
  FakePeer http_open(FakePeer::Kind::HttpHeldOpen);
  FakePeer reset(FakePeer::Kind::BannerThenReset);
  FakePeer silent(FakePeer::Kind::Silent);
  FakePeer garbage(FakePeer::Kind::BannerThenGarbage);
  FakePeer mail(FakePeer::Kind::TextOnly);
  SshdServer old_server(lab.server_options({"KexAlgorithms diffie-hellman-group1-sha1"}));

  struct Case {
    std::string label;
    std::uint16_t port;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"nobody", nothing,
       fmt::format("Can't reach nobody: nothing listens on that port. Check the address, port {} "
                   "and that its SSH server runs.",
                   nothing)},
      {"web", http.port(), "SSH error: what answers at web is not an SSH server. Check the port."},
      // Told by its first bytes, long before the step's limit.
      {"webapp", http_open.port(), "SSH error: what answers at webapp is not an SSH server. Check the port."},
      {"flaky", reset.port(), "Can't reach flaky: it was cut off."},
      {"old", old_server.port(),
       "SSH error: old only offers Kex algorithms Zevrol does not support "
       "(diffie-hellman-group1-sha1). Its SSH server is too old; update it."},
      {"noise", garbage.port(), "SSH error: what answers at noise is not an SSH server. Check the port."},
      // A line of text may come before an identification: it is waited for
      // up to the step's limit, never refused by a clock of its own.
      {"mail", mail.port(), "mail did not answer within 1 seconds. Check the address, the port and any firewall."},
      {"mute", silent.port(), "mute did not answer within 1 seconds. Check the address, the port and any firewall."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(
        failure_of(lab, route_of({key_hop(c.label, c.port, lab.user_key)}), ConnectLimits{std::chrono::seconds(1)}),
        c.message)
        << c.label;
  }
  EXPECT_TRUE(lab.prompter->host_key_questions().empty());
  EXPECT_EQ(failure_of(lab, Route{}), "There is nothing to connect to.");

  Hop unnamed = key_hop("nowhere", 22, lab.user_key);
  unnamed.address = "no-such-host.invalid";
  EXPECT_EQ(failure_of(lab, route_of({unnamed})),
            "Can't reach nowhere: the name \"no-such-host.invalid\" was not found. Check the "
            "address and your network.");
}

TEST(ConnectErrors, ANameIsLookedUpAndItsAddressTried) {
  SshLab lab;
  SshdServer server(lab.server_options());
  Hop named = key_hop("by name", server.port(), lab.user_key);
  named.address = "localhost";
  auto connection = lab.connect(route_of({named}));
  ASSERT_TRUE(connection.ok()) << message_of(connection.error());
  // The question and the stored key carry the name as the hop holds it.
  ASSERT_EQ(lab.prompter->host_key_questions().size(), 1u);
  EXPECT_EQ(lab.prompter->host_key_questions()[0].address, "localhost");
  EXPECT_EQ(lab.known().at(0).address, "localhost");
}

TEST(ConnectErrors, LinesOfTextBeforeALateIdentificationAreWaitedThrough) {
  SshLab lab;
  SshdServer server(lab.server_options());
  // A relay that greets first and holds the server's identification back a second.
  LateIdentificationRelay relay("Welcome to the relay.\r\nPlease wait\r\n", std::chrono::seconds(1), server.port());
  auto connection = lab.connect(route_of({key_hop("relayed", relay.port(), lab.user_key)}));
  ASSERT_TRUE(connection.ok()) << message_of(connection.error());
  auto echo = run_remote_command(*connection, "echo through");
  ASSERT_TRUE(echo.ok()) << message_of(echo.error());
  EXPECT_EQ(echo->out, "through\n");
}

TEST(ConnectErrors, AJumpHostThatRefusesForwardingNamesTheHopBehindIt) {
  SshLab lab;
  SshdServer target(lab.server_options());
  SshdServer jump(lab.server_options({"AllowTcpForwarding no"}));
  auto result = lab.connect(
      route_of({key_hop("bastion", jump.port(), lab.user_key), key_hop("db", target.port(), lab.user_key)}));
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error().is<errors::Unreachable>());
  EXPECT_EQ(message_of(result.error()),
            "Can't reach db: the jump host can't connect to it. Check the address as seen from the "
            "jump host, and that it allows TCP forwarding.");
  // The jump host was signed in and asked about; the target never was.
  EXPECT_EQ(lab.prompter->host_key_questions().size(), 1u);
}

// The jump host's channel to it ends before a byte came: the hop behind it
// hears of the end at once, rather than waiting out its step's limit.
TEST(ConnectErrors, ATargetBehindAJumpHostThatClosesAtOnceIsReportedClosed) {
  SshLab lab;
  SshdServer jump(lab.server_options());
  FakePeer gone(FakePeer::Kind::ClosesAtOnce);
  for (int attempt = 0; attempt < 3; ++attempt) {
    EXPECT_EQ(
        failure_of(
            lab, route_of({key_hop("bastion", jump.port(), lab.user_key), key_hop("gone", gone.port(), lab.user_key)}),
            ConnectLimits{std::chrono::seconds(10)}),
        "Can't reach gone: the server closed it.")
        << attempt;
  }
}

TEST(ConnectErrors, SignInFailures) {
  SshLab lab;
  const KeyPairFiles stranger = make_key_pair(lab.dir, "stranger");
  SshdServer server(lab.server_options());
  SshdServer strict(lab.server_options({"MaxAuthTries 1"}));
  SshdServer two_keys(lab.server_options({"AuthenticationMethods publickey,publickey"}));

  const std::string refused = message_of(lab.connect(route_of({key_hop("app", server.port(), stranger)})).error());
  EXPECT_EQ(refused, fmt::format("app refused the sign-in for \"{}\". It does not accept the key \"stranger\". "
                                 "Add its public key to this user's ~/.ssh/authorized_keys (Keychain \u2192 "
                                 "Copy to host), or choose another key.",
                                 test_user().name));

  // The server drops the connection after the refused key.
  const std::string closed = message_of(lab.connect(route_of({key_hop("strict", strict.port(), stranger)})).error());
  EXPECT_EQ(closed, fmt::format("strict refused the sign-in for \"{}\". It closed the connection: "
                                "too many failed attempts, or this user may not sign in over SSH.",
                                test_user().name));

  // A partial success that wants another key: nothing more to offer.
  const std::string further =
      message_of(lab.connect(route_of({key_hop("vault", two_keys.port(), lab.user_key)})).error());
  EXPECT_EQ(further, fmt::format("vault refused the sign-in for \"{}\". It wants a further proof "
                                 "of who you are that was not accepted.",
                                 test_user().name));
}

TEST(ConnectErrors, APartialSuccessThatWantsAPasswordAsksForItOnce) {
  SshLab lab;
  SshdServer server(lab.server_options({"AuthenticationMethods publickey,password"}));
  lab.prompter->set_secrets_answer(std::vector<std::string>{test_user().password});
  auto connection = lab.connect(route_of({key_hop("both", server.port(), lab.user_key, 0, std::string("host-1"))}));
  ASSERT_TRUE(connection.ok()) << message_of(connection.error());
  auto requests = lab.prompter->secrets_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].host, "both");
  EXPECT_EQ(requests[0].username, test_user().name);
  EXPECT_EQ(requests[0].instructions, "");
  ASSERT_EQ(requests[0].fields.size(), 1u);
  EXPECT_EQ(requests[0].fields[0].label, "");
  EXPECT_FALSE(requests[0].fields[0].echo);
  EXPECT_TRUE(requests[0].can_save);
  EXPECT_FALSE(requests[0].retry);
  // A password typed for a further proof is not kept.
  EXPECT_FALSE(remembered_password(*lab.passwords, key_hop("both", server.port(), lab.user_key)));

  // Cancelling that question ends the attempt with Cancelled.
  lab.prompter->set_secrets_answer(std::nullopt);
  auto cancelled = lab.connect(route_of({key_hop("both", server.port(), lab.user_key)}));
  ASSERT_FALSE(cancelled.ok());
  EXPECT_TRUE(cancelled.error().is<errors::Cancelled>());
}

}  // namespace
}  // namespace zevrol::test

namespace zevrol::test {
namespace {

TEST(ConnectErrors, ACancelThatComesWithTheAnswerAlwaysWins) {
  SshLab lab;
  SshdServer server(lab.server_options());
  // The answer accepts the key in the same moment as the attempt is cancelled.
  for (int attempt = 0; attempt < 8; ++attempt) {
    SCOPED_TRACE(attempt);
    CancelToken cancel;
    lab.prompter->on_question([cancel] { cancel.cancel(); });
    auto connection = lab.connect(route_of({key_hop("target", server.port(), lab.user_key)}), cancel);
    ASSERT_FALSE(connection.ok());
    EXPECT_TRUE(connection.error().is<errors::Cancelled>()) << message_of(connection.error());
    EXPECT_TRUE(lab.known().empty());  // the accepted key was not saved
  }
}

}  // namespace
}  // namespace zevrol::test
