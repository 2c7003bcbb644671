#include "ssh/connection/channel_core.hpp"

#include <algorithm>

#include "base/secret.hpp"

#include "ssh/libssh/ssh_errors.hpp"

namespace zevrol::detail {

namespace {

// Input may hold what the user typed (a password at a prompt): no copy is
// left behind in freed memory.
void wipe(std::string& bytes) { secure_zero(bytes.data(), bytes.size()); }

int on_data(ssh_session, ssh_channel, void* data, std::uint32_t len, int is_stderr, void* user) {
  auto* core = static_cast<ChannelCore*>(user);
  if (!core->reading || !core->events) {
    core->held = true;  // stays buffered; the window closes
    return 0;
  }
  core->events->on_data(std::string_view(static_cast<const char*>(data), len), is_stderr != 0);
  return static_cast<int>(len);
}
void on_eof(ssh_session, ssh_channel, void* user) {
  auto* core = static_cast<ChannelCore*>(user);
  if (core->events) core->events->on_eof();
}
void on_close(ssh_session, ssh_channel, void* user) { static_cast<ChannelCore*>(user)->remote_closed = true; }
void on_exit_status(ssh_session, ssh_channel, int status, void* user) {
  auto* core = static_cast<ChannelCore*>(user);
  if (core->events) core->events->on_exit_status(status);
}
void on_exit_signal(ssh_session, ssh_channel, const char* signal, int, const char*, const char*, void* user) {
  auto* core = static_cast<ChannelCore*>(user);
  if (core->events) core->events->on_exit_signal(signal ? signal : "");
}

}  // namespace

void ChannelCore::attach(ssh_channel new_channel) {
  channel = new_channel;
  callbacks.userdata = this;
  callbacks.channel_data_function = on_data;
  callbacks.channel_eof_function = on_eof;
  callbacks.channel_close_function = on_close;
  callbacks.channel_exit_status_function = on_exit_status;
  callbacks.channel_exit_signal_function = on_exit_signal;
  ssh_callbacks_init(&callbacks);
  ssh_set_channel_callbacks(channel, &callbacks);
}

CoreError ChannelCore::lost_error() const {
  std::string reason = thread != nullptr ? thread->target_end_reason() : std::string();
  return disconnected_error(label, reason.empty() ? std::string(kClosedReason) : reason);
}

void ChannelCore::queue(std::string bytes, RemoteChannel::Done written) {
  if (finished || eof_wanted) {
    queued -= bytes.size();
    wipe(bytes);
    if (written) written(finished ? lost_error() : CoreError(invalid("The input has already ended.")));
    return;
  }
  input.push_back({std::move(bytes), std::move(written)});
}

void ChannelCore::fail_requests(const CoreError& error) {
  auto pending = std::move(requests);
  requests.clear();
  for (auto& request : pending) {
    if (request.done) request.done(error);
  }
}

void ChannelCore::fail_input(const CoreError& error) {
  auto pending = std::move(input);
  input.clear();
  input_offset = 0;
  queued = 0;
  for (auto& chunk : pending) {
    wipe(chunk.bytes);
    if (chunk.written) chunk.written(error);
  }
}

void ChannelCore::finish(std::string lost) {
  if (finished) return;
  finished = true;
  const CoreError error =
      lost.empty() ? CoreError(disconnected_error(label, std::string(kClosedReason))) : lost_error();
  fail_requests(error);
  fail_input(error);
  if (channel != nullptr) {
    ssh_remove_channel_callbacks(channel, &callbacks);
    if (lost.empty() && !ssh_channel_is_closed(channel)) ssh_channel_close(channel);
    ssh_channel_free(channel);
    channel = nullptr;
  }
  if (events) events->on_closed(std::move(lost));
  events.reset();
}

// Output libssh kept while reading was off, now handed to `events`. A read
// shorter than the buffer emptied what libssh held; reading again would only
// make libssh poll the socket.
void ChannelCore::deliver_held() {
  if (!held || !reading || channel == nullptr) return;
  held = false;
  char buffer[16384];
  for (int is_stderr = 0; is_stderr < 2 && reading && channel != nullptr; ++is_stderr) {
    for (;;) {
      const int n = ssh_channel_read_nonblocking(channel, buffer, sizeof buffer, is_stderr);
      if (n <= 0) break;
      if (events) events->on_data(std::string_view(buffer, static_cast<std::size_t>(n)), is_stderr != 0);
      if (static_cast<std::size_t>(n) < sizeof buffer) break;
    }
  }
}

// Sends from the queued input what the window takes, while libssh has sent
// what it holds: more would only wait in libssh's own buffer.
void ChannelCore::send_input() {
  while (!input.empty() && ssh_channel_is_open(channel)) {
    Pending& chunk = input.front();
    const std::size_t left = chunk.bytes.size() - input_offset;
    if (left > 0) {
      if ((ssh_get_poll_flags(session) & SSH_WRITE_PENDING) != 0) return;
      const std::uint32_t window = ssh_channel_window_size(channel);
      if (window == 0) return;
      const auto len = static_cast<std::uint32_t>(std::min<std::size_t>(left, window));
      const int n = ssh_channel_write(channel, chunk.bytes.data() + input_offset, len);
      if (n <= 0) return;
      input_offset += static_cast<std::size_t>(n);
      queued -= static_cast<std::size_t>(n);
      if (input_offset < chunk.bytes.size()) continue;
    }
    RemoteChannel::Done written = std::move(chunk.written);
    wipe(chunk.bytes);
    input.pop_front();
    input_offset = 0;
    if (written) written(Status{});
  }
}

bool ChannelCore::step() {
  if (finished) return true;
  if (thread->target_ended()) {
    finish(thread->target_end_reason().empty() ? std::string(kClosedReason) : thread->target_end_reason());
    return true;
  }
  while (!requests.empty()) {
    Request& request = requests.front();
    const int rc = request.call(channel);
    if (rc == SSH_AGAIN) break;
    auto done = std::move(request.done);
    Status result;
    if (rc != SSH_OK) {
      result = map_ssh_error(label, ssh_session_error(session));
    } else if (request.opens) {
      opened = true;
    }
    requests.pop_front();
    if (done) done(std::move(result));
    if (finished) return true;
  }
  if (channel == nullptr) return finished;
  if (!opened) {
    if (close_wanted) finish(std::string());
    return finished;
  }
  deliver_held();
  // A size asked for goes out before the input queued with it: the shell
  // must see the new size when it reads the next command.
  if (size_wanted && ssh_channel_is_open(channel)) {
    ssh_channel_change_pty_size(channel, size_wanted->cols, size_wanted->rows);
    size_wanted.reset();
  }
  send_input();
  if (eof_wanted && input.empty() && !eof_sent && ssh_channel_is_open(channel)) {
    ssh_channel_send_eof(channel);
    eof_sent = true;
  }
  if (close_wanted) {
    finish(std::string());
    return true;
  }
  if (ssh_channel_is_closed(channel)) {
    if (remote_closed) {
      finish(std::string());
    } else {
      // Closed without the server closing it: the session under it died,
      // perhaps inside one of the calls above.
      thread->check_target();
      const std::string reason = thread->target_end_reason();
      finish(reason.empty() ? std::string(kClosedReason) : reason);
    }
    return true;
  }
  return false;
}

}  // namespace zevrol::detail
