/*
 * Passes a terminal's output to a channel as raw bytes and its status as JSON, one send per call.
 */
#include "commands/terminal/channel_sink.hpp"

#include <span>

namespace zevrol::app {

void ChannelSink::send_output(std::string bytes) {
  channel_->send_bytes(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

void ChannelSink::send_status(const TerminalStatus& status) { channel_->send_json(terminal_status_json(status)); }

}  // namespace zevrol::app
