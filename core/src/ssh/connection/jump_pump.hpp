#pragma once
// Internal to the connection code: the bytes of a hop that rides a jump host.
// Its session talks over one end of a socketpair; the pump moves bytes
// between the other end and a direct-tcpip channel of the hop before. It
// adds no copies of its own on the main paths: the channel's data goes from
// libssh's buffer straight into the socket, and the socket's bytes from one
// fixed buffer straight into the channel.

#include <sys/types.h>

#include <cstddef>
#include <memory>

#include <libssh/callbacks.h>
#include <libssh/libssh.h>

namespace zevrol::detail {

class JumpPump {
 public:
  // Takes the channel (open on `carrier`) and the socket end.
  JumpPump(ssh_session carrier, ssh_channel channel, int fd);
  // Frees the channel: call while the carrier's session still exists.
  ~JumpPump();
  JumpPump(const JumpPump&) = delete;
  JumpPump& operator=(const JumpPump&) = delete;

  int fd() const { return fd_; }
  // What to poll the socket for; 0 when nothing can happen on it.
  short wanted_events() const;
  // One round both ways; `socket_ready`: the socket polled ready.
  void run(bool socket_ready);
  // Ends both ways at once: the carrier or the rider has ended.
  void cut();
  bool closed() const { return closed_; }
  // Whether bytes went into the socket since the last call: the rider's
  // session has input waiting.
  bool take_delivered();

 private:
  static int on_channel_data(ssh_session, ssh_channel, void* data, std::uint32_t len, int is_stderr, void* user);
  void run_down();
  void run_up(bool socket_ready);
  bool send_down(const char* data, std::size_t len, std::size_t& sent);

  ssh_session carrier_;
  ssh_channel channel_;
  int fd_;
  ssh_channel_callbacks_struct callbacks_{};

  // Socket to channel: bytes read and not yet taken by the channel window.
  std::unique_ptr<char[]> up_;
  std::size_t up_begin_ = 0;
  std::size_t up_end_ = 0;
  bool up_eof_ = false;
  bool up_eof_sent_ = false;

  // Channel to socket: what the socket had no room for is left in libssh's
  // channel buffer (`down_held_`), whose window then closes, and, once read
  // out, here. libssh tops the window up itself as the callback takes bytes.
  std::unique_ptr<char[]> down_;
  std::size_t down_begin_ = 0;
  std::size_t down_end_ = 0;
  bool down_held_ = true;  // the channel may have data from before the callback was set
  bool down_eof_ = false;

  bool delivered_ = false;
  bool broken_ = false;
  bool closed_ = false;
};

}  // namespace zevrol::detail
