// One command run to its end on a channel of its own, for callers that
// wait for its whole output (the key installer).

#include <condition_variable>
#include <mutex>

#include "ssh/connection/channel.hpp"
#include "ssh/connection/connection.hpp"
#include "ssh/libssh/ssh_errors.hpp"

namespace zevrol {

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
