/*
 * Forwards a terminal's output to the page's channel as bytes and its status as JSON, one message
 * per call.
 */
#include "commands/terminal/page_terminal_sink.hpp"

#include <span>

namespace zevrol::app {

void PageTerminalSink::send_output(std::string bytes) {
  channel_->send_bytes(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

void PageTerminalSink::send_status(const TerminalStatus& status) { channel_->send_json(terminal_status_json(status)); }

}  // namespace zevrol::app
