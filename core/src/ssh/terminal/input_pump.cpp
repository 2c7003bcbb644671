#include "ssh/terminal/input_pump.hpp"

#include <optional>

#include "runtime/one_shot.hpp"

namespace zevrol {

using namespace asio::experimental::awaitable_operators;

namespace {

// The size last sent to the server; both loops run on the terminal's strand.
struct SentSize {
  std::optional<TerminalSize> last;
  DirectInput* direct = nullptr;  // told of each size in the channel
};

void send_size(RemoteChannel& channel, WatchReceiver<TerminalSize>& size, SentSize& sent) {
  const TerminalSize now = size.borrow_and_mark();
  if (sent.last != now) {
    sent.last = now;
    channel.resize(now);
  }
  if (sent.direct != nullptr) sent.direct->sent_size(size.seen_version());
}

// Input and resizes are two loops so that neither wait is ever raced against
// the other: a raced queue wait could take an item and then be discarded.
// A resize made before some input was queued still goes out before it (the
// shell must see the new size when it reads the next command), however the
// two loops' wake-ups are ordered.
Task<void> send_input(std::shared_ptr<RemoteChannel> channel, QueueReceiver<InputBytes>& input, QueuedInput& queued,
                      WatchReceiver<TerminalSize>& size, SentSize& sent) {
  for (;;) {
    auto bytes = co_await input.next();
    if (!bytes) co_return;
    if (size.has_changed()) send_size(*channel, size, sent);
    // The next buffer waits until this one is in the channel, so a large
    // paste waits for the server's window instead of piling up here.
    auto ends = make_one_shot<Status>();
    const std::uint64_t length = bytes->size();
    channel->write(std::string(bytes->as_text()),
                   [sender = ends.sender](Status written) { sender.send(std::move(written)); });
    bytes.reset();  // wiped
    auto written = co_await ends.receiver.receive();
    if (!written || !written->ok()) co_return;
    queued.taken(length);
  }
}

Task<void> send_resizes(std::shared_ptr<RemoteChannel> channel, WatchReceiver<TerminalSize>& size, SentSize& sent) {
  for (;;) {
    const bool changed = co_await size.changed();
    if (!changed) co_return;
    send_size(*channel, size, sent);
  }
}

}  // namespace

DirectInput::DirectInput(std::shared_ptr<RemoteChannel> channel, std::shared_ptr<QueuedInput> queued,
                         const WatchReceiver<TerminalSize>& size)
    : channel_(std::move(channel)), queued_(std::move(queued)), size_(size.clone()), sent_(size.seen_version()) {}

bool DirectInput::write(InputBytes& bytes) {
  if (size_.current_version() != sent_.load()) return false;
  const std::uint64_t length = bytes.size();
  channel_->write(std::string(bytes.as_text()), [queued = queued_, length](Status) { queued->taken(length); });
  return true;  // the caller's buffer is wiped as it is released
}

Task<void> pump_input(std::shared_ptr<RemoteChannel> channel, QueueReceiver<InputBytes> input,
                      std::shared_ptr<QueuedInput> queued, WatchReceiver<TerminalSize> size,
                      std::shared_ptr<Permit> stop, std::shared_ptr<DirectInput> direct) {
  SentSize sent;
  sent.direct = direct.get();
  co_await (send_input(channel, input, *queued, size, sent) || send_resizes(channel, size, sent) || stop->wait());
}

}  // namespace zevrol
