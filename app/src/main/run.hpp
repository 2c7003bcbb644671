#pragma once
// The program's start: logging, the fixed configuration (built on a thread of
// its own with an 8 MiB stack), then the window's event loop.

#include "webview/desktop_shell.hpp"

namespace zevrol {

// Flags: --automation (let WebKitWebDriver drive the window), --startup-timing
// (print when the window was shown and first painted, then quit),
// --startup-bare-page (with --startup-timing: time an empty page instead).
int run(int argc, char** argv, webview::HostFactory make_host);

}  // namespace zevrol
