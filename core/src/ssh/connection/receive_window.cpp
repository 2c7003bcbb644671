#include "ssh/connection/receive_window.hpp"

namespace zevrol::detail {

bool ReceiveWindow::due(ssh_channel channel) const {
  return since_top_up_ >= kStep && ssh_channel_is_open(channel) && !ssh_channel_is_eof(channel);
}

std::size_t ReceiveWindow::top_up(ssh_channel channel, char* dest) {
  since_top_up_ = 0;
  // A read that asks for more than the window and the buffer hold makes
  // libssh grow the window to the amount asked; a timeout of 0 never waits.
  const int n = ssh_channel_read_timeout(channel, dest, kTarget, 0, 0);
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

}  // namespace zevrol::detail
