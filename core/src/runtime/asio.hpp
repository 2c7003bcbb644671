#pragma once
// The one include of standalone Asio for the run time and its users, with the
// names every coroutine here uses.
//
// g++ 12 miscompiles `co_await` inside a larger expression: write it only as
// a statement or as an initializer (`auto v = co_await f();`).

#include <asio/awaitable.hpp>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

namespace zevrol {

// A coroutine of the run time. It starts when awaited or spawned.
template <class T = void>
using Task = asio::awaitable<T>;

// True when `error` is the abort a cancelled wait throws.
bool is_cancellation(const std::exception_ptr& error);

}  // namespace zevrol
