#include "ssh/auth/keyboard_interactive.hpp"

#include <unicode/utf8.h>

#include "base/unicode.hpp"

namespace zevrol {

namespace {

bool is_hidden_control(UChar32 c) {
  if (c == 0x0A) return false;  // line feeds separate the instruction's lines
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

void append_utf8(std::string& out, UChar32 c) {
  char buf[U8_MAX_LENGTH];
  int32_t n = 0;
  UBool error = false;
  U8_APPEND(buf, n, U8_MAX_LENGTH, c, error);
  if (!error) out.append(buf, static_cast<std::size_t>(n));
}

SshLibraryError last_error(ssh_session session) {
  const char* text = ssh_get_error(session);
  return SshLibraryError{ssh_get_error_code(session), text ? text : "", 0};
}

// The text trimmed of white space, then of every trailing colon.
std::string field_label(std::string_view prompt) {
  std::string label(trim_white_space(clean_server_text(prompt)));
  while (!label.empty() && label.back() == ':') label.pop_back();
  return label;
}

// The information request that libssh holds after SSH_AUTH_INFO.
Result<KbdintInfoRequest> read_info_request(const PasswordSignInContext& context) {
  ssh_session session = context.session;
  int count = ssh_userauth_kbdint_getnprompts(session);
  if (count < 0) return map_auth_error(context, last_error(session));
  KbdintInfoRequest request;
  const char* name = ssh_userauth_kbdint_getname(session);
  const char* instruction = ssh_userauth_kbdint_getinstruction(session);
  request.name = name ? name : "";
  request.instruction = instruction ? instruction : "";
  for (int i = 0; i < count; ++i) {
    char echo = 0;
    const char* text = ssh_userauth_kbdint_getprompt(session, static_cast<unsigned>(i), &echo);
    request.prompts.push_back(KbdintPrompt{text ? text : "", echo != 0});
  }
  return request;
}

}  // namespace

std::string clean_server_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) {
      append_utf8(out, 0xFFFD);
      continue;
    }
    if (!is_hidden_control(c)) append_utf8(out, c);
  }
  return out;
}

bool is_password_question(const KbdintInfoRequest& request) {
  // Judged on the text the user would see.
  return request.prompts.size() == 1 && !request.prompts.front().echo &&
         lower_case(clean_server_text(request.prompts.front().text)).find("password") !=
             std::string::npos;
}

SecretsRequest keyboard_interactive_request(const Hop& hop, const KbdintInfoRequest& request,
                                            bool retry) {
  SecretsRequest question;
  question.host = hop.label;
  question.username = hop.username;
  for (const auto& part : {request.name, request.instruction}) {
    const std::string cleaned = clean_server_text(part);
    const std::string_view kept = trim_white_space(cleaned);
    if (kept.empty()) continue;
    if (!question.instructions.empty()) question.instructions += "\n";
    question.instructions += kept;
  }
  for (const auto& prompt : request.prompts) {
    question.fields.push_back(SecretField{field_label(prompt.text), prompt.echo});
  }
  question.can_save = is_password_question(request) && hop.host_id.has_value();
  question.retry = retry;
  return question;
}

Result<KbdintResult> keyboard_interactive(std::optional<SecretString> at_hand,
                                          const PasswordSignInContext& context, bool retry) {
  ssh_session session = context.session;
  const char* user = context.hop.username.c_str();
  // Wiped on every way out unless handed back.
  std::optional<TypedPassword> typed;

  int rc = drive_sign_in_request(context, [&] { return ssh_userauth_kbdint(session, user, ""); });
  for (;;) {
    if (rc != SSH_AUTH_INFO) {
      ZV_TRY_ASSIGN(SignInOutcome outcome, sign_in_outcome(context, rc));
      return KbdintResult{std::move(outcome), std::move(typed)};
    }
    ZV_TRY_ASSIGN(KbdintInfoRequest request, read_info_request(context));

    std::vector<SecretString> responses;
    if (!request.prompts.empty()) {
      // Whatever this request is, the password at hand serves it or nobody.
      std::optional<SecretString> password = std::move(at_hand);
      at_hand.reset();
      const bool password_question = is_password_question(request);
      if (password_question && password) {
        responses.push_back(std::move(*password));
      } else {
        password.reset();
        ZV_TRY_ASSIGN(SecretAnswer answer,
                      prompt_or_cancel(keyboard_interactive_request(context.hop, request, retry),
                                       context));
        if (password_question) {
          typed.reset();
          if (!answer.answers.empty()) {
            typed = TypedPassword{SecretString(answer.answers.front().view()), answer.save};
          }
        }
        for (auto& text : answer.answers) {
          if (responses.size() == request.prompts.size()) break;
          responses.push_back(std::move(text));
        }
        responses.resize(request.prompts.size());
      }
    }
    // A request without prompts is answered with no responses, asking nobody.
    for (std::size_t i = 0; i < responses.size(); ++i) {
      if (ssh_userauth_kbdint_setanswer(session, static_cast<unsigned>(i), responses[i].c_str()) <
          0) {
        return map_auth_error(context, last_error(session));
      }
    }
    responses.clear();
    rc = drive_sign_in_request(context, [&] { return ssh_userauth_kbdint(session, user, ""); });
  }
}

}  // namespace zevrol
