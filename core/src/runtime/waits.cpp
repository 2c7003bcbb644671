#include "runtime/waits.hpp"

#include <memory>

#include "runtime/notify.hpp"

namespace zevrol {

Task<void> wait_cancelled(CancelToken token) {
  auto fired = std::make_shared<Permit>();
  // The callback runs on the cancelling thread and only raises the permit.
  CancelRegistration registration = token.on_cancel([fired] { fired->raise(); });
  co_await fired->wait();
}

Task<void> wait_flag(const FlagWatch& flag, bool wanted) {
  auto changed = std::make_shared<WakeAll>();
  // Subscribe before looking, so that a publication in between is not missed.
  WatchSubscription subscription = flag.subscribe([changed](bool) { changed->wake_all(); });
  for (;;) {
    const auto ticket = changed->ticket();
    if (flag.value() == wanted) co_return;
    co_await changed->wait(ticket);
  }
}

}  // namespace zevrol
