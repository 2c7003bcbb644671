#pragma once
// Write transactions: every store write runs inside BEGIN IMMEDIATE ...
// COMMIT, or is rolled back. All of them need the guard held for writing.

#include <string_view>

#include "error/result.hpp"

namespace zevrol {

class StoreGuard;

// Runs a statement without parameters or rows.
Status exec(StoreGuard& guard, std::string_view sql);

Status begin_immediate(StoreGuard& guard);
Status commit(StoreGuard& guard);
// ROLLBACK, sent only while the engine reports a transaction still open.
void rollback_if_open(StoreGuard& guard);

// Runs `body` inside BEGIN IMMEDIATE ... COMMIT; the first failure is
// returned and the transaction rolled back.
template <class Body>
auto with_write_transaction(StoreGuard& guard, Body&& body) -> decltype(body()) {
  if (auto begun = begin_immediate(guard); !begun.ok()) return std::move(begun).error();
  auto result = body();
  if (!result.ok()) {
    rollback_if_open(guard);
    return result;
  }
  if (auto done = commit(guard); !done.ok()) {
    rollback_if_open(guard);
    return std::move(done).error();
  }
  return result;
}

}  // namespace zevrol
