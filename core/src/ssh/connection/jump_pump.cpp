/*
 * Moves bytes between a socketpair end and a channel on the carrier's session, in both directions.
 * Incoming channel data reaches on_channel_data, which sends it straight to the socket; what
 * doesn't fit stays in libssh until run_down reads it out. The other way, run_up fills a buffer
 * from the socket and empties it as the channel window allows. Either direction can mark the pump
 * broken; run() then cuts it, and later passes do nothing.
 */
#include "ssh/connection/jump_pump.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace zevrol::detail {

namespace {

constexpr std::size_t kUpBuffer = 256 * 1024;
constexpr std::size_t kDownBuffer = 64 * 1024;
// Rounds of reading and writing in one pass before the loop serves the rest.
constexpr int kRounds = 8;

bool would_block(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

}  // namespace

JumpPump::JumpPump(ssh_session carrier, ssh_channel channel, int fd)
    : carrier_(carrier), channel_(channel), fd_(fd), up_(new char[kUpBuffer]), down_(new char[kDownBuffer]) {
  callbacks_.userdata = this;
  callbacks_.channel_data_function = &JumpPump::on_channel_data;
  ssh_callbacks_init(&callbacks_);
  // libssh keeps a pointer to this struct, so it has to live as long as the registration.
  ssh_set_channel_callbacks(channel_, &callbacks_);
}

JumpPump::~JumpPump() {
  // Removed first, so that freeing the channel can't call back into a pump being destroyed.
  ssh_remove_channel_callbacks(channel_, &callbacks_);
  ssh_channel_free(channel_);
  if (fd_ >= 0) ::close(fd_);
}

short JumpPump::wanted_events() const {
  if (closed_) return 0;
  short events = 0;
  // A full buffer stops the reading, which leaves the bytes in the socket and so holds the rider
  // back.
  if (!up_eof_ && up_end_ < kUpBuffer) events |= POLLIN;
  if (down_begin_ != down_end_ || (down_held_ && !down_eof_)) events |= POLLOUT;
  return events;
}

bool JumpPump::take_delivered() { return std::exchange(delivered_, false); }

void JumpPump::cut() {
  if (closed_) return;
  closed_ = true;
  ::shutdown(fd_, SHUT_RDWR);
}

// Runs inside the carrier's packet processing: only the socket is touched.
int JumpPump::on_channel_data(ssh_session, ssh_channel, void* data, std::uint32_t len, int, void* user) {
  auto* pump = static_cast<JumpPump*>(user);
  if (pump->closed_ || pump->broken_) return static_cast<int>(len);  // nobody left to read it
  // Bytes read out earlier go first; these stay with libssh meanwhile.
  if (pump->down_begin_ != pump->down_end_) {
    pump->down_held_ = true;
    return 0;
  }
  std::size_t sent = 0;
  if (!pump->send_down(static_cast<const char*>(data), len, sent)) return static_cast<int>(len);
  // If 10000 bytes come and the socket takes 6000, 6000 is returned, libssh keeps 4000, and
  // run_down fetches them later.
  if (sent < len) pump->down_held_ = true;
  return static_cast<int>(sent);
}

// false when the socket is broken.
bool JumpPump::send_down(const char* data, std::size_t len, std::size_t& sent) {
  sent = 0;
  while (sent < len) {
    const ssize_t n = ::send(fd_, data + sent, len - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      delivered_ = true;
      continue;
    }
    // A full socket isn't a failure: the caller sees `sent` below `len` and keeps the rest.
    if (n < 0 && would_block(errno)) return true;
    broken_ = true;
    return false;
  }
  return true;
}

void JumpPump::run(bool socket_ready) {
  if (closed_) return;
  run_down();
  run_up(socket_ready);
  if (broken_) cut();
}

void JumpPump::run_down() {
  for (int round = 0; round < kRounds && !broken_; ++round) {
    if (down_begin_ != down_end_) {
      std::size_t sent = 0;
      if (!send_down(down_.get() + down_begin_, down_end_ - down_begin_, sent)) return;
      down_begin_ += sent;
      if (down_begin_ != down_end_) return;  // the socket is full
      down_begin_ = down_end_ = 0;
    }
    if (!down_held_) break;
    // The buffer is empty here, so nothing unsent is overwritten. With 100 KiB held, the first
    // read fills all 64 KiB and keeps `down_held_` set; the next gets 36 KiB and clears it.
    const int n = ssh_channel_read_nonblocking(channel_, down_.get(), kDownBuffer, 0);
    if (n == SSH_ERROR) {
      broken_ = true;
      return;
    }
    // Short, or nothing at all (SSH_EOF once the far side ended): libssh holds no more.
    if (n < 0 || static_cast<std::size_t>(n) < kDownBuffer) down_held_ = false;
    down_end_ = static_cast<std::size_t>(std::max(n, 0));
  }
  // The end is passed on only after the last byte, since nothing can be sent after SHUT_WR.
  if (!down_eof_ && !down_held_ && down_begin_ == down_end_ &&
      (ssh_channel_is_eof(channel_) || ssh_channel_is_closed(channel_))) {
    down_eof_ = true;
    ::shutdown(fd_, SHUT_WR);
  }
}

void JumpPump::run_up(bool socket_ready) {
  bool readable = socket_ready;
  for (int round = 0; round < kRounds && !broken_; ++round) {
    if (readable && !up_eof_ && up_end_ < kUpBuffer) {
      const ssize_t n = ::recv(fd_, up_.get() + up_end_, kUpBuffer - up_end_, MSG_DONTWAIT);
      if (n > 0) {
        up_end_ += static_cast<std::size_t>(n);
      } else if (n == 0) {
        up_eof_ = true;
      } else {
        // A read error counts as end of input, so bytes already buffered still go to the channel.
        if (!would_block(errno)) up_eof_ = true;
        readable = false;
      }
    }
    bool wrote = false;
    while (up_begin_ != up_end_) {
      // Only what the window takes, and only while libssh has sent what it
      // holds: more would wait in libssh's own buffer.
      if ((ssh_get_poll_flags(carrier_) & SSH_WRITE_PENDING) != 0) break;
      const std::uint32_t window = ssh_channel_window_size(channel_);
      if (window == 0) break;
      const std::size_t len = std::min<std::size_t>(up_end_ - up_begin_, window);
      const int n = ssh_channel_write(channel_, up_.get() + up_begin_, static_cast<std::uint32_t>(len));
      if (n == SSH_ERROR) {
        broken_ = true;
        return;
      }
      if (n == 0) break;
      up_begin_ += static_cast<std::size_t>(n);
      wrote = true;
    }
    if (up_begin_ == up_end_) {
      up_begin_ = up_end_ = 0;
    } else if (up_end_ == kUpBuffer && up_begin_ >= kUpBuffer / 2) {
      // Moving waits until at least half is written: with 200 KiB of 256 gone, the last 56 KiB
      // move to the front and 200 KiB open up; with 100 KiB gone, reading pauses instead.
      std::memmove(up_.get(), up_.get() + up_begin_, up_end_ - up_begin_);
      up_end_ -= up_begin_;
      up_begin_ = 0;
    }
    if (!wrote || !readable) break;
  }
  // End-of-file goes out once, after the buffered bytes.
  if (up_eof_ && up_begin_ == up_end_ && !up_eof_sent_ && !broken_) {
    ssh_channel_send_eof(channel_);
    up_eof_sent_ = true;
  }
}

}  // namespace zevrol::detail
