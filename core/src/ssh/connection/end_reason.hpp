#pragma once
// The watched end reason of one hop's session: empty while the session
// lives, then the short sentence that says why it ended. The client handler
// holds the publishing side; the connection and its readers the other.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/registration.hpp"

namespace zevrol {

namespace detail {
struct EndReasonState;
}

// Keeps one change callback subscribed; releasing it unsubscribes. After
// reset returns the callback is not running and never runs again.
using EndReasonSubscription = Registration;

class EndReasonSender {
 public:
  EndReasonSender() = default;
  EndReasonSender(EndReasonSender&&) noexcept = default;
  EndReasonSender& operator=(EndReasonSender&& other) noexcept;
  EndReasonSender(const EndReasonSender&) = delete;
  EndReasonSender& operator=(const EndReasonSender&) = delete;
  // Marks the publishing side gone and wakes every watcher.
  ~EndReasonSender() { release(); }

  // Replaces the value (an earlier text is discarded), moves the version on
  // and wakes every watcher after the value is in place.
  void publish(std::string text);
  // Publishes only while no text is there; gives whether it did.
  bool publish_if_empty(std::string text);
  void release();

 private:
  friend std::pair<EndReasonSender, class EndReasonReceiver> make_end_reason_watch();
  explicit EndReasonSender(std::shared_ptr<detail::EndReasonState> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::EndReasonState> state_;
};

class EndReasonReceiver {
 public:
  EndReasonReceiver() = default;

  std::optional<std::string> current() const;
  std::uint64_t version() const;
  bool sender_gone() const;
  // Blocks until the version passes `seen` or the sender is gone; false when
  // `timeout` passed first.
  bool wait_change(std::uint64_t seen,
                   std::optional<std::chrono::milliseconds> timeout = std::nullopt) const;
  // `callback` runs on the publishing thread after every publication and
  // once when the sender goes. It must be short and must not touch the watch.
  [[nodiscard]] EndReasonSubscription subscribe(std::function<void()> callback) const;
  bool valid() const { return state_ != nullptr; }

 private:
  friend std::pair<EndReasonSender, EndReasonReceiver> make_end_reason_watch();
  explicit EndReasonReceiver(std::shared_ptr<detail::EndReasonState> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::EndReasonState> state_;
};

std::pair<EndReasonSender, EndReasonReceiver> make_end_reason_watch();

}  // namespace zevrol
