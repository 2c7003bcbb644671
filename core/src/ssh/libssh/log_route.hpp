#pragma once
// libssh keeps its log callback and level per thread: the program names them
// once, and every thread that drives libssh sessions takes them when it starts.

#include <libssh/callbacks.h>

namespace zevrol {

void set_libssh_log_route(ssh_logging_callback callback, int level);
// Applies the route on the calling thread; nothing when none was set.
void apply_libssh_log_route();

}  // namespace zevrol
