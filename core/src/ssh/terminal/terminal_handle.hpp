#pragma once
// The parts of one open terminal that commands reach while its tasks run:
// the input slot, the size watch, the output flow control, the retry and
// stop notifications and the cancellation token. Each is one end of
// something whose other end is in the terminal's context, and every
// operation here returns at once; none waits for the network.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "base/cancel_token.hpp"
#include "base/secret.hpp"
#include "runtime/notify.hpp"
#include "runtime/queue.hpp"
#include "runtime/watch.hpp"
#include "ssh/connection/terminal_size.hpp"

namespace zevrol {

// One terminal_write's bytes; wiped when released (it may hold a typed password).
using InputBytes = SecretBytes;

// The most bytes of terminal_write one shell's queue holds before a write is
// refused: a shell that reads nothing (a stopped server, a closed window)
// must not let the page's input pile up without end. One write into an
// empty queue is always taken, so a paste larger than this still goes out.
inline constexpr std::uint64_t kMaxQueuedInput = 4u << 20;  // 4 MiB

// The bytes terminal_write queued for one shell that its input pump has not
// yet put into the channel.
class QueuedInput {
 public:
  // Counts `bytes` in when there is room; false when the queue is full.
  bool admit(std::uint64_t bytes);
  // The pump, once a buffer is in the channel.
  void taken(std::uint64_t bytes);
  std::uint64_t queued() const;

 private:
  mutable std::mutex mutex_;
  std::uint64_t bytes_ = 0;  // under mutex_
};

// Puts bytes into the shell's channel from the writer's thread when its
// input pump waits idle; false leaves them to the queue.
using DirectWrite = std::function<bool(InputBytes& bytes)>;

// Where terminal_write puts its bytes: the sending end of the running shell's
// input queue, or nothing while no shell is up.
class InputSlot {
 public:
  // The session attempt, once its shell is up; replaces an earlier sender.
  // `queued` counts what this queue holds (its pump lowers it). `direct`,
  // if given, is offered each write that finds the pump waiting on an
  // empty queue.
  void install(QueueSender<InputBytes> sender, std::shared_ptr<QueuedInput> queued = std::make_shared<QueuedInput>(),
               DirectWrite direct = {});
  // The end of a session (or of the terminal): the queue closes for the pump.
  void clear();
  // true when the bytes were queued for the shell; false (and the bytes
  // wiped) when no shell runs or its queue is full: the page may send them
  // again once the shell has read what it holds.
  bool write(InputBytes bytes);

 private:
  std::mutex mutex_;
  std::optional<QueueSender<InputBytes>> sender_;
  std::shared_ptr<QueuedInput> queued_;  // with sender_
  DirectWrite direct_;                   // with sender_
};

// Output flow control. The output loop counts what it handed to the sink and
// stops reading the shell once more than kPauseAbove bytes are not yet
// acknowledged; it reads again once the count is at most kResumeAtMost.
// The rule both ends keep, and why the page's acknowledgement step must
// stay at or below kResumeAtMost: docs/wire.md, "Flow control".
class OutputFlow {
 public:
  static constexpr std::uint64_t kPauseAbove = 0x200000;   // 2,097,152
  static constexpr std::uint64_t kResumeAtMost = 0x7FFFF;  // 524,287

  // The output loop, after each chunk it handed to the sink.
  void add_sent(std::uint64_t bytes);
  // terminal_ack: lowers the count (to 0 at least); gives the new count and
  // wakes a paused loop when it is at most kResumeAtMost.
  std::uint64_t acknowledge(std::uint64_t bytes);
  std::uint64_t unacked() const;

  // The output loop's check before each read: ends at once unless more than
  // kPauseAbove bytes are outstanding, else once at most kResumeAtMost are.
  Task<void> pause_while_behind();

 private:
  mutable std::mutex mutex_;
  std::uint64_t unacked_ = 0;  // under mutex_
  WakeAll wake_;
};

struct TerminalHandle {
  std::shared_ptr<InputSlot> input;
  WatchSender<TerminalSize> size;
  std::shared_ptr<OutputFlow> flow;
  std::shared_ptr<Permit> retry;  // terminal_retry
  std::shared_ptr<Permit> stop;   // terminal_stop_waiting
  CancelToken cancel;             // ends the terminal's tasks
};

// The handle operations of the terminal commands. None blocks or fails.
bool write_input(const TerminalHandle& handle, InputBytes bytes);
// A 0 column or row count is ignored; the same size again publishes nothing.
void resize_terminal(const TerminalHandle& handle, TerminalSize size);
void ack_output(const TerminalHandle& handle, std::uint64_t bytes);
// Raise the handle's notifications: each keeps one permit while nobody waits.
void retry_terminal(const TerminalHandle& handle);
void stop_waiting(const TerminalHandle& handle);

}  // namespace zevrol
