#pragma once
// Two notifications between threads and coroutines.
//
// Permit: wakes one waiter; raised while nobody waits it keeps one permit
// (raising again adds nothing) and the next wait takes it at once.
// WakeAll: wakes every current waiter and keeps nothing. A waiter that must
// not miss a wake takes a ticket before it looks at the state it waits on and
// then waits with that ticket: a wake given in between ends the wait at once.

#include <cstdint>
#include <system_error>
#include <utility>

#include "runtime/wait_gate.hpp"

namespace zevrol {

class Permit {
 public:
  // From any thread; never blocks.
  void raise() {
    runtime_detail::Woken woken;
    auto lock = gate_.lock();
    if (gate_.has_waiters()) {
      gate_.take_one(woken);  // handed over directly: nobody else can take it
    } else {
      permit_ = true;
    }
  }

  // Waits for a permit and takes it. A wait that was handed the permit but
  // cancelled before it resumed (the loser of a race that ended in the same
  // turn) gives the permit back, so a raise is never lost.
  Task<void> wait() {
    co_await gate_.wait([this] { return std::exchange(permit_, false); });
    auto cancellation = co_await asio::this_coro::cancellation_state;
    if (runtime_detail::WaitGate::cancelled(cancellation)) {
      raise();
      runtime_detail::WaitGate::throw_cancelled();
    }
  }

  // Takes a kept permit without waiting; false when there was none.
  bool try_take() {
    auto lock = gate_.lock();
    return std::exchange(permit_, false);
  }

 private:
  runtime_detail::WaitGate gate_;
  bool permit_ = false;  // under the gate's lock
};

class WakeAll {
 public:
  using Ticket = std::uint64_t;

  // From any thread; never blocks. Lost when nobody waits.
  void wake_all() {
    runtime_detail::Woken woken;
    auto lock = gate_.lock();
    ++generation_;
    gate_.take_all(woken);
  }

  Ticket ticket() const {
    auto lock = gate_.lock();
    return generation_;
  }

  // Ends at the first wake after `ticket` was taken (at once if one came).
  Task<void> wait(Ticket ticket) const {
    co_await gate_.wait([this, ticket] { return generation_ != ticket; });
  }

 private:
  runtime_detail::WaitGate gate_;
  Ticket generation_ = 0;  // under the gate's lock
};

}  // namespace zevrol
