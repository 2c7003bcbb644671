#pragma once
// What the user answered to a prompt, as prompt_answer carries it.

#include <optional>
#include <variant>

#include "call/json_value.hpp"
#include "ssh/prompter.hpp"

namespace zevrol::app {

struct HostKeyAnswer {
  bool accept = false;
};
struct SecretsAnswer {
  std::optional<SecretAnswer> answer;  // none: the user cancelled
};
using Answer = std::variant<HostKeyAnswer, SecretsAnswer>;

// Overwrites the answer's texts with zeros.
void wipe_answer(Answer& answer);

// {"kind":"hostKey","accept":bool} or {"kind":"secrets","answer":SecretAnswer|null}.
Parsed<Answer> read_answer(const Json& value);
// {"answers":[text],"save":bool} or [answers] or [answers, save].
Parsed<SecretAnswer> read_secret_answer(const Json& value);

}  // namespace zevrol::app
