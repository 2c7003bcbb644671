#pragma once
// A cancellation signal that fires once and can be cloned and chained: the
// asking side (a terminal, the key installer) cancels; a connection attempt
// and every question it puts to the user watch it.

#include <cstdint>
#include <functional>
#include <memory>

namespace zevrol {

class CancelToken;
namespace detail {
struct CancelState;
}

// Keeps one callback registered on a token; releasing it unregisters. After
// reset returns the callback is not running and never runs again.
class CancelRegistration {
 public:
  CancelRegistration() = default;
  CancelRegistration(CancelRegistration&& other) noexcept;
  CancelRegistration& operator=(CancelRegistration&& other) noexcept;
  CancelRegistration(const CancelRegistration&) = delete;
  CancelRegistration& operator=(const CancelRegistration&) = delete;
  ~CancelRegistration() { reset(); }
  void reset();

 private:
  friend class CancelToken;
  CancelRegistration(std::weak_ptr<detail::CancelState> state, std::uint64_t id)
      : state_(std::move(state)), id_(id) {}
  std::weak_ptr<detail::CancelState> state_;
  std::uint64_t id_ = 0;
};

class CancelToken {
 public:
  // A fresh token that nothing has cancelled.
  CancelToken();

  // Thread-safe and idempotent; runs the registered callbacks once.
  void cancel() const;
  bool cancelled() const;

  // A token cancelled with this one (and on its own cancel, alone).
  CancelToken child() const;

  // `callback` runs once, on the cancelling thread (at once, here, when the
  // token is already cancelled). It must be short and must not touch the token.
  [[nodiscard]] CancelRegistration on_cancel(std::function<void()> callback) const;

 private:
  explicit CancelToken(std::shared_ptr<detail::CancelState> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::CancelState> state_;
};

}  // namespace zevrol
