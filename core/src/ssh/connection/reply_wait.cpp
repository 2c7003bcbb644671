// The connection thread's wait for a question's answer: the loop goes on
// serving the route until the prompter answers, the attempt is cancelled or
// the step's limit passes.

#include <mutex>
#include <optional>
#include <random>

#include "base/random.hpp"
#include "ssh/connection/worker.hpp"

namespace zevrol::detail {

namespace {

// Each time a wait is woken with both the answer and the cancellation ready,
// neither wins by position.
bool coin_flip() {
  static thread_local std::minstd_rand engine = [] {
    std::uint8_t seed[4] = {};
    (void)fill_random(seed);
    return std::minstd_rand(static_cast<unsigned>(seed[0]) | (seed[1] << 8) | (seed[2] << 16) |
                            (static_cast<unsigned>(seed[3]) << 24));
  }();
  return (engine() & 1U) != 0;
}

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
    const std::function<std::unique_ptr<PromptTicket>(std::function<void(Result<T>)>)>& ask,
    const CancelToken& cancel, StepLimit* limit) {
  auto slot = std::make_shared<ReplySlot<T>>();
  slot->inbox = inbox_;
  CancelRegistration wake_on_cancel = cancel.on_cancel([weak = std::weak_ptr<Inbox>(inbox_)] {
    if (auto box = weak.lock()) box->wake();
  });
  std::unique_ptr<PromptTicket> ticket = ask([slot](Result<T> answer) { slot->set(std::move(answer)); });
  const RunEnd end = run([&] { return slot->ready(); }, limit, &cancel);
  bool answered = end == RunEnd::Done;
  if (end == RunEnd::Cancelled && slot->ready()) answered = coin_flip();
  if (answered) {
    Result<T> answer = slot->take();
    ticket.reset();
    return answer;
  }
  // Releasing the ticket unanswered withdraws the question.
  ticket.reset();
  if (end == RunEnd::Expired) {
    return CoreError(errors::Timeout{
        std::string(), static_cast<std::uint64_t>(limit->period / std::chrono::seconds(1))});
  }
  return CoreError(errors::Cancelled{});
}

template Result<bool> Worker::wait_for_reply<bool>(
    const std::function<std::unique_ptr<PromptTicket>(std::function<void(Result<bool>)>)>&,
    const CancelToken&, StepLimit*);
template Result<std::optional<SecretAnswer>> Worker::wait_for_reply<std::optional<SecretAnswer>>(
    const std::function<std::unique_ptr<PromptTicket>(
        std::function<void(Result<std::optional<SecretAnswer>>)>)>&,
    const CancelToken&, StepLimit*);

}  // namespace zevrol::detail
