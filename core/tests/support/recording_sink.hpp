#pragma once
// A terminal sink that records what the page would see, for the terminal
// tests: the record outlives the sink, so a test can tell that the session
// released it, and every wait is bounded by kWaitLimit unless told otherwise.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ssh/terminal/terminal_handle.hpp"
#include "ssh/terminal/terminal_sink.hpp"
#include "support/wait.hpp"

namespace zevrol::test {

// "connected", "ended" ... of a status.
std::string state_of(const TerminalStatus& status);

// What one terminal sent, kept after its sink is released.
class SinkRecord {
 public:
  void add_output(std::string bytes);
  void add_status(const TerminalStatus& status);
  void mark_released();

  // Waits until `count` lines have come: statuses as JSON, output as "out:"
  // and the bytes, in the order sent.
  bool wait_for_lines(std::size_t count);
  bool wait_released();
  std::vector<std::string> snapshot() const;

  // Waits until the output holds `text` after byte `from`; gives the
  // position just past it, or none when the deadline passed.
  std::optional<std::size_t> wait_output(const std::string& text, std::size_t from = 0,
                                         std::chrono::milliseconds limit = kWaitLimit);
  // Waits until `count` statuses have come; gives them all.
  std::vector<TerminalStatus> wait_statuses(std::size_t count, std::chrono::milliseconds limit = kWaitLimit);
  // Waits for a status of this state after the first `from` ones.
  std::optional<TerminalStatus> wait_state(const std::string& state, std::size_t from = 0,
                                           std::chrono::milliseconds limit = kWaitLimit);
  // Blocks until `done` holds for the output (checked on every chunk).
  bool wait_until(const std::function<bool(const std::string& output)>& done,
                  std::chrono::milliseconds limit = kWaitLimit);

  std::string output() const;
  std::size_t output_size() const;
  std::vector<std::string> states() const;
  // Acknowledges every chunk as it arrives (the page keeps up).
  void ack_with(std::shared_ptr<TerminalHandle> handle);

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  // One per message, in order: a chunk of output_ or an index of statuses_
  // (the output is kept once, however many chunks it came in).
  struct Entry {
    bool output = false;
    std::size_t at = 0;
    std::size_t size = 0;
  };
  std::vector<Entry> entries_;
  std::string output_;
  std::vector<TerminalStatus> statuses_;
  bool released_ = false;
  std::shared_ptr<TerminalHandle> acking_;
};

class RecordingSink final : public TerminalSink {
 public:
  explicit RecordingSink(std::shared_ptr<SinkRecord> record) : record_(std::move(record)) {}
  ~RecordingSink() override { record_->mark_released(); }
  void send_output(std::string bytes) override { record_->add_output(std::move(bytes)); }
  void send_status(const TerminalStatus& status) override { record_->add_status(status); }

 private:
  std::shared_ptr<SinkRecord> record_;
};

}  // namespace zevrol::test
