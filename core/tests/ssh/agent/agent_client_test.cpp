// The agent protocol client against a real ssh-agent, and against a small
// fake agent for the answers a real one never gives.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <future>
#include <thread>

#include "agent_test_peers.hpp"
#include "base/ssh_wire.hpp"
#include "ssh/agent/agent_client.hpp"
#include "support/process.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace zevrol {
namespace {

using test::AgentProcess;
using test::make_key_pair;
using test::ScopedEnv;
using test::TempDir;

// An error of another kind gives a text that equals none of the expected ones, so the comparison
// fails and prints what came instead.
std::string agent_text(const CoreError& error) {
  const auto* agent = error.get_if<errors::Agent>();
  return agent ? agent->text : "not an agent error: " + debug_string(error);
}

TEST(AgentClient, ListsKeysAndCertificatesInTheAgentsOrderWithComments) {
  TempDir dir;
  AgentProcess agent(dir.path());
  // This key only signs the certificate and is never added to the agent, so it must not show up in
  // the list.
  auto ca = make_key_pair(dir.path(), "ca");
  auto ed = make_key_pair(dir.path(), "ed", "ed25519", "first key");
  auto rsa = make_key_pair(dir.path(), "rsa", "rsa", "second key");
  // ssh-add adds a key and then the certificate found beside it.
  ASSERT_TRUE(test::run_process({"/usr/bin/ssh-keygen", "-q", "-s", ca.private_path.string(), "-I", "id", "-n",
                                 "someone", rsa.public_path().string()})
                  .ok());
  ASSERT_TRUE(agent.add(ed));
  ASSERT_TRUE(agent.add(rsa));

  auto conn = connect_agent_at(agent.socket());
  ASSERT_TRUE(conn.ok()) << debug_string(conn.error());
  auto ids = conn->request_identities();
  ASSERT_TRUE(ids.ok()) << debug_string(ids.error());
  // Two adds give three identities, because the second one brings the RSA key and its certificate.
  ASSERT_EQ(ids->size(), 3u);

  struct Expected {
    const char* type;
    const char* algorithm;
    bool certificate;
    const char* comment;
  };
  // A certificate has its own name as key type but the plain key's name as algorithm, and it
  // carries the comment of the key it belongs to.
  const Expected expected[] = {
      {"ssh-ed25519", "ssh-ed25519", false, "first key"},
      {"ssh-rsa", "ssh-rsa", false, "second key"},
      {"ssh-rsa-cert-v01@openssh.com", "ssh-rsa", true, "second key"},
  };
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& id = (*ids)[i];
    EXPECT_EQ(id.key_type, expected[i].type) << i;
    EXPECT_EQ(id.key_algorithm(), expected[i].algorithm) << i;
    EXPECT_EQ(id.is_certificate(), expected[i].certificate) << i;
    EXPECT_EQ(id.comment, expected[i].comment) << i;
  }
  // The blob is the key's wire form: the same bytes as in its .pub file.
  std::ifstream pub(ed.public_path());
  // A .pub file holds type, base64 and comment, parted by spaces. Two extractions take the first
  // two and leave the comment unread.
  std::string type, base64;
  pub >> type >> base64;
  const auto& blob = ids->at(0).blob;
  // Base64 takes four characters for every three bytes begun, and EVP_EncodeBlock also writes a
  // closing NUL. An ed25519 blob has 4 + 11 + 4 + 32 = 51 bytes, so this reserves 4 * 17 + 1 = 69
  // characters.
  std::string blob_b64(4 * ((blob.size() + 2) / 3) + 1, '\0');
  // The returned length leaves out the NUL, so the string shrinks to 68 characters here. With the
  // NUL kept, it would never equal the text from the file.
  blob_b64.resize(static_cast<std::size_t>(
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(blob_b64.data()), blob.data(), static_cast<int>(blob.size()))));
  EXPECT_EQ(blob_b64, base64);

  // Re-encoding gives back what the agent sent.
  auto again = decode_identities_answer(encode_identities_answer(*ids));
  ASSERT_TRUE(again.has_value());
  ASSERT_EQ(again->size(), 3u);
  EXPECT_EQ((*again)[2].blob, (*ids)[2].blob);
  EXPECT_EQ((*again)[2].comment, "second key");
}

