#pragma once
// Internal to the connection code: the state of one session channel, driven
// by a task on the connection's thread. Only `queued` is touched from other
// threads.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <libssh/callbacks.h>
#include <libssh/libssh.h>

#include "error/result.hpp"
#include "ssh/connection/channel.hpp"
#include "ssh/connection/connection_thread.hpp"

namespace zevrol::detail {

struct ChannelCore {
  struct Request {
    std::function<int(ssh_channel)> call;  // repeated while it gives SSH_AGAIN
    RemoteChannel::Done done;
    bool opens = false;  // the request that opens the channel
  };
  // Input waiting for the channel's window; sent from `input_offset` on.
  struct Pending {
    std::string bytes;
    RemoteChannel::Done written;
  };

  std::string label;
  std::shared_ptr<ChannelEvents> events;
  ConnectionThread* thread = nullptr;
  ssh_session session = nullptr;
  ssh_channel channel = nullptr;
  ssh_channel_callbacks_struct callbacks{};
  std::deque<Request> requests;
  std::deque<Pending> input;
  std::size_t input_offset = 0;
  std::atomic<std::size_t> queued{0};  // bytes of `input` not yet sent
  bool eof_wanted = false;
  bool eof_sent = false;
  bool close_wanted = false;
  bool reading = true;
  bool held = false;           // libssh holds output not yet handed to `events`
  bool remote_closed = false;  // the server closed the channel
  bool finished = false;
  bool opened = false;  // libssh counts a channel that is still opening as closed
  std::optional<TerminalSize> size_wanted;

  // Sets the callbacks on the new channel.
  void attach(ssh_channel new_channel);
  CoreError lost_error() const;
  // Takes bytes for the channel; refused ones fail `written` at once.
  void queue(std::string bytes, RemoteChannel::Done written);
  // One pass; true when the channel is done with.
  bool step();

 private:
  void fail_requests(const CoreError& error);
  void fail_input(const CoreError& error);
  // The last step: every waiting request and write fails, `events` hears of
  // the end, and the channel is released while its session still exists.
  void finish(std::string lost);
  void deliver_held();
  void send_input();
};

}  // namespace zevrol::detail
