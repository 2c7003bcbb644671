#pragma once
// The user's side of a running shell: what terminal_write queued goes to the
// channel in order, and every published size change becomes one
// "window-change" request with the latest size.

#include <memory>

#include "runtime/asio.hpp"
#include "runtime/notify.hpp"
#include "runtime/queue.hpp"
#include "runtime/watch.hpp"
#include "ssh/connection/channel.hpp"
#include "ssh/terminal/terminal_handle.hpp"

namespace zevrol {

// Ends when the input queue closes (no sender left), the size watch closes,
// or `stop` is raised (the session ended). `size` has seen the size the
// pseudo-terminal was requested with. Each buffer in the channel is taken
// off `queued`.
Task<void> pump_input(std::shared_ptr<RemoteChannel> channel, QueueReceiver<InputBytes> input,
                      std::shared_ptr<QueuedInput> queued, WatchReceiver<TerminalSize> size,
                      std::shared_ptr<Permit> stop);

}  // namespace zevrol
