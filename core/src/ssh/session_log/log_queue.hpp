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

  explicit SessionLogQueue(std::size_t capacity_bytes = kDefaultCapacity) : capacity_(capacity_bytes) {}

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

// A terminal's end of its log: what it sends goes to the log's thread.
// Releasing the last copy ends that thread.
class SessionLogWriter {
 public:
  explicit SessionLogWriter(std::shared_ptr<SessionLogQueue> queue) : queue_(std::move(queue)) {}
  ~SessionLogWriter() { queue_->close_sending(); }
  SessionLogWriter(const SessionLogWriter&) = delete;
  SessionLogWriter& operator=(const SessionLogWriter&) = delete;

  void send(std::string_view chunk) const { queue_->send(chunk); }

 private:
  std::shared_ptr<SessionLogQueue> queue_;
};

}  // namespace zevrol
