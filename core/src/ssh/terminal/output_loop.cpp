#include "ssh/terminal/output_loop.hpp"

#include "ssh/session_log/log_queue.hpp"
#include "ssh/terminal/channel_inbox.hpp"
#include "ssh/terminal/exit_signal.hpp"
#include "ssh/terminal/startup_command.hpp"

namespace zevrol {

using namespace asio::experimental::awaitable_operators;

void deliver_output(TerminalContext& context, std::string chunk) {
  if (chunk.empty()) return;
  if (context.session_log) context.session_log->send(chunk);
  // Counted before it is sent, so an acknowledgement never comes first.
  context.flow->add_sent(chunk.size());
  context.sink->send_output(std::move(chunk));
}

void send_startup_command(const QueueSender<InputBytes>& input, std::optional<std::string>& command) {
  if (!command) return;
  const std::string keys = startup_command_keys(*command);
  command.reset();
  InputBytes bytes(reinterpret_cast<const std::uint8_t*>(keys.data()), keys.size());
  input.push(std::move(bytes));  // refused: wiped with the item
}

std::string take_output_batch(ChannelInbox& inbox, std::string batch, std::optional<ChannelEvent>& held) {
  while (batch.size() < kBatchLimit) {
    auto next = inbox.try_take();
    if (!next) break;
    if (next->kind != ChannelEvent::Kind::Data) {
      held = std::move(next);
      break;
    }
    batch += next->bytes;
  }
  return batch;
}

namespace {

using Kind = ChannelEvent::Kind;

// The largest chunk handed over from the connection's thread: a pseudo-
// terminal's bulk output comes in reads of about 4 KiB, which stay batched.
constexpr std::size_t kDirectOutputMost = 1024;

class OutputLoop {
 public:
  OutputLoop(TerminalContext& context, ShellState& shell) : ctx_(context), shell_(shell) {}

  Task<ShellExit> run() {
    if (!shell_.early_output.empty()) {
      deliver_output(ctx_, std::move(shell_.early_output));
      send_startup_command(shell_.input, shell_.command);
    }
    for (;;) {
      co_await keep_pace();
      auto event = co_await next_event();
      if (!event) continue;  // the command delay passed
      if (handle(std::move(*event))) co_return std::move(exit_);
    }
  }

 private:
  // While the page is behind, the channel stops taking output, so the
  // server's window closes and the sender waits.
  Task<void> keep_pace() {
    if (ctx_.flow->unacked() <= OutputFlow::kPauseAbove) co_return;
    shell_.channel->set_reading(false);
    co_await ctx_.flow->pause_while_behind();
    shell_.channel->set_reading(true);
  }

  Task<std::optional<ChannelEvent>> next_event() {
    if (held_) co_return std::exchange(held_, std::nullopt);
    // What is queued already is taken without a wait (a wait completes
    // through the run time's queue even when it need not wait).
    if (auto queued = shell_.inbox->try_take()) co_return queued;
    if (shell_.command) {
      auto first = co_await (shell_.inbox->wait_ready() || ctx_.clock->sleep_for(kCommandDelay));
      if (first.index() == 1) {
        // An event that came with the deadline is looked at first.
        if (auto event = shell_.inbox->try_take()) co_return event;
        send_startup_command(shell_.input, shell_.command);
        co_return std::nullopt;
      }
    } else {
      DirectWhileWaiting direct(*shell_.inbox, [this](std::string_view bytes, bool) { return deliver_direct(bytes); });
      co_await shell_.inbox->wait_ready();
    }
    co_return shell_.inbox->try_take();
  }

  // While the loop waits with nothing queued and the page has taken nearly
  // all it was sent (a person typing), a small chunk (a key's echo, a
  // prompt) goes to the page from the connection's thread at once: a batch
  // of one is what the loop would make of it, without waking the run time.
  // Bulk output (larger chunks, or more outstanding) is queued and batched.
  class DirectWhileWaiting {
   public:
    DirectWhileWaiting(ChannelInbox& inbox, ChannelInbox::DirectOutput take) : inbox_(inbox) {
      inbox_.offer_direct(std::move(take));
    }
    ~DirectWhileWaiting() { inbox_.stop_direct(); }
    DirectWhileWaiting(const DirectWhileWaiting&) = delete;
    DirectWhileWaiting& operator=(const DirectWhileWaiting&) = delete;

   private:
    ChannelInbox& inbox_;
  };

  bool deliver_direct(std::string_view bytes) {
    if (bytes.size() > kDirectOutputMost || ctx_.flow->unacked() >= kBatchLimit) return false;
    deliver_output(ctx_, std::string(bytes));
    return true;
  }

  // true when the channel is done.
  bool handle(ChannelEvent event) {
    switch (event.kind) {
      case Kind::Data:
      case Kind::ExtendedData: deliver_batch(std::move(event.bytes)); return false;
      case Kind::ExitStatus: exit_.exit_status = event.exit_status; return false;
      case Kind::ExitSignal: exit_.signal = exit_signal_text(event.text); return false;
      case Kind::Eof: return false;  // the exit status and the close still come
      case Kind::Closed: exit_.lost = std::move(event.text); return true;
    }
    return false;
  }

  void deliver_batch(std::string first) {
    std::string batch = take_output_batch(*shell_.inbox, std::move(first), held_);
    deliver_output(ctx_, std::move(batch));
    send_startup_command(shell_.input, shell_.command);
  }

  TerminalContext& ctx_;
  ShellState& shell_;
  std::optional<ChannelEvent> held_;
  ShellExit exit_;
};

}  // namespace

Task<ShellExit> run_output_loop(TerminalContext& context, ShellState& shell) {
  OutputLoop loop(context, shell);
  auto exit = co_await loop.run();
  co_return exit;
}

}  // namespace zevrol
