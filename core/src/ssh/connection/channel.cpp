#include "ssh/connection/channel.hpp"

#include <libssh/callbacks.h>
#include <libssh/libssh.h>

#include <condition_variable>
#include <deque>
#include <mutex>

#include "ssh/connection/connection.hpp"
#include "ssh/libssh/ssh_errors.hpp"

namespace zevrol {

namespace detail {

// The channel's state, touched only on the connection's thread.
struct ChannelCore {
  struct Request {
    std::function<int(ssh_channel)> call;  // repeated while it gives SSH_AGAIN
    RemoteChannel::Done done;
    bool opens = false;  // the request that opens the channel
  };

  std::string label;
  std::shared_ptr<ChannelSink> sink;
  ConnectionThread* thread = nullptr;
  ssh_session session = nullptr;
  ssh_channel channel = nullptr;
  ssh_channel_callbacks_struct callbacks{};
  std::deque<Request> requests;
  std::string out;
  bool eof_wanted = false;
  bool eof_sent = false;
  bool close_wanted = false;
  bool reading = true;
  bool finished = false;
  bool opened = false;  // libssh counts a channel that is still opening as closed
  std::optional<std::pair<std::uint16_t, std::uint16_t>> size_wanted;

  CoreError lost_error() const {
    std::string reason = thread != nullptr ? thread->target_end_reason() : std::string();
    return disconnected_error(label, reason.empty() ? std::string(kClosedReason) : reason);
  }

  void fail_requests(const CoreError& error) {
    auto pending = std::move(requests);
    requests.clear();
    for (auto& request : pending) {
      if (request.done) request.done(error);
    }
  }

  // The last step: every waiting request fails, the sink hears of the end,
  // and the channel is released while its session still exists.
  void finish(std::string lost) {
    if (finished) return;
    finished = true;
    fail_requests(lost.empty() ? CoreError(disconnected_error(label, std::string(kClosedReason)))
                               : lost_error());
    if (channel != nullptr) {
      if (lost.empty() && !ssh_channel_is_closed(channel)) ssh_channel_close(channel);
      ssh_channel_free(channel);
      channel = nullptr;
    }
    if (sink) sink->on_closed(std::move(lost));
    sink.reset();
  }

  void deliver_buffered() {
    char buffer[16384];
    for (int is_stderr = 0; is_stderr < 2 && reading && channel != nullptr; ++is_stderr) {
      for (;;) {
        const int n = ssh_channel_read_nonblocking(channel, buffer, sizeof buffer, is_stderr);
        if (n <= 0) break;
        if (sink) sink->on_data(std::string_view(buffer, static_cast<std::size_t>(n)), is_stderr != 0);
      }
    }
  }