TEST(AgentClient, NoReachableAgentIsReportedAsNoneRunning) {
  TempDir dir;
  std::ofstream(dir / "plain-file") << "x";
  // 205 characters, more than the 108 bytes that sun_path has on Linux, so this path can't fit
  // into a socket address.
  const std::string long_path = "/tmp/" + std::string(200, 'a');
  const char* cases[] = {nullptr, "", "/nonexistent/agent.sock", long_path.c_str()};
  for (const char* value : cases) {
    ScopedEnv env("SSH_AUTH_SOCK", value);
    auto conn = connect_agent();
    ASSERT_FALSE(conn.ok()) << (value ? value : "(unset)");
    EXPECT_EQ(agent_text(conn.error()), kAgentNotRunningText);
  }
  // Here the path exists but no socket listens on it. This one also checks the whole message a
  // user sees, not just the agent text.
  auto conn = connect_agent_at((dir / "plain-file").string());
  ASSERT_FALSE(conn.ok());
  EXPECT_EQ(error_message(conn.error()), "SSH agent: none is running. Start ssh-agent and add your key with ssh-add.");
}

TEST(AgentClient, AnEmptyAgentHoldsNoKeys) {
  TempDir dir;
  AgentProcess agent(dir.path());
  ScopedEnv env("SSH_AUTH_SOCK", agent.socket().c_str());
  auto conn = connect_agent();
  ASSERT_TRUE(conn.ok());
  // Connecting to an agent without keys succeeds, so the lack of keys only shows once the list is
  // asked for.
  auto ids = conn->request_identities();
  ASSERT_FALSE(ids.ok());
  EXPECT_EQ(error_message(ids.error()), "SSH agent: it holds no keys. Add one with ssh-add, then try again.");
}

// Answers the first request on one connection with fixed bytes, or hangs up,
// or stays silent until the client goes away.
class FakeAgent {
 public:
  // Each choice acts after the request was read. Answer writes the reply and then closes, so a
  // reply shorter than its length field reaches the client as a cut-off answer.
  enum class Then { Answer, HangUp, StaySilent };

  // The socket is listening before the constructor returns, so a client can connect at once even
  // if the thread has not reached accept yet.
  FakeAgent(const std::filesystem::path& path, std::vector<std::uint8_t> reply, Then then) : path_(path.string()) {
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The address was zeroed and the copy stops one byte short, so the path always ends with a
    // NUL.
    std::strncpy(addr.sun_path, path_.c_str(), sizeof(addr.sun_path) - 1);
    if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener_, 1) != 0) {
      throw std::runtime_error("fake agent socket");
    }
    // The reply moves into the lambda because the constructor's parameter is gone by the time the
    // thread writes it.
    thread_ = std::thread([this, reply = std::move(reply), then] {
      int fd = accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      std::uint8_t buf[4096];
      ssize_t n = read(fd, buf, sizeof buf);  // the request: small enough for one read
      if (n > 0 && then == Then::Answer) {
        ssize_t written = write(fd, reply.data(), reply.size());
        (void)written;
      }
      if (then == Then::StaySilent) {
        // Blocks until the client closes its end, which is what lets the destructor's join return.
        // A connection must therefore be declared after its FakeAgent, so that it is destroyed
        // first.
        while (read(fd, buf, sizeof buf) > 0) {
        }
      }
      close(fd);
    });
  }
  // The join comes first because the thread still uses the listener in accept. It waits for a
  // client, so each FakeAgent needs one connection before it goes out of scope.
  ~FakeAgent() {
    thread_.join();
    close(listener_);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int listener_ = -1;
  std::thread thread_;
};

// The length is given apart from the body so that a case can claim more than it sends: a body of
// one byte with a length of 100 makes the client wait for 99 bytes that never come.
std::vector<std::uint8_t> framed(const std::vector<std::uint8_t>& body, std::uint32_t claimed_len) {
  std::vector<std::uint8_t> out;
  WireWriter(out).u32(claimed_len);
  for (std::uint8_t b : body) out.push_back(b);
  return out;
}

