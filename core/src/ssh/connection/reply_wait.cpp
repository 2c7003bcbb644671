// The connection thread's wait for a question's answer: the loop goes on
// serving the route until the prompter answers, the attempt is cancelled or
// the step's limit passes.

#include <mutex>
#include <optional>

#include "ssh/connection/worker.hpp"

namespace zevrol::detail {

namespace {

// One answer slot of a question; the prompter may fill it from any thread,
// also after the asker gave up (the answer is then dropped, and wiped).
template <class T>
struct ReplySlot {
  std::mutex mutex;
  std::optional<Result<T>> value;
  std::weak_ptr<Inbox> inbox;

  void set(Result<T> v) {
    {
      std::lock_guard lock(mutex);
      if (value) return;
      value.emplace(std::move(v));
    }
    if (auto box = inbox.lock()) box->wake();
  }
  bool ready() {
    std::lock_guard lock(mutex);
    return value.has_value();
  }
  Result<T> take() {
    std::lock_guard lock(mutex);
    Result<T> out = std::move(*value);
    value.reset();
    return out;
  }
};

}  // namespace

template <class T>
Result<T> Worker::wait_for_reply(
    const std::function<std::unique_ptr<PromptTicket>(std::function<void(Result<T>)>)>& ask, const CancelToken& cancel,
    StepLimit* limit) {
  auto slot = std::make_shared<ReplySlot<T>>();
  slot->inbox = inbox_;
  CancelRegistration wake_on_cancel = cancel.on_cancel([weak = std::weak_ptr<Inbox>(inbox_)] {
    if (auto box = weak.lock()) box->wake();
  });
  std::unique_ptr<PromptTicket> ticket = ask([slot](Result<T> answer) { slot->set(std::move(answer)); });
  const RunEnd end = run([&] { return slot->ready(); }, limit, &cancel);
  // A cancellation wins over an answer that came with it: whoever cancelled
  // has stopped waiting for what the answer would start.
  if (end == RunEnd::Done && !cancel.cancelled()) {
    Result<T> answer = slot->take();
    ticket.reset();
    return answer;
  }
  // Releasing the ticket unanswered withdraws the question.
  ticket.reset();
  if (end == RunEnd::Expired) {
    return CoreError(
        errors::Timeout{std::string(), static_cast<std::uint64_t>(limit->period / std::chrono::seconds(1))});
  }
  return CoreError(errors::Cancelled{});
}

template Result<bool> Worker::wait_for_reply<bool>(
    const std::function<std::unique_ptr<PromptTicket>(std::function<void(Result<bool>)>)>&, const CancelToken&,
    StepLimit*);
template Result<std::optional<SecretAnswer>> Worker::wait_for_reply<std::optional<SecretAnswer>>(
    const std::function<std::unique_ptr<PromptTicket>(std::function<void(Result<std::optional<SecretAnswer>>)>)>&,
    const CancelToken&, StepLimit*);

}  // namespace zevrol::detail
