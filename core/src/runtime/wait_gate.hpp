#pragma once
// The building block of every waiting primitive of the run time: a mutex and
// the list of coroutines waiting behind it. A waiter states what it waits for
// as a predicate checked under the mutex; whoever changes the state under the
// same mutex takes the waiters to wake and finishes them after unlocking.
//
// A wait honours per-operation cancellation (so `a || b` can cancel it). It
// completes on the waiter's own executor, never on the waking thread, so a
// command thread may wake a terminal's coroutine without running it.

#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/error.hpp>
#include <asio/post.hpp>
#include <asio/system_executor.hpp>
#include <asio/this_coro.hpp>

#include "runtime/asio.hpp"

namespace zevrol::runtime_detail {

class PendingWait {
 public:
  virtual ~PendingWait() = default;
  // Hands the completion to the waiter's executor; called once.
  virtual void finish(std::error_code error) = 0;
};

template <class Handler>
class PendingWaitFor final : public PendingWait {
 public:
  explicit PendingWaitFor(Handler handler)
      : handler_(std::move(handler)),
        executor_(asio::get_associated_executor(handler_, asio::system_executor())),
        slot_(asio::get_associated_cancellation_slot(handler_)) {}

  void finish(std::error_code error) override {
    // The slot is cleared on the waiter's executor, where cancellation is
    // emitted too, so the two never overlap.
    asio::post(executor_, [handler = std::move(handler_), slot = slot_, error]() mutable {
      slot.clear();
      std::move(handler)(error);
    });
  }

  asio::cancellation_slot& slot() { return slot_; }

 private:
  Handler handler_;
  asio::associated_executor_t<Handler, asio::system_executor> executor_;
  asio::cancellation_slot slot_;
};

struct GateCore {
  std::mutex mutex;
  std::deque<std::shared_ptr<PendingWait>> waiters;
};

// Waits taken out of a gate under its lock, finished when this is released
// (declare it before the lock so the lock goes first).
class Woken {
 public:
  Woken() = default;
  Woken(Woken&&) noexcept = default;
  Woken& operator=(Woken&&) noexcept = default;
  Woken(const Woken&) = delete;
  Woken& operator=(const Woken&) = delete;
  ~Woken() {
    for (auto& wait : waits_) wait->finish({});
  }
  void add(std::shared_ptr<PendingWait> wait) { waits_.push_back(std::move(wait)); }

 private:
  std::vector<std::shared_ptr<PendingWait>> waits_;
};

class WaitGate {
 public:
  WaitGate() : core_(std::make_shared<GateCore>()) {}
  WaitGate(const WaitGate&) = delete;
  WaitGate& operator=(const WaitGate&) = delete;
  ~WaitGate() {
    // A wait still pending here ends as cancelled rather than never.
    std::deque<std::shared_ptr<PendingWait>> left;
    {
      std::lock_guard lock(core_->mutex);
      left.swap(core_->waiters);
    }
    for (auto& wait : left) wait->finish(asio::error::operation_aborted);
  }

  std::unique_lock<std::mutex> lock() const { return std::unique_lock(core_->mutex); }

  // Under the lock: the oldest waiter, or every waiter, to be finished later.
  void take_one(Woken& woken) const {
    if (core_->waiters.empty()) return;
    woken.add(std::move(core_->waiters.front()));
    core_->waiters.pop_front();
  }
  void take_all(Woken& woken) const {
    for (auto& wait : core_->waiters) woken.add(std::move(wait));
    core_->waiters.clear();
  }
  bool has_waiters() const { return !core_->waiters.empty(); }

  // Completes at once when `ready()` (run under the lock; it may take what it
  // waited for) is true, else when a waker takes this wait out. A cancelled
  // wait completes with operation_aborted.
  template <class Ready, class Token>
  auto async_wait(Ready ready, Token&& token) const {
    return asio::async_initiate<Token, void(std::error_code)>(
        [core = core_](auto handler, Ready ready) {
          using Pending = PendingWaitFor<std::decay_t<decltype(handler)>>;
          auto pending = std::make_shared<Pending>(std::move(handler));
          {
            std::lock_guard lock(core->mutex);
            if (!ready()) {
              core->waiters.push_back(pending);
              if (pending->slot().is_connected()) {
                pending->slot().template emplace<CancelHook>(core, pending);
              }
              return;
            }
          }
          pending->finish({});
        },
        token, std::move(ready));
  }

  // The coroutine form: throws system_error(operation_aborted) when cancelled.
  template <class Ready>
  Task<void> wait(Ready ready) const {
    co_await async_wait(std::move(ready), asio::use_awaitable);
  }

  // A wait can complete and its coroutine be cancelled before it resumes
  // (it lost a race that ended in the same turn): its result is dropped, so
  // it must not take anything, or must give it back. Callers check
  //   auto state = co_await asio::this_coro::cancellation_state;
  // inline (awaiting another coroutine would throw before it ran), then:
  static bool cancelled(const asio::cancellation_state& state) {
    return state.cancelled() != asio::cancellation_type::none;
  }
  [[noreturn]] static void throw_cancelled() { throw std::system_error(asio::error::operation_aborted); }

 private:
  struct CancelHook {
    std::shared_ptr<GateCore> core;
    std::weak_ptr<PendingWait> wait;
    CancelHook(std::shared_ptr<GateCore> c, const std::shared_ptr<PendingWait>& w) : core(std::move(c)), wait(w) {}
    void operator()(asio::cancellation_type_t type) {
      if (type == asio::cancellation_type::none) return;
      auto target = wait.lock();
      if (!target) return;
      bool removed = false;
      {
        std::lock_guard lock(core->mutex);
        for (auto it = core->waiters.begin(); it != core->waiters.end(); ++it) {
          if (*it == target) {
            core->waiters.erase(it);
            removed = true;
            break;
          }
        }
      }
      // A wait already taken by a waker completes normally instead.
      if (removed) target->finish(asio::error::operation_aborted);
    }
  };

  std::shared_ptr<GateCore> core_;
};

}  // namespace zevrol::runtime_detail
