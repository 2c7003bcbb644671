#pragma once
// The prompts waiting for the user: each question goes to the page as the
// event "zevrol://prompt" under a fresh id, and its answer, arriving through
// prompt_answer, goes back to the one asker waiting on that id. A question
// whose asker stops waiting is withdrawn with "zevrol://prompt-closed".

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "call/command_call.hpp"
#include "prompts/answer.hpp"
#include "ssh/prompter.hpp"

namespace zevrol::app {

inline constexpr std::string_view kPromptEvent = "zevrol://prompt";
inline constexpr std::string_view kPromptClosedEvent = "zevrol://prompt-closed";

class PendingPrompts : public std::enable_shared_from_this<PendingPrompts> {
 public:
  // Called once with the answer, or with nothing when the question ended
  // without one; never after the asker released its ticket.
  using Delivery = std::function<void(std::optional<Answer>)>;

  explicit PendingPrompts(std::shared_ptr<EventEmitter> emitter);

  // Parks the question under a new id and emits the prompt. `kind` is
  // "hostKey" or "secrets"; `question_json` the question object's JSON.
  // Releasing the ticket before the answer came withdraws the question.
  std::unique_ptr<PromptTicket> ask(const std::optional<std::string>& terminal_id, std::string_view kind,
                                    std::string question_json, Delivery deliver);
  // true when the answer reached a waiting asker; otherwise it is wiped.
  bool answer_prompt(std::string_view id, Answer answer);
  // Ends every waiting question without an answer (its asker gets nothing):
  // the page that was asked is gone.
  void withdraw_all();
  // The ids waiting now (for tests and diagnostics).
  std::size_t pending_count() const;

 private:
  struct Slot;
  class Ticket;
  void close_prompt(const std::string& id, const std::shared_ptr<Slot>& slot);
  void emit(std::string_view event, std::string payload) const;

  std::shared_ptr<EventEmitter> emitter_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<Slot>> pending_;  // under mutex_
};

// The prompter of one terminal (or of the key installer, without an id).
class AppPrompter final : public Prompter {
 public:
  AppPrompter(std::optional<std::string> terminal_id, std::shared_ptr<PendingPrompts> prompts);

  std::unique_ptr<PromptTicket> ask_host_key(HostKeyQuestion question, HostKeyReply reply) override;
  std::unique_ptr<PromptTicket> ask_secrets(SecretsRequest request, SecretsReply reply) override;

 private:
  std::optional<std::string> terminal_id_;
  std::shared_ptr<PendingPrompts> prompts_;
};

// The question objects and the event payload, keys in alphabetical order.
std::string host_key_question_json(const HostKeyQuestion& question);
std::string secrets_request_json(const SecretsRequest& request);
std::string prompt_json(std::string_view id, const std::optional<std::string>& terminal_id, std::string_view kind,
                        std::string_view question_json);

}  // namespace zevrol::app
