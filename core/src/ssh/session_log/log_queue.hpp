#pragma once
// The queue between a terminal's output loop and its session-log writer.
// Sending never waits: the terminal must not slow down because the disk
// does. The queue holds at most a fixed number of bytes; a chunk that does
// not fit is dropped and counted, and the writer notes the gap in the log.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace zevrol {

class SessionLogQueue {
 public:
  static constexpr std::size_t kDefaultCapacity = 8u << 20;

  explicit SessionLogQueue(std::size_t capacity_bytes = kDefaultCapacity)
      : capacity_(capacity_bytes) {}

  // Copies the chunk in, or drops it when it does not fit or the writer has
  // stopped. Never blocks.
  void send(std::string_view chunk);
  // The sending side is gone: the writer drains the queue and ends.
  void close_sending();

  struct Taken {
    enum class Kind { Chunk, Idle, Closed } kind = Kind::Idle;
    std::string chunk;
    std::uint64_t dropped_before = 0;  // bytes dropped just before this point
  };
  // Waits at most `wait` for the next chunk; Idle when none came, Closed
  // when the queue is empty and nobody sends any more.
  Taken take(std::chrono::milliseconds wait);
  // The writer has ended: later chunks are discarded at once.
  void stop_receiving();

  std::size_t queued_bytes() const;

 private:
  struct Item {
    std::string chunk;
    std::uint64_t dropped_before = 0;
  };
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Item> items_;
  std::size_t capacity_;
  std::size_t bytes_ = 0;
  std::uint64_t dropped_ = 0;  // since the last queued item
  bool sending_closed_ = false;
  bool receiving_stopped_ = false;
};

// The sending end kept in a terminal: releasing the last copy ends the writer.
class SessionLogSender {
 public:
  explicit SessionLogSender(std::shared_ptr<SessionLogQueue> queue) : queue_(std::move(queue)) {}
  ~SessionLogSender() { queue_->close_sending(); }
  SessionLogSender(const SessionLogSender&) = delete;
  SessionLogSender& operator=(const SessionLogSender&) = delete;

  void send(std::string_view chunk) const { queue_->send(chunk); }

 private:
  std::shared_ptr<SessionLogQueue> queue_;
};

}  // namespace zevrol