  // One pass; true when the channel is done with.
  bool step() {
    if (finished) return true;
    if (thread->target_ended()) {
      finish(thread->target_end_reason().empty() ? std::string(kClosedReason)
                                                  : thread->target_end_reason());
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
    if (reading) deliver_buffered();
    while (!out.empty() && ssh_channel_is_open(channel)) {
      const int n = ssh_channel_write(
          channel, out.data(), static_cast<std::uint32_t>(std::min<std::size_t>(out.size(), 32768)));
      if (n <= 0) break;
      out.erase(0, static_cast<std::size_t>(n));
    }
    if (eof_wanted && out.empty() && !eof_sent && ssh_channel_is_open(channel)) {
      ssh_channel_send_eof(channel);
      eof_sent = true;
    }
    if (size_wanted && ssh_channel_is_open(channel)) {
      ssh_channel_change_pty_size(channel, size_wanted->first, size_wanted->second);
      size_wanted.reset();
    }
    if (close_wanted || ssh_channel_is_closed(channel)) {
      finish(std::string());
      return true;
    }
    return false;
  }
};

namespace {

int on_data(ssh_session, ssh_channel, void* data, std::uint32_t len, int is_stderr, void* user) {
  auto* core = static_cast<ChannelCore*>(user);
  if (!core->reading || !core->sink) return 0;  // stays buffered; the window closes
  core->sink->on_data(std::string_view(static_cast<const char*>(data), len), is_stderr != 0);
  return static_cast<int>(len);
}
void on_eof(ssh_session, ssh_channel, void* user) {
  auto* core = static_cast<ChannelCore*>(user);
  if (core->sink) core->sink->on_eof();
}
void on_exit_status(ssh_session, ssh_channel, int status, void* user) {
  auto* core = static_cast<ChannelCore*>(user);
  if (core->sink) core->sink->on_exit_status(status);
}
void on_exit_signal(ssh_session, ssh_channel, const char* signal, int, const char*, const char*,
                    void* user) {
  auto* core = static_cast<ChannelCore*>(user);
  if (core->sink) core->sink->on_exit_signal(signal ? signal : "");
}

}  // namespace
}  // namespace detail

using detail::ChannelCore;

void RemoteChannel::open_session(const std::shared_ptr<Connection>& connection,
                                 std::shared_ptr<ChannelSink> sink, Opened opened) {
  auto core = std::make_shared<ChannelCore>();
  core->label = connection->label();
  core->sink = std::move(sink);
  auto handle = std::shared_ptr<RemoteChannel>(new RemoteChannel(connection, core));
  auto job = [core, handle, opened](ConnectionThread& thread) mutable {
    core->thread = &thread;
    if (thread.target_ended()) {
      opened(core->lost_error());
      core->sink.reset();
      return;
    }
    core->session = thread.target_session();
    core->channel = ssh_channel_new(core->session);
    if (core->channel == nullptr) {
      opened(map_ssh_error(core->label, ssh_session_error(core->session)));
      return;
    }
    core->callbacks.userdata = core.get();
    core->callbacks.channel_data_function = detail::on_data;
    core->callbacks.channel_eof_function = detail::on_eof;
    core->callbacks.channel_exit_status_function = detail::on_exit_status;
    core->callbacks.channel_exit_signal_function = detail::on_exit_signal;
    ssh_callbacks_init(&core->callbacks);
    ssh_set_channel_callbacks(core->channel, &core->callbacks);
    core->requests.push_back({[](ssh_channel channel) { return ssh_channel_open_session(channel); },
                              [core, handle, opened](Status status) mutable {
                                if (status.ok()) {
                                  opened(std::move(handle));
                                } else {
                                  opened(std::move(status).error());
                                  core->close_wanted = true;
                                }
                              },
                              true});
    thread.add_task([core] { return core->step(); });
  };
  if (!connection->post(std::move(job))) {
    opened(disconnected_error(connection->label(), std::string(kClosedReason)));
  }
}

RemoteChannel::~RemoteChannel() {
  connection_->post([core = core_](ConnectionThread& thread) {
    core->close_wanted = true;
    thread.wake();
  });
}

void RemoteChannel::post(std::function<void(ChannelCore&)> job, Done failed) {
  const bool posted = connection_->post([core = core_, job = std::move(job)](ConnectionThread& thread) {
    job(*core);
    thread.wake();
  });
  if (!posted && failed) failed(disconnected_error(connection_->label(), std::string(kClosedReason)));
}

void RemoteChannel::request_pty(std::string term, std::uint16_t cols, std::uint16_t rows, Done done) {
  post(
      [term = std::move(term), cols, rows, done](ChannelCore& core) {
        if (core.finished) return done(core.lost_error());
        core.requests.push_back({[term, cols, rows](ssh_channel channel) {
                                   return ssh_channel_request_pty_size(channel, term.c_str(), cols,
                                                                       rows);
                                 },
                                 done});
      },
      done);
}

void RemoteChannel::request_shell(Done done) {
  post(
      [done](ChannelCore& core) {
        if (core.finished) return done(core.lost_error());
        core.requests.push_back(
            {[](ssh_channel channel) { return ssh_channel_request_shell(channel); }, done});
      },
      done);
}

void RemoteChannel::request_exec(std::string command, Done done) {
  post(
      [command = std::move(command), done](ChannelCore& core) {
        if (core.finished) return done(core.lost_error());
        core.requests.push_back({[command](ssh_channel channel) {
                                   return ssh_channel_request_exec(channel, command.c_str());
                                 },
                                 done});
      },
      done);
}

void RemoteChannel::write(std::string bytes) {
  post([bytes = std::move(bytes)](ChannelCore& core) {
    if (!core.finished && !core.eof_wanted) core.out += bytes;
  });
}

void RemoteChannel::send_eof() {
  post([](ChannelCore& core) { core.eof_wanted = true; });
}

void RemoteChannel::resize(std::uint16_t cols, std::uint16_t rows) {
  post([cols, rows](ChannelCore& core) { core.size_wanted = std::make_pair(cols, rows); });
}

void RemoteChannel::set_reading(bool reading) {
  post([reading](ChannelCore& core) { core.reading = reading; });
}

void RemoteChannel::close() {
  post([](ChannelCore& core) { core.close_wanted = true; });
}

namespace {

// Collects a command's output and its end, for a waiting caller.
class CollectingSink final : public ChannelSink {
 public:
  void on_data(std::string_view bytes, bool is_stderr) override {
    std::lock_guard lock(mutex);
    (is_stderr ? output.err : output.out).append(bytes);
  }
  void on_exit_status(int status) override {
    std::lock_guard lock(mutex);
    output.exit_status = status;
  }
  void on_exit_signal(std::string signal) override {
    std::lock_guard lock(mutex);
    output.exit_signal = std::move(signal);
  }
  void on_closed(std::string reason) override {
    std::lock_guard lock(mutex);
    closed = true;
    lost = std::move(reason);
    changed.notify_all();
  }

  std::mutex mutex;
  std::condition_variable changed;
  CommandOutput output;
  bool closed = false;
  std::string lost;
};

}  // namespace

Result<CommandOutput> run_remote_command(const std::shared_ptr<Connection>& connection,
                                         const std::string& command) {
  struct Start {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<Status> status;
    std::shared_ptr<RemoteChannel> channel;
  };
  auto start = std::make_shared<Start>();
  auto sink = std::make_shared<CollectingSink>();
  auto report = [start](Status status) {
    std::lock_guard lock(start->mutex);
    start->status = std::move(status);
    start->ready.notify_all();
  };
  RemoteChannel::open_session(
      connection, sink, [start, report, command](Result<std::shared_ptr<RemoteChannel>> opened) {
        if (!opened.ok()) return report(std::move(opened).error());
        std::shared_ptr<RemoteChannel> channel = *opened;
        {
          std::lock_guard lock(start->mutex);
          start->channel = channel;
        }
        channel->request_exec(command, report);
      });
  std::shared_ptr<RemoteChannel> channel;
  {
    std::unique_lock lock(start->mutex);
    start->ready.wait(lock, [&] { return start->status.has_value(); });
    channel = std::move(start->channel);
    if (!start->status->ok()) return std::move(*start->status).error();
  }
  std::unique_lock lock(sink->mutex);
  sink->changed.wait(lock, [&] { return sink->closed; });
  if (!sink->lost.empty()) return disconnected_error(connection->label(), sink->lost);
  return sink->output;
}

}  // namespace zevrol
