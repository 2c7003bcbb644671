#pragma once
// What every sign-in step of a hop reads, and the server's answer to one
// sign-in request.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/cancel_token.hpp"
#include "error/result.hpp"
#include "ssh/prompter.hpp"

struct ssh_session_struct;

namespace zevrol {

class HostPasswordSaver;
struct Hop;
class PasswordCache;

// A hop's protocol session as the sign-in sees it. Every call runs on the
// connection's own thread, which also keeps the hops below this one served
// while a request or a question is waiting.
class SessionDriver {
 public:
  virtual ~SessionDriver() = default;
  virtual ssh_session_struct* session() = 0;
  // Calls `step` (one non-blocking try of a libssh call) until it gives true.
  // Fails with Cancelled when the attempt is cancelled or abandoned.
  virtual Status drive(const std::function<bool()>& step) = 0;
  // For code that loops on its own: returns once the session may make
  // progress, serving the other hops meanwhile. After a cancellation it cuts
  // the hop's transport, so that the caller's next request fails at once.
  virtual void wait_once() = 0;
  // Puts a question to the user and waits for the answer or for `cancel`;
  // a cancelled wait withdraws the question and fails with Cancelled.
  virtual Result<bool> ask_host_key(HostKeyQuestion question, const CancelToken& cancel) = 0;
  virtual Result<std::optional<SecretAnswer>> ask_secrets(SecretsRequest request, const CancelToken& cancel) = 0;
};

struct SignInContext {
  SessionDriver& session;
  HostPasswordSaver* saved_passwords;  // none: typed passwords are only cached
  const Hop& hop;
  std::shared_ptr<Prompter> prompter;
  PasswordCache& passwords;
  CancelToken cancel;
};

namespace sign_in_result {
struct Accepted {};
struct Refused {
  std::vector<std::string> methods;  // the methods that can continue, in the server's terms
  bool partial_success = false;      // this step was accepted, but another proof is wanted
};
}  // namespace sign_in_result
using SignInResult = std::variant<sign_in_result::Accepted, sign_in_result::Refused>;
using SignInOutcome = SignInResult;

inline bool is_accepted(const SignInResult& result) { return std::holds_alternative<sign_in_result::Accepted>(result); }
inline const sign_in_result::Refused* refusal(const SignInResult& result) {
  return std::get_if<sign_in_result::Refused>(&result);
}

}  // namespace zevrol
