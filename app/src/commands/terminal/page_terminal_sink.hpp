#pragma once
// A terminal's output and states, sent over the page's channel for it:
// output as binary messages, states as JSON messages, in the order of the
// calls. A send the channel refuses is dropped.

#include <memory>

#include "call/command_call.hpp"
#include "ssh/terminal/terminal_sink.hpp"

namespace zevrol::app {

class PageTerminalSink final : public TerminalSink {
 public:
  explicit PageTerminalSink(std::shared_ptr<CallChannel> channel) : channel_(std::move(channel)) {}
  void send_output(std::string bytes) override;
  void send_status(const TerminalStatus& status) override;

 private:
  std::shared_ptr<CallChannel> channel_;
};

}  // namespace zevrol::app
