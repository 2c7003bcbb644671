#pragma once
// The shell channel's events as the session reads them: the connection's
// thread reports each one (ChannelEvents) and a coroutine takes them in order.
// Waiting only says that an event is there and taking never waits, so a
// wait can be raced against a timer without losing an event.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "runtime/asio.hpp"
#include "runtime/wait_gate.hpp"
#include "ssh/connection/channel.hpp"

namespace zevrol {

struct ChannelEvent {
  enum class Kind { Data, ExtendedData, Eof, ExitStatus, ExitSignal, Closed };
  Kind kind = Kind::Data;
  std::string bytes;              // Data, ExtendedData
  std::uint32_t exit_status = 0;  // ExitStatus
  std::string text;               // ExitSignal: the name; Closed: the connection's end reason, if it ended
};

class ChannelInbox final : public ChannelEvents {
 public:
  // The connection's thread.
  void on_data(std::string_view bytes, bool is_stderr) override;
  void on_eof() override;
  void on_exit_status(int status) override;
  void on_exit_signal(std::string signal) override;
  void on_closed(std::string lost) override;

  // Ends once an event is there (at once when one is); cancellable.
  Task<void> wait_ready();
  // The next event without waiting. After Closed nothing more comes.
  std::optional<ChannelEvent> try_take();
  // Output bytes received and not yet taken.
  std::size_t queued_bytes() const;

  // A reader that waits with nothing queued may take output straight from
  // the connection's thread: `take` gets each chunk that finds the inbox
  // empty and gives false to have it queued instead. It runs under the
  // inbox's lock, so once stop_direct returns no call of it is running.
  using DirectOutput = std::function<bool(std::string_view bytes, bool is_stderr)>;
  void offer_direct(DirectOutput take);
  void stop_direct();

 private:
  void push(ChannelEvent event);
  // Under the gate's lock; whoever waits is woken through `woken`.
  void append(ChannelEvent event, runtime_detail::Woken& woken);

  runtime_detail::WaitGate gate_;
  std::deque<ChannelEvent> events_;  // under the gate's lock
  std::size_t bytes_ = 0;            // under the gate's lock
  DirectOutput direct_;              // under the gate's lock
};

}  // namespace zevrol
