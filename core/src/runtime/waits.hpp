#pragma once
// Coroutine waits on the thread-side signals of the core: a cancellation
// token (cancelled by a command thread) and a watched flag (the vault's
// unlocked flag, published by whoever locks or unlocks it).

#include "base/cancel_token.hpp"
#include "base/watch.hpp"
#include "runtime/asio.hpp"

namespace zevrol {

// Ends once `token` is cancelled (at once when it already is).
Task<void> wait_cancelled(CancelToken token);

// Ends once the flag holds `wanted` (at once when it already does).
Task<void> wait_flag(const FlagWatch& flag, bool wanted);

}  // namespace zevrol
