/*
 * Queues what the connection's thread reports until a coroutine takes it. Reports go through
 * append(), which stores the event and collects the waiting readers; the reader awaits
 * wait_ready() and then calls try_take(). Output alone has a shortcut past the queue, through the
 * function given to offer_direct(). The queue, its byte count and that function are guarded by the
 * gate's lock.
 */
#include "ssh/terminal/channel_inbox.hpp"

#include <utility>

namespace zevrol {

namespace {
ChannelEvent event_of(ChannelEvent::Kind kind) {
  ChannelEvent event;
  event.kind = kind;
  return event;
}
}  // namespace

void ChannelInbox::push(ChannelEvent event) {
  // Declared before the lock and so destroyed after it: the readers are woken when the lock is
  // already free.
  runtime_detail::Woken woken;
  auto lock = gate_.lock();
  append(std::move(event), woken);
}

void ChannelInbox::append(ChannelEvent event, runtime_detail::Woken& woken) {
  // The size must be read before the event is moved into the queue. try_take() subtracts the same
  // amount, so bytes_ stays the sum over the queued events.
  bytes_ += event.bytes.size();
  events_.push_back(std::move(event));
  gate_.take_all(woken);
}

void ChannelInbox::on_data(std::string_view bytes, bool is_stderr) {
  runtime_detail::Woken woken;  // woken once the lock is released
  auto lock = gate_.lock();
  // The shortcut is open only while nothing is queued, otherwise this chunk would overtake earlier
  // events. When the function gives false, the chunk is copied into an event as usual.
  if (direct_ && events_.empty() && direct_(bytes, is_stderr)) return;
  ChannelEvent event;
  event.kind = is_stderr ? ChannelEvent::Kind::ExtendedData : ChannelEvent::Kind::Data;
  event.bytes.assign(bytes);
  append(std::move(event), woken);
}

void ChannelInbox::on_eof() { push(event_of(ChannelEvent::Kind::Eof)); }

void ChannelInbox::on_exit_status(int status) {
  auto event = event_of(ChannelEvent::Kind::ExitStatus);
  event.exit_status = static_cast<std::uint32_t>(status);
  push(std::move(event));
}

void ChannelInbox::on_exit_signal(std::string signal) {
  auto event = event_of(ChannelEvent::Kind::ExitSignal);
  event.text = std::move(signal);
  push(std::move(event));
}

// Queued behind whatever came before, so output received before the end is still read first.
void ChannelInbox::on_closed(std::string lost) {
  auto event = event_of(ChannelEvent::Kind::Closed);
  event.text = std::move(lost);
  push(std::move(event));
}

Task<void> ChannelInbox::wait_ready() {
  co_await gate_.wait([this] { return !events_.empty(); });
}

// Looks at the queue again under the lock, so a call without a wait, or after another reader took
// the event, simply gives none.
std::optional<ChannelEvent> ChannelInbox::try_take() {
  auto lock = gate_.lock();
  if (events_.empty()) return std::nullopt;
  ChannelEvent event = std::move(events_.front());
  events_.pop_front();
  bytes_ -= event.bytes.size();
  return event;
}

void ChannelInbox::offer_direct(DirectOutput take) {
  auto lock = gate_.lock();
  direct_ = std::move(take);
}

void ChannelInbox::stop_direct() {
  DirectOutput gone;  // released outside the lock
  auto lock = gate_.lock();
  // Taking the lock waits for a running direct call to finish. The function object is moved out,
  // so whatever it captured is destroyed after the lock is released.
  gone = std::exchange(direct_, nullptr);
}

std::size_t ChannelInbox::queued_bytes() const {
  auto lock = gate_.lock();
  return bytes_;
}

}  // namespace zevrol
