/*
 * Implements a cancellation signal that fires once. Copies of a token share one State, so
 * cancelling any copy fires them all. The State holds wake-ups weakly and the caller owns the
 * handle, so dropping the handle is enough to unregister.
 */
#include "ssh/auth/sign_in_stand_in.hpp"

namespace zevrol {

CancelToken::CancelToken() : state_(std::make_shared<State>()) {}

void CancelToken::cancel() const {
  std::vector<std::shared_ptr<std::function<void()>>> live;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->fired) return;
    state_->fired = true;
    for (auto& weak : state_->wakes) {
      // The strong pointer keeps the wake-up alive until it has run, even if its handle is
      // released meanwhile.
      if (auto wake = weak.lock()) live.push_back(std::move(wake));
    }
    state_->wakes.clear();
  }
  // Outside the lock, so that a wake-up may ask whether the token fired.
  for (auto& wake : live) (*wake)();
}

bool CancelToken::cancelled() const {
  std::lock_guard lock(state_->mutex);
  return state_->fired;
}

std::shared_ptr<void> CancelToken::on_cancel(std::function<void()> wake) const {
  auto held = std::make_shared<std::function<void()>>(std::move(wake));
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->fired) {
      // Sweeping released handles here keeps a long-lived token's list from growing with every
      // past registration.
      std::erase_if(state_->wakes, [](const auto& weak) { return weak.expired(); });
      state_->wakes.push_back(held);
      return held;
    }
  }
  (*held)();
  return held;
}

}  // namespace zevrol
