#pragma once
// The parts of a hop's sign-in that the password sign-in reads, in the shape
// the connection code gives them: the hop, the question to the user with its
// answer, the attempt's cancellation and the server's answer to a request.
// Temporary: these give way to the connection code's own types.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/secret.hpp"
#include "error/result.hpp"

namespace zevrol {

struct Hop {
  std::string label;    // the stored host's label, or the address of a quick target
  std::string address;  // as stored or typed
  std::string username;
  std::optional<std::string> host_id;  // absent for a quick target
  std::uint16_t port = 22;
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

// Held by the asker while its question is open; releasing it before the
// reply came withdraws the question.
class PromptTicket {
 public:
  virtual ~PromptTicket() = default;
};

class Prompter {
 public:
  // Called at most once, from any thread, possibly after the ticket was released.
  using SecretsReply = std::function<void(Result<std::optional<SecretAnswer>>)>;
  virtual ~Prompter() = default;
  // The user's answer, or none when they cancelled or the question ended unanswered.
  virtual std::unique_ptr<PromptTicket> ask_secrets(SecretsRequest request, SecretsReply reply) = 0;
};

// Fired once by the asking side (a terminal, the key installer).
class CancelToken {
 public:
  CancelToken();
  // Thread-safe; the first call runs every registered wake-up.
  void cancel() const;
  bool cancelled() const;
  // `wake` runs once when the token fires (at once when it already has), as
  // long as the returned handle is held. It must be short.
  [[nodiscard]] std::shared_ptr<void> on_cancel(std::function<void()> wake) const;

 private:
  struct State {
    std::mutex mutex;
    bool fired = false;
    std::vector<std::weak_ptr<std::function<void()>>> wakes;
  };
  std::shared_ptr<State> state_;
};

namespace sign_in_result {
struct Accepted {};
struct Refused {
  std::vector<std::string> methods;  // the methods that can continue
  bool partial_success = false;      // this step was accepted, but another proof is wanted
};
}  // namespace sign_in_result
using SignInOutcome = std::variant<sign_in_result::Accepted, sign_in_result::Refused>;

inline bool is_accepted(const SignInOutcome& outcome) {
  return std::holds_alternative<sign_in_result::Accepted>(outcome);
}
inline const sign_in_result::Refused* refusal(const SignInOutcome& outcome) {
  return std::get_if<sign_in_result::Refused>(&outcome);
}

}  // namespace zevrol
