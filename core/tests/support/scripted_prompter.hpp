#pragma once
// The prompters of the tests: the scripted one answers host-key questions by
// a standing choice and secrets questions by script, and records every
// question; its two fixed forms are for tests that only need an answer.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ssh/prompter.hpp"

namespace zevrol::test {

class ScriptedPrompter final : public Prompter {
 public:
  enum class Answer { Accept, Decline, Hold };  // Hold: never answers

  // One scripted answer to a secrets question.
  struct Reply {
    enum class Kind { Answer, Dismiss, Fail, Hold } kind = Kind::Answer;
    std::vector<std::string> texts;
    bool save = false;
  };
  static Reply answer(std::vector<std::string> texts, bool save = false) {
    return Reply{Reply::Kind::Answer, std::move(texts), save};
  }
  static Reply dismiss() { return Reply{Reply::Kind::Dismiss, {}, false}; }
  static Reply fail() { return Reply{Reply::Kind::Fail, {}, false}; }
  // Leaves the question open; `on_hold` runs once it is.
  static Reply hold() { return Reply{Reply::Kind::Hold, {}, false}; }

  ScriptedPrompter() = default;
  // Secrets questions take these replies in order, then the standing answer.
  explicit ScriptedPrompter(std::vector<Reply> script) : script_(script.begin(), script.end()) {}
  ~ScriptedPrompter() override;

  std::unique_ptr<PromptTicket> ask_host_key(HostKeyQuestion question, HostKeyReply reply) override;
  std::unique_ptr<PromptTicket> ask_secrets(SecretsRequest request, SecretsReply reply) override;

  void set_host_key_answer(Answer answer, std::chrono::milliseconds delay = {});
  // The standing answer to secrets questions once the script is used up:
  // these texts, or (none, the default) the user walks away.
  void set_secrets_answer(std::optional<std::vector<std::string>> answers);
  // Runs when a question arrives, before it is answered.
  void on_question(std::function<void()> hook);

  std::vector<HostKeyQuestion> host_key_questions() const;
  std::vector<SecretsRequest> secrets_requests() const;
  // Questions withdrawn while open.
  int withdrawn() const { return withdrawn_->load(); }
  // Blocks until `count` questions (of both kinds) have arrived.
  void wait_for_questions(std::size_t count) const;

  // The reply of a held secrets question, kept to answer it late.
  SecretsReply held_reply;
  std::function<void()> on_hold;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable asked_;
  Answer answer_ = Answer::Accept;
  std::chrono::milliseconds delay_{0};
  std::deque<Reply> script_;
  std::optional<std::vector<std::string>> secrets_;
  std::function<void()> hook_;
  std::vector<HostKeyQuestion> host_key_questions_;
  std::vector<SecretsRequest> secrets_requests_;
  std::vector<std::thread> repliers_;
  std::shared_ptr<std::atomic<int>> withdrawn_ = std::make_shared<std::atomic<int>>(0);
};

// Trusts every host key; leaves every secrets question unanswered (walks away).
class AcceptingPrompter final : public Prompter {
 public:
  std::unique_ptr<PromptTicket> ask_host_key(HostKeyQuestion, HostKeyReply reply) override;
  std::unique_ptr<PromptTicket> ask_secrets(SecretsRequest, SecretsReply reply) override;
};

// Nobody answers: a host key is declined and a secrets question walked away
// from, for attempts that must never ask.
class SilentPrompter final : public Prompter {
 public:
  std::unique_ptr<PromptTicket> ask_host_key(HostKeyQuestion, HostKeyReply reply) override;
  std::unique_ptr<PromptTicket> ask_secrets(SecretsRequest, SecretsReply reply) override;
};

}  // namespace zevrol::test
