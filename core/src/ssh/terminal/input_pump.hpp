#pragma once
// The user's side of a running shell: what terminal_write queued goes to the
// channel in order, and every published size change becomes one
// "window-change" request with the latest size.

#include <atomic>
#include <cstdint>
#include <memory>

#include "runtime/asio.hpp"
#include "runtime/notify.hpp"
#include "runtime/queue.hpp"
#include "runtime/watch.hpp"
#include "ssh/connection/channel.hpp"
#include "ssh/terminal/terminal_handle.hpp"

namespace zevrol {

// A write that finds the pump waiting on an empty queue goes into the
// channel from the writer's thread (InputSlot's direct write): a key then
// crosses one thread fewer. A size published and not yet sent keeps it in
// the queue, so the shell still sees the new size first.
class DirectInput {
 public:
  // `size` is the pump's receiver, as it starts.
  DirectInput(std::shared_ptr<RemoteChannel> channel, std::shared_ptr<QueuedInput> queued,
              const WatchReceiver<TerminalSize>& size);
  // The writer's thread, under the input queue's lock: true when `bytes`
  // went into the channel.
  bool write(InputBytes& bytes);
  // The pump, once the size of watch version `version` is in the channel.
  void sent_size(std::uint64_t version) { sent_.store(version); }

 private:
  std::shared_ptr<RemoteChannel> channel_;
  std::shared_ptr<QueuedInput> queued_;
  WatchReceiver<TerminalSize> size_;  // only its current version is read
  std::atomic<std::uint64_t> sent_;
};

// Ends when the input queue closes (no sender left), the size watch closes,
// or `stop` is raised (the session ended). `size` has seen the size the
// pseudo-terminal was requested with. Each buffer in the channel is taken
// off `queued`. `direct`, if any, hears of each size sent.
Task<void> pump_input(std::shared_ptr<RemoteChannel> channel, QueueReceiver<InputBytes> input,
                      std::shared_ptr<QueuedInput> queued, WatchReceiver<TerminalSize> size,
                      std::shared_ptr<Permit> stop, std::shared_ptr<DirectInput> direct = nullptr);

}  // namespace zevrol
