/*
 * Passes chunks from a sender that never waits for room to a receiver that waits with a time
 * limit. Both sides share the deque, the byte count and the flags under one mutex, and the count
 * of lost bytes travels with the next accepted chunk, so the gap keeps its place in the order.
 */
#include "ssh/session_log/log_queue.hpp"

namespace zevrol {

void SessionLogQueue::send(std::string_view chunk) {
  if (chunk.empty()) return;
  {
    std::lock_guard lock(mutex_);
    if (receiving_stopped_ || sending_closed_) return;
    // A chunk is dropped whole. With room for 10 bytes and 8 queued, a chunk of 3 is lost; a
    // following chunk of 2 fits and carries dropped_before = 3.
    if (bytes_ + chunk.size() > capacity_) {
      dropped_ += chunk.size();
      return;
    }
    items_.push_back({std::string(chunk), dropped_});
    dropped_ = 0;
    bytes_ += chunk.size();
  }
  ready_.notify_one();
}

void SessionLogQueue::close_sending() {
  {
    std::lock_guard lock(mutex_);
    sending_closed_ = true;
  }
  ready_.notify_all();
}

SessionLogQueue::Taken SessionLogQueue::take(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  // Closing also ends the wait, but chunks still queued are handed out first, one per call, before
  // Closed is reported.
  ready_.wait_for(lock, wait, [&] { return !items_.empty() || sending_closed_; });
  Taken taken;
  if (!items_.empty()) {
    Item item = std::move(items_.front());
    items_.pop_front();
    bytes_ -= item.chunk.size();
    taken.kind = Taken::Kind::Chunk;
    taken.chunk = std::move(item.chunk);
    taken.dropped_before = item.dropped_before;
    return taken;
  }
  // Nothing queued: a gap at the end is handed over with the idle or the end.
  taken.dropped_before = std::exchange(dropped_, 0);
  taken.kind = sending_closed_ ? Taken::Kind::Closed : Taken::Kind::Idle;
  return taken;
}

// Frees the queued text at once; the flag makes send() return before it copies anything.
void SessionLogQueue::stop_receiving() {
  std::lock_guard lock(mutex_);
  receiving_stopped_ = true;
  items_.clear();
  bytes_ = 0;
}

std::size_t SessionLogQueue::queued_bytes() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

}  // namespace zevrol
