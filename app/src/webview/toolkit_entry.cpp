#include "webview/toolkit_entry.hpp"

#include <spdlog/spdlog.h>

namespace zevrol::webview {

void log_entry_failure(std::string_view where, const char* what) noexcept {
  try {
    spdlog::error("{} failed: {}", where, what != nullptr ? what : "an unknown exception");
  } catch (...) {
    // Nothing else can be done: the entry still returns to the toolkit.
  }
}

}  // namespace zevrol::webview
