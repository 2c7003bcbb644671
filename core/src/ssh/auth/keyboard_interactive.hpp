#pragma once
// The keyboard-interactive exchange: the server sends information requests
// (a name, an instruction and prompts); a lone hidden question for the
// password is answered with the password at hand, every other one is put to
// the user.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/secret.hpp"
#include "error/result.hpp"
#include "ssh/auth/sign_in_context.hpp"
#include "ssh/prompter.hpp"

namespace zevrol {

struct Hop;

struct KeyboardInteractiveResult {
  SignInResult result;
  std::optional<SecretString> typed;  // a password typed in the exchange
  bool save = false;
};
Result<KeyboardInteractiveResult> keyboard_interactive(SignInContext& context, std::optional<SecretString> at_hand,
                                                       bool retry);

struct KbdintPrompt {
  std::string text;
  bool echo = false;
};

// One information request of the server, as it came.
struct KbdintInfoRequest {
  std::string name;
  std::string instruction;
  std::vector<KbdintPrompt> prompts;
};

// Exactly one hidden prompt whose text, cleaned and in Unicode lower case,
// holds "password".
bool is_password_question(const KbdintInfoRequest& request);

// The question put to the user for an information request. The server's
// texts reach it cleaned by `clean_server_text` (text/server_text.hpp).
SecretsRequest keyboard_interactive_request(const Hop& hop, const KbdintInfoRequest& request, bool retry);

}  // namespace zevrol
