#include "runtime/waits.hpp"

#include <memory>

#include "runtime/notify.hpp"
#include "runtime/watch.hpp"

namespace zevrol {

Task<void> wait_cancelled(CancelToken token) {
  auto fired = std::make_shared<Permit>();
  // The callback runs on the cancelling thread and only raises the permit.
  CancelRegistration registration = token.on_cancel([fired] { fired->raise(); });
  co_await fired->wait();
}

Task<void> wait_flag(const FlagWatch& flag, bool wanted) {
  const auto holds = [wanted](const FlagWatch::Snapshot& state) { return state.value == wanted; };
  co_await wait_watch(flag, holds);
}

}  // namespace zevrol
