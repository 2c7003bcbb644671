#pragma once
// Internal to the connection code: a channel's receive window kept open
// ahead of its reader. libssh 0.10 lets a window fall to 640 kB before it
// tops it up to 1.28 MB, so a server that has sent that much waits on the
// adjustment, and behind jump hosts the adjustment crosses every hop first.
// Here the window is topped up to kTarget each time kStep of it was read
// (OpenSSH's client keeps 2 MiB open the same way; 4 MiB measured best
// through 3 jump hosts, 8 MiB worse).

#include <cstddef>
#include <cstdint>

#include <libssh/libssh.h>

namespace zevrol::detail {

class ReceiveWindow {
 public:
  static constexpr std::uint32_t kTarget = 4u << 20;
  static constexpr std::size_t kStep = 256u << 10;

  // Bytes the reader has taken from the channel.
  void consumed(std::size_t bytes) { since_top_up_ += bytes; }
  // Whether a top-up is due: enough was read since the last one, and the
  // channel is open and has more to send.
  bool due(ssh_channel channel) const;
  // Tops the window up to kTarget. libssh processes what its socket holds
  // meanwhile and then copies what its channel buffer holds (what a data
  // callback did not take) into `dest`, which has room for kTarget bytes;
  // gives that count. Call only when due, once the buffered output was
  // taken, and never while the reader holds back: that window must close.
  std::size_t top_up(ssh_channel channel, char* dest);

 private:
  std::size_t since_top_up_ = kStep;  // the first pass opens the window
};

}  // namespace zevrol::detail
