/*
 * Keeps a terminal's output and statuses as one ordered record that a test can read or wait on.
 * Writers add under the mutex, release it, then notify; the waiting methods recheck their
 * condition on each wake-up until it holds or the limit passes. The bytes sit in one string with
 * entries pointing into it, so a text split over several chunks is still found.
 */
#include "support/recording_sink.hpp"

namespace zevrol::test {

std::string state_of(const TerminalStatus& status) { return terminal_state_name(status); }

void SinkRecord::add_output(std::string bytes) {
  std::shared_ptr<TerminalHandle> acking;
  const std::size_t size = bytes.size();
  {
    std::lock_guard lock(mutex_);
    // The position is the length before the append: after 5 bytes of output, a 3-byte chunk is
    // stored as {true, 5, 3}.
    entries_.push_back({true, output_.size(), size});
    output_ += bytes;
    acking = acking_;
  }
  changed_.notify_all();
  // Called without the lock, so an acknowledgement that leads to more output can't deadlock on it.
  // The copied pointer keeps the handle alive even if ack_with replaces it meanwhile.
  if (acking) ack_output(*acking, size);
}

void SinkRecord::add_status(const TerminalStatus& status) {
  {
    std::lock_guard lock(mutex_);
    entries_.push_back({false, statuses_.size(), 0});
    statuses_.push_back(status);
  }
  changed_.notify_all();
}

void SinkRecord::mark_released() {
  {
    std::lock_guard lock(mutex_);
    released_ = true;
  }
  changed_.notify_all();
}

bool SinkRecord::wait_for_lines(std::size_t count) {
  std::unique_lock lock(mutex_);
  // Counts messages, not lines of text: a chunk with several newlines is one entry.
  return changed_.wait_for(lock, kWaitLimit, [&] { return entries_.size() >= count; });
}

bool SinkRecord::wait_released() {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, kWaitLimit, [&] { return released_; });
}

std::vector<std::string> SinkRecord::snapshot() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> lines;
  for (const auto& entry : entries_) {
    lines.push_back(entry.output ? "out:" + output_.substr(entry.at, entry.size)
                                 : terminal_status_json(statuses_[entry.at]));
  }
  return lines;
}

std::optional<std::size_t> SinkRecord::wait_output(const std::string& text, std::size_t from,
                                                   std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  std::size_t at = std::string::npos;
  changed_.wait_for(lock, limit, [&] {
    // With the output "ab$ " and the text "$ ", find gives 2 and the caller gets 4, which it can
    // pass as `from` to wait for the next match. A `from` at or past the end counts as not found
    // yet.
    at = output_.size() > from ? output_.find(text, from) : std::string::npos;
    return at != std::string::npos;
  });
  if (at == std::string::npos) return std::nullopt;
  return at + text.size();
}

std::vector<TerminalStatus> SinkRecord::wait_statuses(std::size_t count, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // The wait's result is not passed on: after a timeout the list is shorter than `count`, so the
  // caller has to check its size.
  changed_.wait_for(lock, limit, [&] { return statuses_.size() >= count; });
  return statuses_;
}

std::optional<TerminalStatus> SinkRecord::wait_state(const std::string& state, std::size_t from,
                                                     std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  std::optional<TerminalStatus> found;
  changed_.wait_for(lock, limit, [&] {
    // Each check starts again at `from`, so a matching status that came before the call is found
    // at once.
    for (std::size_t i = from; i < statuses_.size(); ++i) {
      if (state_of(statuses_[i]) == state) {
        found = statuses_[i];
        return true;
      }
    }
    return false;
  });
  return found;
}

bool SinkRecord::wait_until(const std::function<bool(const std::string&)>& done, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // `done` runs with the mutex held, so it must use only its argument; calling this record's own
  // methods from it would deadlock.
  return changed_.wait_for(lock, limit, [&] { return done(output_); });
}

std::string SinkRecord::output() const {
  std::lock_guard lock(mutex_);
  return output_;
}

std::size_t SinkRecord::output_size() const {
  std::lock_guard lock(mutex_);
  return output_.size();
}

std::vector<std::string> SinkRecord::states() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  for (const auto& status : statuses_) names.push_back(state_of(status));
  return names;
}

void SinkRecord::ack_with(std::shared_ptr<TerminalHandle> handle) {
  std::lock_guard lock(mutex_);
  // Chunks added before this call are not acknowledged, and a null handle turns acknowledging off.
  acking_ = std::move(handle);
}

}  // namespace zevrol::test
