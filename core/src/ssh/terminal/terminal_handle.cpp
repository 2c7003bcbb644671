/*
 * Moves input, output acknowledgements and wake-up signals between the terminal commands and the
 * tasks of one terminal. Input is counted in before it goes to the installed shell's sender, and
 * the count falls again when the pump takes the bytes or the push is refused. Output works the
 * other way round: sent bytes raise a count, acknowledgements lower it, and the output loop waits
 * while it is too high.
 */
#include "ssh/terminal/terminal_handle.hpp"

#include <algorithm>

namespace zevrol {

bool QueuedInput::admit(std::uint64_t bytes) {
  std::lock_guard lock(mutex_);
  // Subtracting from the limit can't overflow, and min stops it wrapping after one oversized
  // write. With 3 MiB queued, 1 MiB more just fits; with nothing queued, 10 MiB is taken, and
  // further non-empty writes are refused until the count is below the limit.
  if (bytes_ > 0 && bytes > kMaxQueuedInput - std::min(bytes_, kMaxQueuedInput)) return false;
  bytes_ += bytes;
  return true;
}

void QueuedInput::taken(std::uint64_t bytes) {
  std::lock_guard lock(mutex_);
  bytes_ -= std::min(bytes_, bytes);  // the start-up command was never counted in
}

std::uint64_t QueuedInput::queued() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

void InputSlot::install(QueueSender<InputBytes> sender, std::shared_ptr<QueuedInput> queued, DirectWrite direct) {
  std::optional<QueueSender<InputBytes>> previous;  // released outside the lock
  DirectWrite previous_direct;
  // Locals are destroyed in reverse order, so the lock, declared last, goes before the old sender
  // and callback do.
  std::lock_guard lock(mutex_);
  previous.swap(sender_);
  previous_direct.swap(direct_);
  sender_.emplace(std::move(sender));
  queued_ = std::move(queued);
  direct_ = std::move(direct);
}

void InputSlot::clear() {
  std::optional<QueueSender<InputBytes>> previous;
  DirectWrite previous_direct;
  std::lock_guard lock(mutex_);
  previous.swap(sender_);
  previous_direct.swap(direct_);
  queued_.reset();
}

bool InputSlot::write(InputBytes bytes) {
  std::lock_guard lock(mutex_);
  if (!sender_) return false;  // `bytes` is wiped on release
  const std::uint64_t size = bytes.size();
  if (!queued_->admit(size)) return false;
  const auto direct = [this](InputBytes& item) { return direct_ && direct_(item); };
  if (sender_->push_or_hand(std::move(bytes), direct)) return true;
  // Gives back what admit counted; otherwise refused pushes would use up the room for good.
  queued_->taken(size);
  return false;
}

void OutputFlow::add_sent(std::uint64_t bytes) {
  std::lock_guard lock(mutex_);
  unacked_ += bytes;
}

std::uint64_t OutputFlow::acknowledge(std::uint64_t bytes) {
  std::uint64_t now = 0;
  {
    std::lock_guard lock(mutex_);
    unacked_ -= std::min(unacked_, bytes);
    now = unacked_;
  }
  if (now <= kResumeAtMost) wake_.wake_all();
  return now;
}

std::uint64_t OutputFlow::unacked() const {
  std::lock_guard lock(mutex_);
  return unacked_;
}

Task<void> OutputFlow::pause_while_behind() {
  // 2,097,152 outstanding bytes still pass, one more pauses. Once paused, 1,000,000 is not low
  // enough: the loop below waits for 524,287, so reading doesn't stop and start around a single
  // limit.
  if (unacked() <= kPauseAbove) co_return;
  for (;;) {
    // The ticket comes before the look, so a wake in between is not lost.
    const auto ticket = wake_.ticket();
    if (unacked() <= kResumeAtMost) co_return;
    co_await wake_.wait(ticket);
  }
}

bool write_input(const TerminalHandle& handle, InputBytes bytes) { return handle.input->write(std::move(bytes)); }

void resize_terminal(const TerminalHandle& handle, TerminalSize size) {
  if (size.cols == 0 || size.rows == 0) return;
  handle.size.publish_if_changed(size);
}

void ack_output(const TerminalHandle& handle, std::uint64_t bytes) { handle.flow->acknowledge(bytes); }

void retry_terminal(const TerminalHandle& handle) { handle.retry->raise(); }
void stop_waiting(const TerminalHandle& handle) { handle.stop->raise(); }

}  // namespace zevrol
