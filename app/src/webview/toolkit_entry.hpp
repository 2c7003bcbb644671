#pragma once
// Every call from GTK, GLib or WebKit into our code goes through one of these.
// An exception that unwinds into the toolkit's C frames ends the program, and
// with it every terminal and the unlocked session: it is caught here, logged,
// and the entry gives the toolkit its fallback instead.

#include <exception>
#include <string_view>
#include <utility>

namespace zevrol::webview {

// Logs that the entry `where` failed (what: the exception's text, if any).
void log_entry_failure(std::string_view where, const char* what) noexcept;

// Runs `body`; false when it threw (the failure is logged).
template <class F>
bool guard_entry(std::string_view where, F&& body) noexcept {
  try {
    std::forward<F>(body)();
    return true;
  } catch (const std::exception& e) {
    log_entry_failure(where, e.what());
  } catch (...) {
    log_entry_failure(where, nullptr);
  }
  return false;
}

// For an entry that hands the toolkit a value: `fallback` when `body` threw.
template <class R, class F>
R guard_entry_or(std::string_view where, R fallback, F&& body) noexcept {
  R result = fallback;
  guard_entry(where, [&] { result = std::forward<F>(body)(); });
  return result;
}

}  // namespace zevrol::webview
