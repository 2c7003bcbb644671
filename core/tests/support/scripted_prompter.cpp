/*
 * Stands in for a user at the prompts. Each question is recorded under the mutex and the settings
 * in force are copied out; then the lock is dropped, waiters are woken, the hook runs and the
 * reply is sent. A ticket shares an atomic flag with its question, so that a release and a delayed
 * reply cannot both take effect. Settings changed by the hook apply from the next question.
 */
#include "support/scripted_prompter.hpp"

namespace zevrol::test {

namespace {

// Released before its answer came, the question counts as withdrawn.
class Ticket final : public PromptTicket {
 public:
  Ticket(std::shared_ptr<std::atomic<bool>> answered, std::shared_ptr<std::atomic<int>> withdrawn)
      : answered_(std::move(answered)), withdrawn_(std::move(withdrawn)) {}
  ~Ticket() override {
    // exchange gives the old value: false means no reply went out, so this release counts as a
    // withdrawal. It also leaves the flag true, which silences a delayed reply still to come.
    if (!answered_->exchange(true)) withdrawn_->fetch_add(1);
  }

 private:
  std::shared_ptr<std::atomic<bool>> answered_;
  // Shared ownership lets a ticket outlive its prompter.
  std::shared_ptr<std::atomic<int>> withdrawn_;
};

}  // namespace

ScriptedPrompter::~ScriptedPrompter() {
  // A joinable std::thread must not be destroyed, so this waits out any delays still running.
  for (auto& t : repliers_) t.join();
}

std::unique_ptr<PromptTicket> ScriptedPrompter::ask_host_key(HostKeyQuestion question, HostKeyReply reply) {
  std::function<void()> hook;
  Answer answer;
  std::chrono::milliseconds delay;
  {
    std::lock_guard lock(mutex_);
    host_key_questions_.push_back(question);
    hook = hook_;
    answer = answer_;
    delay = delay_;
  }
  asked_.notify_all();
  // Runs without the lock, so the hook may call the setters and getters here without deadlock.
  if (hook) hook();
  auto answered = std::make_shared<std::atomic<bool>>(false);
  auto ticket = std::make_unique<Ticket>(answered, withdrawn_);
  // The flag stays false, so releasing this ticket counts as withdrawn.
  if (answer == Answer::Hold) return ticket;
  const bool accept = answer == Answer::Accept;
  auto send = [answered, reply = std::move(reply), accept] {
    if (!answered->exchange(true)) reply(accept);
  };
  // With no delay the reply runs on the caller's thread, before the caller has its ticket.
  if (delay.count() == 0) {
    send();
  } else {
    std::lock_guard lock(mutex_);
    repliers_.emplace_back([send, delay] {
      std::this_thread::sleep_for(delay);  // the user takes a while to answer
      send();
    });
  }
  return ticket;
}

std::unique_ptr<PromptTicket> ScriptedPrompter::ask_secrets(SecretsRequest request, SecretsReply reply) {
  std::function<void()> hook;
  std::optional<Reply> next;
  std::optional<std::vector<std::string>> standing;
  {
    std::lock_guard lock(mutex_);
    secrets_requests_.push_back(std::move(request));
    hook = hook_;
    if (!script_.empty()) {
      next = std::move(script_.front());
      script_.pop_front();
    }
    standing = secrets_;
  }
  asked_.notify_all();
  if (hook) hook();
  // With a script of two replies, the third question gets the standing answer, or a dismissal if
  // none is set.
  if (!next) next = standing ? answer(*standing) : dismiss();
  // Starts as answered, because every kind but Hold replies before the ticket exists.
  auto answered = std::make_shared<std::atomic<bool>>(true);
  switch (next->kind) {
    case Reply::Kind::Answer: {
      SecretAnswer given;
      for (const auto& text : next->texts) given.answers.emplace_back(text);
      given.save = next->save;
      reply(std::optional<SecretAnswer>(std::move(given)));
      break;
    }
    case Reply::Kind::Dismiss: reply(std::optional<SecretAnswer>()); break;
    case Reply::Kind::Fail: reply(errors::Invalid{"the prompt broke"}); break;
    case Reply::Kind::Hold:
      answered->store(false);
      // A later held question replaces this reply. Calling it does not set the flag, so the ticket
      // still counts as withdrawn when released.
      held_reply = std::move(reply);
      if (on_hold) on_hold();
      break;
  }
  return std::make_unique<Ticket>(answered, withdrawn_);
}

void ScriptedPrompter::set_host_key_answer(Answer answer, std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  answer_ = answer;
  delay_ = delay;
}

void ScriptedPrompter::set_secrets_answer(std::optional<std::vector<std::string>> answers) {
  std::lock_guard lock(mutex_);
  secrets_ = std::move(answers);
}

void ScriptedPrompter::on_question(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  hook_ = std::move(hook);
}

std::vector<HostKeyQuestion> ScriptedPrompter::host_key_questions() const {
  std::lock_guard lock(mutex_);
  return host_key_questions_;
}

std::vector<SecretsRequest> ScriptedPrompter::secrets_requests() const {
  std::lock_guard lock(mutex_);
  return secrets_requests_;
}

void ScriptedPrompter::wait_for_questions(std::size_t count) const {
  std::unique_lock lock(mutex_);
  // Arrival is what counts: the hook and the reply may still be running when this returns. There
  // is no timeout.
  asked_.wait(lock, [&] { return host_key_questions_.size() + secrets_requests_.size() >= count; });
}

std::unique_ptr<PromptTicket> AcceptingPrompter::ask_host_key(HostKeyQuestion, HostKeyReply reply) {
  reply(true);
  return std::make_unique<PromptTicket>();
}

std::unique_ptr<PromptTicket> AcceptingPrompter::ask_secrets(SecretsRequest, SecretsReply reply) {
  reply(std::optional<SecretAnswer>());
  return std::make_unique<PromptTicket>();
}

std::unique_ptr<PromptTicket> SilentPrompter::ask_host_key(HostKeyQuestion, HostKeyReply reply) {
  reply(false);
  return nullptr;
}

std::unique_ptr<PromptTicket> SilentPrompter::ask_secrets(SecretsRequest, SecretsReply reply) {
  reply(std::optional<SecretAnswer>());
  return nullptr;
}

}  // namespace zevrol::test