TEST(AgentClient, AnswersThatAreNotAListAreToldApart) {
  // A list claiming two keys but holding one.
  std::vector<std::uint8_t> truncated = {kAgentIdentitiesAnswer};
  WireWriter(truncated).u32(2);
  // The length is spelled out because the literal starts with NULs, which would otherwise end it
  // at once: 4 bytes of length (0x0b is 11) and the 11 characters of the name make 15.
  WireWriter(truncated).string(std::string_view("\0\0\0\x0bssh-ed25519", 15));
  WireWriter(truncated).string(std::string_view("c"));
  // A blob without a readable key type.
  std::vector<std::uint8_t> no_type = {kAgentIdentitiesAnswer};
  WireWriter(no_type).u32(1);
  // The inner length says 0x30, which is 48 bytes, but only two follow. The outer string is
  // intact, so just the key type inside the blob is unreadable.
  WireWriter(no_type).string(std::string_view("\0\0\0\x30xx", 6));
  WireWriter(no_type).string(std::string_view("c"));
  std::vector<std::uint8_t> empty_list = {kAgentIdentitiesAnswer, 0, 0, 0, 0};

  struct Case {
    const char* what;
    std::vector<std::uint8_t> reply;
    FakeAgent::Then then;
    std::string_view text;
  };
  // The first four cases are complete answers that give no key, and count as an agent without
  // keys. In the others the list is damaged, too long or never arrives, which is told as an agent
  // that did not list its keys.
  const Case cases[] = {
      {"failure answer", framed({kAgentFailure}, 1), FakeAgent::Then::Answer, kAgentNoKeysText},
      {"empty answer", framed({}, 0), FakeAgent::Then::Answer, kAgentNoKeysText},
      {"another type", framed({kAgentSignResponse}, 1), FakeAgent::Then::Answer, kAgentNoKeysText},
      {"empty list", framed(empty_list, 5), FakeAgent::Then::Answer, kAgentNoKeysText},
      {"cut-short list", framed(truncated, static_cast<std::uint32_t>(truncated.size())), FakeAgent::Then::Answer,
       kAgentDidNotListText},
      {"blob without type", framed(no_type, static_cast<std::uint32_t>(no_type.size())), FakeAgent::Then::Answer,
       kAgentDidNotListText},
      {"over-long answer", framed({kAgentIdentitiesAnswer}, 256 * 1024 + 1), FakeAgent::Then::Answer,
       kAgentDidNotListText},
      {"length then hang-up", framed({kAgentIdentitiesAnswer}, 100), FakeAgent::Then::Answer, kAgentDidNotListText},
      {"hang-up", {}, FakeAgent::Then::HangUp, kAgentDidNotListText},
      {"silence", {}, FakeAgent::Then::StaySilent, kAgentDidNotListText},
  };
  for (const auto& c : cases) {
    // A FakeAgent serves a single connection, so each case gets a new one in a folder of its own.
    TempDir dir;
    FakeAgent fake(dir / "fake.sock", c.reply, c.then);
    // A short limit, so the silent agent does not hold the test up.
    auto conn = connect_agent_at(fake.path(), AgentWait{std::chrono::milliseconds(300)});
    ASSERT_TRUE(conn.ok()) << c.what;
    auto ids = conn->request_identities();
    ASSERT_FALSE(ids.ok()) << c.what;
    EXPECT_EQ(agent_text(ids.error()), c.text) << c.what;
  }
}

TEST(AgentClient, SignsWithTheHashTheFlagsAskFor) {
  TempDir dir;
  AgentProcess agent(dir.path());
  // The order of the adds fixes the indexes used below: identity 0 is the RSA key and identity 1
  // the ed25519 key.
  ASSERT_TRUE(agent.add(make_key_pair(dir.path(), "rsa", "rsa")));
  ASSERT_TRUE(agent.add(make_key_pair(dir.path(), "ed")));
  auto conn = connect_agent_at(agent.socket());
  ASSERT_TRUE(conn.ok());
  auto ids = conn->request_identities();
  ASSERT_TRUE(ids.ok());
  ASSERT_EQ(ids->size(), 2u);
  const std::uint8_t data[] = {1, 2, 3, 4};

  struct Case {
    std::size_t identity;
    std::uint32_t flags;
    const char* algorithm;
  };
  // The flags choose the hash for RSA keys only. Without one the signature is plain ssh-rsa, and
  // the last case shows that an ed25519 key ignores an RSA flag.
  const Case cases[] = {
      {0, kAgentRsaSha2_512, "rsa-sha2-512"},
      {0, kAgentRsaSha2_256, "rsa-sha2-256"},
      {0, 0, "ssh-rsa"},
      {1, 0, "ssh-ed25519"},
      {1, kAgentRsaSha2_512, "ssh-ed25519"},
  };
  for (const auto& c : cases) {
    const auto& id = (*ids)[c.identity];
    EXPECT_EQ(expected_signature_algorithm(id, c.flags), c.algorithm);
    auto answer = conn->sign(id.blob, data, c.flags);
    ASSERT_TRUE(answer.ok()) << c.algorithm;
    // The answer is a type byte and then a string, which holds the algorithm name as a string of
    // its own ahead of the signature bytes. Only the name is checked here, not the signature
    // itself.
    WireReader r(*answer);
    ASSERT_EQ(r.u8(), kAgentSignResponse);
    auto signature = r.string();
    ASSERT_TRUE(signature.has_value());
    WireReader inner(*signature);
    auto algorithm = inner.string();
    ASSERT_TRUE(algorithm.has_value());
    EXPECT_EQ(std::string(text_of(*algorithm)), c.algorithm);
  }

  // A key the agent does not hold: a failure answer, and the connection stays usable.
  AgentIdentity stranger = (*ids)[1];
  // Flipping bits in the last byte leaves the key type at the front readable, so the blob still
  // looks like an ed25519 key but matches none the agent holds.
  stranger.blob.back() ^= 0x5a;
  auto refused = conn->sign(stranger.blob, data, 0);
  // A refusal is still an answer, so the result is ok and the caller has to look at the first byte
  // to tell it from a signature.
  ASSERT_TRUE(refused.ok());
  EXPECT_EQ(refused->at(0), kAgentFailure);
  EXPECT_TRUE(conn->request_identities().ok());
}

