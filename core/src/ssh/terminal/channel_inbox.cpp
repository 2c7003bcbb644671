#include "ssh/terminal/channel_inbox.hpp"

#include <utility>

namespace zevrol {

namespace {
ChannelMessage message_of(ChannelMessage::Kind kind) {
  ChannelMessage message;
  message.kind = kind;
  return message;
}
}  // namespace

void ChannelInbox::push(ChannelMessage message) {
  runtime_detail::Woken woken;
  auto lock = gate_.lock();
  bytes_ += message.bytes.size();
  messages_.push_back(std::move(message));
  gate_.take_all(woken);
}

void ChannelInbox::on_data(std::string_view bytes, bool is_stderr) {
  {
    auto lock = gate_.lock();
    if (direct_ && messages_.empty() && direct_(bytes, is_stderr)) return;
  }
  ChannelMessage message;
  message.kind = is_stderr ? ChannelMessage::Kind::ExtendedData : ChannelMessage::Kind::Data;
  message.bytes.assign(bytes);
  push(std::move(message));
}

void ChannelInbox::on_eof() { push(message_of(ChannelMessage::Kind::Eof)); }

void ChannelInbox::on_exit_status(int status) {
  auto message = message_of(ChannelMessage::Kind::ExitStatus);
  message.exit_status = static_cast<std::uint32_t>(status);
  push(std::move(message));
}

void ChannelInbox::on_exit_signal(std::string signal) {
  auto message = message_of(ChannelMessage::Kind::ExitSignal);
  message.text = std::move(signal);
  push(std::move(message));
}

void ChannelInbox::on_closed(std::string lost) {
  auto message = message_of(ChannelMessage::Kind::Closed);
  message.text = std::move(lost);
  push(std::move(message));
}

Task<void> ChannelInbox::wait_ready() {
  co_await gate_.wait([this] { return !messages_.empty(); });
}

std::optional<ChannelMessage> ChannelInbox::try_take() {
  auto lock = gate_.lock();
  if (messages_.empty()) return std::nullopt;
  ChannelMessage message = std::move(messages_.front());
  messages_.pop_front();
  bytes_ -= message.bytes.size();
  return message;
}

void ChannelInbox::offer_direct(DirectOutput take) {
  auto lock = gate_.lock();
  direct_ = std::move(take);
}

void ChannelInbox::stop_direct() {
  DirectOutput gone;  // released outside the lock
  auto lock = gate_.lock();
  gone = std::exchange(direct_, nullptr);
}

std::size_t ChannelInbox::queued_bytes() const {
  auto lock = gate_.lock();
  return bytes_;
}

}  // namespace zevrol
