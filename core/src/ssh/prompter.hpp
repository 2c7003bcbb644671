#pragma once
// How the SSH code asks the user. It never talks to the window itself: the
// application hands every connection attempt a Prompter, which turns a
// question into a prompt and the user's reply into an answer.
//
// A question is asynchronous. The asker passes a reply callback and keeps the
// returned ticket while it waits; the answer may arrive on any thread. When
// the asker stops waiting (its attempt was cancelled or abandoned) it
// releases the ticket, and that withdraws the question from the user.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/secret.hpp"
#include "error/result.hpp"
#include "store/known_hosts.hpp"

namespace zevrol {

struct HostKeyQuestion {
  std::string address;  // as the hop holds it, not normalised
  std::uint16_t port = 0;
  std::string key_type;          // the presented key's SSH algorithm name
  std::string fingerprint;       // "SHA256:" and the unpadded base64 digest
  std::vector<KnownHost> known;  // the keys confirmed before; empty at the first contact
};

struct SecretField {
  std::string label;  // may be empty
  bool echo = false;  // false: hidden input
};

struct SecretsRequest {
  std::string host;  // the asking hop's label
  std::string username;
  std::string instructions;  // may be empty; may hold line feeds
  std::vector<SecretField> fields;
  bool can_save = false;  // the user may ask for the password to be saved
  bool retry = false;     // an earlier answer was refused
};

struct SecretAnswer {
  std::vector<SecretString> answers;  // one per field, in field order
  bool save = false;
};

// Held by the asker while its question is open. Releasing it before the
// reply arrived withdraws the question; releasing it afterwards does nothing.
class PromptTicket {
 public:
  virtual ~PromptTicket() = default;
};

class Prompter {
 public:
  // Called at most once, from any thread, possibly after the ticket was
  // released (the asker's side then drops the answer and wipes it).
  using HostKeyReply = std::function<void(Result<bool>)>;
  using SecretsReply = std::function<void(Result<std::optional<SecretAnswer>>)>;

  virtual ~Prompter() = default;

  // true only when the user accepted the key; false when they declined or
  // the question ended without an answer.
  virtual std::unique_ptr<PromptTicket> ask_host_key(HostKeyQuestion question, HostKeyReply reply) = 0;
  // The user's answer, or none when they cancelled or the question ended
  // without an answer.
  virtual std::unique_ptr<PromptTicket> ask_secrets(SecretsRequest request, SecretsReply reply) = 0;
};

}  // namespace zevrol