// An agent that waits for its user: one agent per case, each holding a key
// it confirms only once touched, and a plain one.
struct WaitingAgent {
  // The folder is declared before the agent, which needs its path to start. It is also destroyed
  // after it, so the agent's destructor can still write there.
  TempDir dir;
  AgentProcess agent{dir.path(), AgentProcess::Confirm::WhenTouched};
  AgentIdentity held, plain;

  // Adding the held key asks nobody, since the confirmation is only due when it signs. The checks
  // are EXPECT because gtest's ASSERT macros can't be used in a constructor.
  WaitingAgent() {
    EXPECT_TRUE(agent.add(make_key_pair(dir.path(), "held"), true));
    EXPECT_TRUE(agent.add(make_key_pair(dir.path(), "plain")));
    auto conn = connect_agent_at(agent.socket());
    auto ids = conn->request_identities();
    EXPECT_TRUE(ids.ok() && ids->size() == 2u);
    held = ids->at(0);
    plain = ids->at(1);
  }
};

// A failure answer is also an ok result, so the type byte decides. The check for empty comes
// before front(), which needs at least one byte.
bool signed_it(const Result<std::vector<std::uint8_t>>& answer) {
  return answer.ok() && !answer->empty() && answer->front() == kAgentSignResponse;
}

TEST(AgentClient, AnAgentWaitingForItsUserIsWaitedForUntilCancelled) {
  const std::uint8_t data[] = {1, 2, 3};
  {
    // No limit of its own: the answer comes when the user confirms.
    WaitingAgent waiting;
    auto conn = connect_agent_at(waiting.agent.socket());
    ASSERT_TRUE(conn.ok());
    // The call blocks until the touch, so it needs a thread of its own. Without launch::async it
    // might be deferred until get(), and the agent would never be asked.
    auto answer = std::async(std::launch::async, [&] { return conn->sign(waiting.held.blob, data, 0); });
    ASSERT_TRUE(waiting.agent.wait_asked());
    waiting.agent.touch();
    EXPECT_TRUE(signed_it(answer.get()));
  }
  {
    // The connect attempt's cancel ends the wait.
    WaitingAgent waiting;
    CancelToken cancel;
    // With no time limit, only an answer or the token can end the wait. The token is passed by
    // address and so is declared before the connection.
    auto conn = connect_agent_at(waiting.agent.socket(), AgentWait{std::nullopt, &cancel});
    ASSERT_TRUE(conn.ok());
    auto answer = std::async(std::launch::async, [&] { return conn->sign(waiting.held.blob, data, 0); });
    ASSERT_TRUE(waiting.agent.wait_asked());
    // Nobody has touched the key, so the wait can only end through the cancel.
    cancel.cancel();
    EXPECT_FALSE(answer.get().ok());
  }
}

TEST(AgentClient, AKeyThatGetsNoAnswerInTimeLeavesTheAgentUsableForTheNextKey) {
  const std::uint8_t data[] = {1, 2, 3};
  WaitingAgent waiting;
  // A caller that sets a limit: the key that waits fails...
  auto conn = connect_agent_at(waiting.agent.socket(), AgentWait{std::chrono::milliseconds(300)});
  ASSERT_TRUE(conn.ok());
  // No second thread is needed here, as the 300 ms limit brings this call back although nobody
  // touches the key.
  EXPECT_FALSE(conn->sign(waiting.held.blob, data, 0).ok());
  ASSERT_TRUE(waiting.agent.wait_asked());
  // Ends the prompt the timed-out request left open in the agent, so that it is free for the next
  // key.
  waiting.agent.touch();
  // ...and the next key still reaches the agent, on a connection of its own.
  EXPECT_TRUE(signed_it(conn->sign(waiting.plain.blob, data, 0)));
  EXPECT_TRUE(conn->request_identities().ok());
}

}  // namespace
}  // namespace zevrol
