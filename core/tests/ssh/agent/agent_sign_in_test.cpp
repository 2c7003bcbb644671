// Agent sign-in against a real ssh-agent and a real sshd on 127.0.0.1.
#include <gtest/gtest.h>

#include "agent_test_peers.hpp"
#include "ssh/agent/agent_sign_in.hpp"
#include "support/process.hpp"
#include "support/raw_session.hpp"
#include "support/scoped_env.hpp"
#include "support/sshd_server.hpp"
#include "support/temp_dir.hpp"

namespace zevrol {
namespace {

using test::AgentProcess;
using test::KeyPairFiles;
using test::make_key_pair;
using test::RawSession;
using test::ScopedEnv;
using test::SshdOptions;
using test::SshdServer;
using test::TempDir;
using test::test_user;

// The RSA-hash choice of the sign-in context: records what it was asked.
struct HashProbe {
  std::vector<std::string> asked;
  std::optional<CoreError> fail_rsa;

  auto function() {
    return [this](std::string_view algorithm) -> Result<std::optional<std::string>> {
      asked.emplace_back(algorithm);
      if (algorithm != "ssh-rsa") return std::optional<std::string>();
      if (fail_rsa) return *fail_rsa;
      return std::optional<std::string>("rsa-sha2-512");
    };
  }
};

// What one agent sign-in gave, and what its RSA-hash choice was asked.
struct SignInRun {
  Result<AgentSignInResult> result;
  std::vector<std::string> asked;
};

// Signs in over `session` with the agent SSH_AUTH_SOCK names; the RSA-hash
// choice fails with `fail_rsa` when one is given.
SignInRun sign_in_over(const RawSession& session, std::optional<CoreError> fail_rsa = {}) {
  HashProbe probe;
  probe.fail_rsa = std::move(fail_rsa);
  AgentSignInContext ctx;
  ctx.session = session.get();
  ctx.label = "test-host";
  ctx.username = test_user().name;
  ctx.rsa_hash = probe.function();
  auto result = agent_sign_in(ctx);
  return {std::move(result), std::move(probe.asked)};
}

// Signs in with `agent` over a new session to `sshd`.
SignInRun sign_in(const AgentProcess& agent, const SshdServer& sshd) {
  ScopedEnv env("SSH_AUTH_SOCK", agent.socket().c_str());
  RawSession session(sshd.port());
  if (!session.ok()) return {invalid("the test sshd took no session"), {}};
  return sign_in_over(session);
}

// An sshd with `extra_lines` that lets the test user in with `keys`.
SshdOptions letting_in(std::vector<std::string> extra_lines, std::initializer_list<const KeyPairFiles*> keys) {
  SshdOptions options;
  options.extra_lines = std::move(extra_lines);
  for (const KeyPairFiles* key : keys) options.authorized_keys.push_back(key->public_line);
  return options;
}

std::string fingerprint(const KeyPairFiles& key) { return test::key_fingerprint(key.public_path()); }

// Where `needle` first appears in the sshd log, or npos.
std::size_t logged_at(const SshdServer& sshd, const std::string& needle) { return sshd.log().find(needle); }

TEST(AgentSignIn, TriesTheKeysInOrderAndStopsAtTheAcceptedOne) {
  TempDir dir;
  auto unknown = make_key_pair(dir.path(), "unknown");
  auto right = make_key_pair(dir.path(), "right");
  auto spare = make_key_pair(dir.path(), "spare");
  SshdServer sshd(letting_in({}, {&right, &spare}));
  AgentProcess agent(dir.path());
  ASSERT_TRUE(agent.add(unknown) && agent.add(right) && agent.add(spare));

  auto run = sign_in(agent, sshd);
  ASSERT_TRUE(run.result.ok()) << debug_string(run.result.error());
  EXPECT_TRUE(run.result->accepted);
  // Two identities were offered, the third never was.
  EXPECT_EQ(run.asked, (std::vector<std::string>{"ssh-ed25519", "ssh-ed25519"}));
  auto refused_at = logged_at(sshd, fingerprint(unknown));
  auto accepted_at = logged_at(sshd, "Accepted publickey for " + test_user().name);
  ASSERT_NE(refused_at, std::string::npos) << sshd.log();
  ASSERT_NE(accepted_at, std::string::npos) << sshd.log();
  EXPECT_LT(refused_at, accepted_at);
  EXPECT_NE(sshd.log().find(fingerprint(right), accepted_at), std::string::npos);
  EXPECT_EQ(logged_at(sshd, fingerprint(spare)), std::string::npos);
}

TEST(AgentSignIn, NoAgentOrAnEmptyOneFailsBeforeTheServerIsAsked) {
  TempDir dir;
  AgentProcess empty(dir.path());
  struct Case {
    const char* sock;
    const char* message;
  };
  const Case cases[] = {
      {nullptr, "SSH agent: none is running. Start ssh-agent and add your key with ssh-add."},
      {"/nonexistent/agent.sock", "SSH agent: none is running. Start ssh-agent and add your key with ssh-add."},
      {empty.socket().c_str(), "SSH agent: it holds no keys. Add one with ssh-add, then try again."},
  };
  for (const auto& c : cases) {
    ScopedEnv env("SSH_AUTH_SOCK", c.sock);
    AgentSignInContext ctx;  // no session: nothing may reach one
    ctx.label = "test-host";
    ctx.username = "someone";
    auto result = agent_sign_in(ctx);
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().is<errors::Agent>());
    EXPECT_EQ(error_message(result.error()), c.message);
  }
}

TEST(AgentSignIn, AKeyTheAgentWillNotSignWithIsSkipped) {
  TempDir dir;
  auto guarded = make_key_pair(dir.path(), "guarded");
  auto plain = make_key_pair(dir.path(), "plain");
  SshdServer sshd(letting_in({}, {&guarded, &plain}));
  // The agent asks its user to confirm each use of the guarded key; this
  // "user" always says no.
  AgentProcess agent(dir.path(), /*deny_confirmations=*/true);
  ASSERT_TRUE(agent.add(guarded, /*confirm=*/true));
  ASSERT_TRUE(agent.add(plain));
  ScopedEnv env("SSH_AUTH_SOCK", agent.socket().c_str());

  RawSession session(sshd.port());
  ASSERT_TRUE(session.ok());
  {
    // One offer on its own: told apart from a refusal, and the session stays up.
    auto conn = connect_agent();
    ASSERT_TRUE(conn.ok());
    auto ids = conn->request_identities();
    ASSERT_TRUE(ids.ok());
    auto attempt = offer_agent_identity(session.get(), test_user().name, ids->at(0), *conn);
    EXPECT_EQ(attempt.outcome, AgentAttempt::Outcome::SignRefused) << attempt.error_text;
    EXPECT_FALSE(attempt.session_ended);
  }
  auto run = sign_in_over(session);
  ASSERT_TRUE(run.result.ok()) << debug_string(run.result.error());
  EXPECT_TRUE(run.result->accepted);
  EXPECT_EQ(run.asked.size(), 2u);
  // The server took the guarded key and waited for its signature, which never came.
  auto guarded_at = logged_at(sshd, "Accepted key ED25519 " + fingerprint(guarded));
  ASSERT_NE(guarded_at, std::string::npos) << sshd.log();
  EXPECT_NE(sshd.log().find("Postponed publickey", guarded_at), std::string::npos);
  auto accepted_at = logged_at(sshd, "Accepted publickey");
  ASSERT_NE(accepted_at, std::string::npos) << sshd.log();
  EXPECT_NE(sshd.log().find(fingerprint(plain), accepted_at), std::string::npos);
}

TEST(AgentSignIn, AServerThatHangsUpAfterTooManyKeys) {
  // MaxAuthTries 2: the first refusal is answered, the second is a hang-up.
  struct Case {
    int unknown_keys;
    bool fails;
  };
  const Case cases[] = {{3, true}, {2, false}};
  for (const auto& c : cases) {
    TempDir dir;
    SshdServer sshd(letting_in({"MaxAuthTries 2"}, {}));
    AgentProcess agent(dir.path());
    for (int i = 0; i < c.unknown_keys; ++i) {
      ASSERT_TRUE(agent.add(make_key_pair(dir.path(), "k" + std::to_string(i))));
    }
    auto run = sign_in(agent, sshd);
    if (c.fails) {
      // Keys were left when the server hung up.
      ASSERT_FALSE(run.result.ok());
      EXPECT_TRUE(run.result.error().is<errors::AuthFailed>());
      EXPECT_EQ(error_message(run.result.error()),
                "test-host refused the sign-in for \"" + test_user().name +
                    "\". It closed the connection after too many keys from the SSH agent. Remove "
                    "the ones you don't need, or choose the right key for this host.");
    } else {
      // The hang-up answered the last key: a refusal without methods.
      ASSERT_TRUE(run.result.ok()) << debug_string(run.result.error());
      EXPECT_FALSE(run.result->accepted);
      EXPECT_TRUE(run.result->methods.empty());
      EXPECT_FALSE(run.result->partial_success);
    }
  }
}

TEST(AgentSignIn, APartialSuccessReturnsAtOnceWithTheFurtherMethods) {
  TempDir dir;
  auto first = make_key_pair(dir.path(), "first");
  auto second = make_key_pair(dir.path(), "second");
  SshdServer sshd(
      letting_in({"AuthenticationMethods publickey,password", "PasswordAuthentication yes"}, {&first, &second}));
  AgentProcess agent(dir.path());
  ASSERT_TRUE(agent.add(first) && agent.add(second));

  auto run = sign_in(agent, sshd);
  ASSERT_TRUE(run.result.ok()) << debug_string(run.result.error());
  EXPECT_FALSE(run.result->accepted);
  EXPECT_TRUE(run.result->partial_success);
  EXPECT_EQ(run.result->methods, std::vector<std::string>{"password"});
  EXPECT_EQ(run.asked.size(), 1u);
  EXPECT_EQ(logged_at(sshd, fingerprint(second)), std::string::npos);
}

TEST(AgentSignIn, RsaKeysAskForTheHashAndItsErrorEndsTheSignIn) {
  TempDir dir;
  auto rsa = make_key_pair(dir.path(), "rsa", "rsa");
  SshdServer sshd(letting_in({}, {&rsa}));
  AgentProcess agent(dir.path());
  ASSERT_TRUE(agent.add(rsa));
  ScopedEnv env("SSH_AUTH_SOCK", agent.socket().c_str());
  RawSession session(sshd.port());
  ASSERT_TRUE(session.ok());

  auto failed = sign_in_over(session, errors::Ssh{"test-host: no answer"});
  ASSERT_FALSE(failed.result.ok());
  EXPECT_EQ(debug_string(failed.result.error()), "Ssh(\"test-host: no answer\")");
  EXPECT_EQ(logged_at(sshd, "publickey"), std::string::npos);  // nothing was offered

  // OpenSSH takes no SHA-1 signature, so this sign-in proves a SHA-2 flag reached the agent.
  auto run = sign_in_over(session);
  ASSERT_TRUE(run.result.ok()) << debug_string(run.result.error());
  EXPECT_TRUE(run.result->accepted);
  EXPECT_EQ(run.asked, std::vector<std::string>{"ssh-rsa"});
  EXPECT_NE(logged_at(sshd, "Accepted publickey"), std::string::npos) << sshd.log();
}

TEST(AgentSignIn, CertificatesAreOfferedInTheirPlace) {
  TempDir dir;
  auto ca = make_key_pair(dir.path(), "ca");
  SshdServer sshd(letting_in({"TrustedUserCAKeys " + ca.public_path().string()}, {}));
  AgentProcess agent(dir.path());
  auto user_key = make_key_pair(dir.path(), "user");
  ASSERT_TRUE(test::run_process({"/usr/bin/ssh-keygen", "-q", "-s", ca.private_path.string(), "-I", "id", "-n",
                                 test_user().name, user_key.public_path().string()})
                  .ok());
  // The plain key is not authorized; its certificate, listed after it, is.
  ASSERT_TRUE(agent.add(user_key));

  auto run = sign_in(agent, sshd);
  ASSERT_TRUE(run.result.ok()) << debug_string(run.result.error());
  EXPECT_TRUE(run.result->accepted);
  EXPECT_EQ(run.asked, (std::vector<std::string>{"ssh-ed25519", "ssh-ed25519"}));
  EXPECT_NE(logged_at(sshd, "Accepted publickey"), std::string::npos) << sshd.log();
  EXPECT_NE(logged_at(sshd, "ED25519-CERT"), std::string::npos) << sshd.log();
}

}  // namespace
}  // namespace zevrol
