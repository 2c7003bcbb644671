#pragma once
// A client of the SSH agent protocol over the agent's Unix socket
// ($SSH_AUTH_SOCK): listing its identities and asking it for signatures.
// Every exchange is bounded in size, so that a hostile agent can't exhaust
// memory. An agent may wait for its user (a key added with `ssh-add -c`, a
// hardware key waiting for a touch): an exchange waits as long as its
// connect attempt, which can be cancelled; a time limit is only for callers
// that ask for one.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/cancel_token.hpp"
#include "base/unique_fd.hpp"
#include "error/result.hpp"

namespace zevrol {

// Message numbers and sign flags of the agent protocol.
inline constexpr std::uint8_t kAgentFailure = 5;
inline constexpr std::uint8_t kAgentRequestIdentities = 11;
inline constexpr std::uint8_t kAgentIdentitiesAnswer = 12;
inline constexpr std::uint8_t kAgentSignRequest = 13;
inline constexpr std::uint8_t kAgentSignResponse = 14;
inline constexpr std::uint32_t kAgentRsaSha2_256 = 2;
inline constexpr std::uint32_t kAgentRsaSha2_512 = 4;

// Longest agent message accepted, either way (the same bound OpenSSH keeps).
inline constexpr std::size_t kAgentMaxMessage = 256 * 1024;

inline constexpr std::string_view kAgentNotRunningText =
    "none is running. Start ssh-agent and add your key with ssh-add.";
inline constexpr std::string_view kAgentDidNotListText =
    "it did not list its keys. Unlock or restart it, then try again.";
inline constexpr std::string_view kAgentNoKeysText = "it holds no keys. Add one with ssh-add, then try again.";

// One entry of the agent's key list: a plain public key or an OpenSSH
// certificate, in SSH wire form, with the agent's comment for it.
struct AgentIdentity {
  std::vector<std::uint8_t> blob;
  std::string comment;
  // The first string of the blob: "ssh-ed25519", "ssh-rsa-cert-v01@openssh.com", ...
  std::string key_type;

  bool is_certificate() const;
  // The algorithm of the key itself: for a certificate, that of the certified key.
  std::string key_algorithm() const;
};

// The identities answer (message 12, type byte included) decoded in the
// agent's order; nothing when it is cut short or a blob has no key type.
std::optional<std::vector<AgentIdentity>> decode_identities_answer(std::span<const std::uint8_t> message);
std::vector<std::uint8_t> encode_identities_answer(std::span<const AgentIdentity> identities);

// The signature algorithm an agent must answer a sign request with.
std::string expected_signature_algorithm(const AgentIdentity& identity, std::uint32_t flags);

// How long an exchange with the agent may wait: until `cancel` (when given)
// is cancelled, and at most `time` (none: no limit of its own).
struct AgentWait {
  std::optional<std::chrono::milliseconds> time;
  const CancelToken* cancel = nullptr;
};

// One connection to the agent; requests go one at a time.
class AgentConnection {
 public:
  AgentConnection(UniqueFd fd, std::string path, AgentWait wait)
      : fd_(std::move(fd)), path_(std::move(path)), wait_(wait) {}

  // Sends one request (message body, without its length) and reads the
  // answer's body, within the wait for the whole exchange. A failed exchange
  // leaves the stream out of step: the next request connects again, so one
  // key that got no answer does not fail the keys after it.
  Result<std::vector<std::uint8_t>> transact(std::span<const std::uint8_t> request);

  // The agent's identities, never empty; fails with `Agent` and the
  // did-not-list text when the exchange or the decoding fails, and with the
  // no-keys text for an empty list or an answer of another type.
  Result<std::vector<AgentIdentity>> request_identities();

  // The agent's answer to a sign request: the whole message, type byte first
  // (a sign response or a failure). Fails when the exchange fails.
  Result<std::vector<std::uint8_t>> sign(std::span<const std::uint8_t> key_blob, std::span<const std::uint8_t> data,
                                         std::uint32_t flags);

 private:
  UniqueFd fd_;
  std::string path_;
  AgentWait wait_;
};

// Connects to the agent named by $SSH_AUTH_SOCK. Unset, empty or not
// reachable: `Agent` with the none-running text.
Result<AgentConnection> connect_agent(AgentWait wait = {});
Result<AgentConnection> connect_agent_at(const std::string& path, AgentWait wait = {});

}  // namespace zevrol
