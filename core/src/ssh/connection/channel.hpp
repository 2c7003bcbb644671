#pragma once
// Session channels on a live connection: a pseudo-terminal and a shell for a
// terminal, or one command for the key installer. The calls may come from
// any thread; the channel itself lives on the connection's thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "error/result.hpp"
#include "ssh/connection/terminal_size.hpp"

namespace zevrol {

class Connection;
namespace detail {
struct ChannelCore;
}

// What the channel reports, in order, on the connection's thread. Keep each
// call short: hand the data on and return.
class ChannelEvents {
 public:
  virtual ~ChannelEvents() = default;
  virtual void on_data(std::string_view bytes, bool is_stderr) = 0;
  virtual void on_eof() {}
  virtual void on_exit_status(int) {}
  virtual void on_exit_signal(std::string) {}  // the signal's name without "SIG"
  // Always the last call. `lost` is the connection's end reason when the
  // channel ended because the connection did; empty otherwise.
  virtual void on_closed(std::string lost) { (void)lost; }
};

class RemoteChannel {
 public:
  using Done = std::function<void(Status)>;
  using Opened = std::function<void(Result<std::shared_ptr<RemoteChannel>>)>;

  // Opens a session channel on the connection's target; `opened` runs on the
  // connection's thread (or here, when the connection has already ended).
  static void open_session(const std::shared_ptr<Connection>& connection, std::shared_ptr<ChannelEvents> events,
                           Opened opened);

  ~RemoteChannel();  // closes the channel
  RemoteChannel(const RemoteChannel&) = delete;
  RemoteChannel& operator=(const RemoteChannel&) = delete;

  // Each `done` runs on the connection's thread once the server answered.
  void request_pty(std::string term, TerminalSize size, Done done);
  void request_shell(Done done);
  void request_exec(std::string command, Done done);
  // Queued and sent as the channel's window allows, in order.
  void write(std::string bytes);
  // The same; `written` runs on the connection's thread once all these bytes
  // went into the channel, or with the error when it ended first. A writer
  // with much to send waits for it (or watches queued_bytes) before giving
  // more, so that input never piles up in memory.
  void write(std::string bytes, Done written);
  // Bytes given to write and not yet sent into the channel; any thread.
  std::size_t queued_bytes() const;
  void send_eof();
  void resize(TerminalSize size);
  // Flow control: while off, output stays with the server (the window closes).
  void set_reading(bool reading);
  void close();

 private:
  RemoteChannel(std::shared_ptr<Connection> connection, std::shared_ptr<detail::ChannelCore> core)
      : connection_(std::move(connection)), core_(std::move(core)) {}
  void post(std::function<void(detail::ChannelCore&)> job, Done failed = {});

  std::shared_ptr<Connection> connection_;
  std::shared_ptr<detail::ChannelCore> core_;
};

}  // namespace zevrol

#include "ssh/connection/remote_command.hpp"  // run_remote_command, for its callers
