#pragma once
// The life of a connected shell: its output goes to the terminal's sink in
// batches (and to the session log), its exit status and signal are noted,
// the start-up command is typed at the right moment, and reading stops while
// the page is too far behind with its acknowledgements.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "runtime/asio.hpp"
#include "runtime/queue.hpp"
#include "ssh/connection/channel.hpp"
#include "ssh/terminal/channel_inbox.hpp"
#include "ssh/terminal/terminal_context.hpp"

namespace zevrol {

// More queued output joins a batch only while the batch is smaller than this.
inline constexpr std::size_t kBatchLimit = 0x10000;
// The longest silence before a pending start-up command is typed anyway.
inline constexpr std::chrono::milliseconds kCommandDelay{1500};

// Hands one chunk to the page (and a copy to the log); an empty one is nothing.
void deliver_output(TerminalContext& context, std::string chunk);

// A batch: `first` (a chunk of either stream) and the standard output
// already queued behind it, while the batch is shorter than kBatchLimit; any
// other event that comes first ends it and is put in `held`.
std::string take_output_batch(ChannelInbox& inbox, std::string first, std::optional<ChannelEvent>& held);

// Types the start-up command once: `command` is empty afterwards.
void send_startup_command(const QueueSender<InputBytes>& input, std::optional<std::string>& command);

struct ShellState {
  std::shared_ptr<RemoteChannel> channel;
  std::shared_ptr<ChannelInbox> inbox;
  std::string early_output;  // delivered first
  std::optional<std::string> command;
  QueueSender<InputBytes> input;
};

// What the loop saw when the channel closed.
struct ShellExit {
  std::optional<std::uint32_t> exit_status;
  std::optional<std::string> signal;
  std::string lost;  // the connection's end reason when it ended with the channel
};

// Runs until the channel closes.
Task<ShellExit> run_output_loop(TerminalContext& context, ShellState& shell);

}  // namespace zevrol
