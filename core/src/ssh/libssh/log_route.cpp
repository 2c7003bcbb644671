/*
 * Keeps one process-wide callback and level in atomics, for each thread to copy into libssh.
 */
#include "ssh/libssh/log_route.hpp"

#include <libssh/libssh.h>

#include <atomic>

namespace zevrol {
namespace {

std::atomic<ssh_logging_callback> g_callback{nullptr};
std::atomic<int> g_level{SSH_LOG_NOLOG};

}  // namespace

void set_libssh_log_route(ssh_logging_callback callback, int level) {
  // The level goes first, so a thread that sees the new callback also sees its level.
  g_level.store(level);
  g_callback.store(callback);
}

void apply_libssh_log_route() {
  const ssh_logging_callback callback = g_callback.load();
  if (callback == nullptr) return;
  ssh_set_log_callback(callback);
  ssh_set_log_level(g_level.load());
}

}  // namespace zevrol
