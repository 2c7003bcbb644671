#pragma once
// A cancellation signal that fires once and can be cloned and chained: the
// asking side (a terminal, the key installer) cancels; a connection attempt
// and every question it puts to the user watch it.

#include <cstdint>
#include <functional>
#include <memory>

#include "base/registration.hpp"

namespace zevrol {

class CancelToken;
namespace detail {
struct CancelState;
}

// Keeps one callback registered on a token; releasing it unregisters. After
// reset returns the callback is not running and never runs again.
using CancelRegistration = Registration;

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
