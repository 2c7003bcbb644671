#include "ssh/terminal/input_pump.hpp"

#include "runtime/one_shot.hpp"

namespace zevrol {

using namespace asio::experimental::awaitable_operators;

namespace {

// Input and resizes are two loops so that neither wait is ever raced against
// the other: a raced queue wait could take an item and then be discarded.
Task<void> send_input(std::shared_ptr<RemoteChannel> channel, QueueReceiver<InputBytes>& input) {
  for (;;) {
    auto bytes = co_await input.next();
    if (!bytes) co_return;
    // The next buffer waits until this one is in the channel, so a large
    // paste waits for the server's window instead of piling up here.
    auto ends = make_one_shot<Status>();
    channel->write(std::string(bytes->as_text()),
                   [sender = ends.sender](Status written) { sender.send(std::move(written)); });
    bytes.reset();  // wiped
    auto written = co_await ends.receiver.receive();
    if (!written || !written->ok()) co_return;
  }
}

Task<void> send_resizes(std::shared_ptr<RemoteChannel> channel, WatchReceiver<TerminalSize>& size) {
  for (;;) {
    const bool changed = co_await size.changed();
    if (!changed) co_return;
    const TerminalSize now = size.borrow_and_mark();
    channel->resize(now.cols, now.rows);
  }
}

}  // namespace

Task<void> pump_input(std::shared_ptr<RemoteChannel> channel, QueueReceiver<InputBytes> input,
                      WatchReceiver<TerminalSize> size, std::shared_ptr<Permit> stop) {
  co_await (send_input(channel, input) || send_resizes(channel, size) || stop->wait());
}

}  // namespace zevrol
