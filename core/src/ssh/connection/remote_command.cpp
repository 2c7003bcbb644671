#include "ssh/connection/remote_command.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include <fmt/format.h>

#include "ssh/connection/channel.hpp"
#include "ssh/connection/connection.hpp"
#include "ssh/libssh/ssh_errors.hpp"

namespace zevrol {

namespace {

// Collects a command's output and its end for the waiting caller; every
// call comes from the connection's thread.
class CollectedEvents final : public ChannelEvents {
 public:
  explicit CollectedEvents(std::size_t cap) : cap_(cap) {}

  void on_data(std::string_view bytes, bool is_stderr) override {
    std::lock_guard lock(mutex);
    std::string& kept = is_stderr ? output.err : output.out;
    const std::size_t room = cap_ - std::min(cap_, kept.size());
    kept.append(bytes.substr(0, std::min(bytes.size(), room)));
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

  // Set by the exec request's answer when it failed.
  void fail(CoreError error) {
    std::lock_guard lock(mutex);
    if (!failure) failure = std::move(error);
    changed.notify_all();
  }

  std::mutex mutex;
  std::condition_variable changed;
  CommandOutput output;
  std::optional<CoreError> failure;
  std::shared_ptr<RemoteChannel> channel;  // kept here until the caller takes it
  bool closed = false;
  bool abandoned = false;  // the caller has stopped waiting
  std::string lost;

 private:
  std::size_t cap_;
};

// The exec request refused by the server comes back from libssh as a denied
// request; every other failure keeps its own error.
CoreError exec_failure(const std::string& label, CoreError error) {
  const auto* ssh = error.get_if<errors::Ssh>();
  if (ssh != nullptr && ssh->text == fmt::format("{} refused the request.", label))
    return errors::Remote{fmt::format("{} does not allow running commands.", label)};
  return error;
}

}  // namespace

Result<CommandOutput> run_remote_command(const std::shared_ptr<Connection>& connection, const std::string& command,
                                         RemoteCommandLimits limits, const CancelToken& cancel) {
  const auto deadline = std::chrono::steady_clock::now() + limits.time;
  const std::string label = connection->label();
  auto sink = std::make_shared<CollectedEvents>(limits.stream_cap);
  RemoteChannel::open_session(connection, sink, [sink, label, command](Result<std::shared_ptr<RemoteChannel>> opened) {
    if (!opened.ok()) return sink->fail(std::move(opened).error());
    std::shared_ptr<RemoteChannel> channel = *opened;
    {
      // A caller that gave up keeps no channel: releasing it here closes it.
      std::lock_guard lock(sink->mutex);
      if (sink->abandoned) return;
      sink->channel = channel;
    }
    channel->request_exec(command, [sink, label, channel](Status status) {
      if (!status.ok()) return sink->fail(exec_failure(label, std::move(status).error()));
      channel->send_eof();  // the command gets no input
    });
  });

  // Registered before the sink's mutex is taken: the callback takes it, and
  // runs at once when the token has fired already.
  const CancelRegistration cancelled = cancel.on_cancel([sink] { sink->fail(errors::Cancelled{}); });
  std::unique_lock lock(sink->mutex);
  const bool ended =
      sink->changed.wait_until(lock, deadline, [&] { return sink->closed || sink->failure.has_value(); });
  // The channel closes once released (the sink holds it only until now).
  sink->abandoned = true;
  std::shared_ptr<RemoteChannel> channel = std::move(sink->channel);
  if (!ended) {
    return errors::Timeout{label,
                           static_cast<std::uint64_t>(std::chrono::ceil<std::chrono::seconds>(limits.time).count())};
  }
  if (sink->failure) return std::move(*sink->failure);
  if (!sink->output.exit_status && !sink->lost.empty()) return disconnected_error(label, sink->lost);
  return std::move(sink->output);
}

}  // namespace zevrol
