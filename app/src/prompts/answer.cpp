/*
 * Turns the page's JSON into an Answer by reading `kind` first and then only the fields that kind
 * has. Every reader stops at the first error and passes it up in a Parsed of its own result type,
 * so the caller gets either a complete answer or one error. A secret answer may come as an object
 * or as an array.
 */
#include "prompts/answer.hpp"

namespace zevrol::app {

namespace {

Parsed<std::vector<SecretString>> to_secrets(const Json& value) {
  using Out = std::vector<SecretString>;
  if (!value.is_array()) return Parsed<Out>::fail(invalid_type(value, "a sequence"));
  Out out;
  out.reserve(value.size());
  for (const Json& item : value) {
    auto text = to_secret(item);
    if (!text.ok()) return text.pass_on<Out>();
    out.push_back(text.take());
  }
  return out;
}

Parsed<std::optional<SecretAnswer>> to_optional_secret_answer(const Json& value) {
  using Out = std::optional<SecretAnswer>;
  // Null is a valid value here: it means the user cancelled, unlike an answer with an empty list
  // of texts.
  if (value.is_null()) return Out();
  auto answer = read_secret_answer(value);
  if (!answer.ok()) return answer.pass_on<Out>();
  return Out(answer.take());
}

}  // namespace

void wipe_answer(Answer& answer) {
  if (auto* secrets = std::get_if<SecretsAnswer>(&answer); secrets && secrets->answer) {
    for (auto& text : secrets->answer->answers) text.wipe();
  }
}

Parsed<SecretAnswer> read_secret_answer(const Json& value) {
  SecretAnswer out;
  if (value.is_array()) {
    // [["pw"], true] gives one text and save true; [["pw"]] leaves save at its initial value. An
    // empty array or a third element is refused before any text is read.
    if (value.empty() || value.size() > 2) {
      return Parsed<SecretAnswer>::fail(invalid_length(value.size(), "struct SecretAnswer with 2 elements"));
    }
    auto answers = to_secrets(value[0]);
    if (!answers.ok()) return answers.pass_on<SecretAnswer>();
    out.answers = answers.take();
    if (value.size() == 2) {
      auto save = to_bool(value[1]);
      if (!save.ok()) return save.pass_on<SecretAnswer>();
      out.save = save.value();
    }
    return out;
  }
  RecordReader record(value, "struct SecretAnswer");
  out.answers = record.required<std::vector<SecretString>>("answers", to_secrets);
  out.save = record.defaulted<bool>("save", to_bool, false);
  // Checked once after both fields: until then `out` may hold placeholders for values that could
  // not be read.
  if (!record.ok()) return record.failed<SecretAnswer>();
  return out;
}

Parsed<Answer> read_answer(const Json& value) {
  RecordReader record(value, "internally tagged enum Answer");
  const std::string kind = record.required<std::string>("kind", to_text);
  // Needed before the comparisons, or a missing kind would be reported as an unknown one.
  if (!record.ok()) return record.failed<Answer>();
  if (kind == "hostKey") {
    HostKeyAnswer answer;
    answer.accept = record.required<bool>("accept", to_bool);
    if (!record.ok()) return record.failed<Answer>();
    return Answer(answer);
  }
  if (kind == "secrets") {
    SecretsAnswer answer;
    // A missing answer and a null one come out the same, as none.
    answer.answer = record.defaulted<std::optional<SecretAnswer>>("answer", to_optional_secret_answer, {});
    if (!record.ok()) return record.failed<Answer>();
    return Answer(std::move(answer));
  }
  return Parsed<Answer>::fail(unknown_variant(kind, {"hostKey", "secrets"}));
}

}  // namespace zevrol::app
