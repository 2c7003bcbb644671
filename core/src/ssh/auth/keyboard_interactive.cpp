#include "ssh/auth/keyboard_interactive.hpp"

#include <libssh/libssh.h>

#include "ssh/agent/agent_proxy.hpp"
#include "ssh/auth/sign_in.hpp"
#include "ssh/libssh/ssh_errors.hpp"
#include "ssh/route/route.hpp"
#include "text/server_text.hpp"
#include "text/unicode.hpp"

namespace zevrol {

namespace {

// Sends the start request, or the responses to the last information
// request, and awaits the server's next reply: SSH_AUTH_INFO, _SUCCESS,
// _DENIED or _PARTIAL.
Result<int> exchange_step(SignInContext& context) {
  ssh_session session = context.session.session();
  const std::string& user = context.hop.username;
  return await_auth_reply(context, [&] { return ssh_userauth_kbdint(session, user.c_str(), ""); });
}

// The text trimmed of white space, then of every trailing colon.
std::string field_label(std::string_view prompt) {
  std::string label(trim_white_space(clean_server_text(prompt)));
  while (!label.empty() && label.back() == ':') label.pop_back();
  return label;
}

// The information request that libssh holds after SSH_AUTH_INFO.
Result<KbdintInfoRequest> read_info_request(SignInContext& context) {
  ssh_session session = context.session.session();
  int count = ssh_userauth_kbdint_getnprompts(session);
  if (count < 0) return map_auth_error(context, ssh_session_error(session));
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

bool is_password_question(const KbdintInfoRequest& request) {
  // Judged on the text the user would see.
  return request.prompts.size() == 1 && !request.prompts.front().echo &&
         lower_case(clean_server_text(request.prompts.front().text)).find("password") != std::string::npos;
}

SecretsRequest keyboard_interactive_request(const Hop& hop, const KbdintInfoRequest& request, bool retry) {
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

Result<KeyboardInteractiveResult> keyboard_interactive(SignInContext& context, std::optional<SecretString> at_hand,
                                                       bool retry) {
  ssh_session session = context.session.session();
  // The password typed for a password question of this exchange, if any;
  // wiped on every way out unless handed back.
  SecretString typed;
  bool have_typed = false;
  bool save = false;
  auto finish = [&](SignInResult result) {
    KeyboardInteractiveResult out{std::move(result), std::nullopt, save};
    if (have_typed) out.typed.emplace(std::move(typed));
    return out;
  };

  ZV_TRY_ASSIGN(int rc, exchange_step(context));
  for (;;) {
    if (rc != SSH_AUTH_INFO) {
      if (rc == SSH_AUTH_SUCCESS) return finish(sign_in_result::Accepted{});
      return finish(
          sign_in_result::Refused{auth_method_names(ssh_userauth_list(session, nullptr)), rc == SSH_AUTH_PARTIAL});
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
                      prompt_or_cancel(context, keyboard_interactive_request(context.hop, request, retry)));
        if (password_question) {
          typed.wipe();
          have_typed = !answer.answers.empty();
          if (have_typed) typed.append(answer.answers.front().view());
          save = have_typed && answer.save;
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
      if (ssh_userauth_kbdint_setanswer(session, static_cast<unsigned>(i), responses[i].c_str()) < 0) {
        return map_auth_error(context, ssh_session_error(session));
      }
    }
    responses.clear();
    ZV_TRY_ASSIGN(rc, exchange_step(context));
  }
}

}  // namespace zevrol
