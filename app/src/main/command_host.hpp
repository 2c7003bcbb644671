#pragma once
// Which command layer the program runs on.
#include "webview/desktop_shell.hpp"

namespace zevrol {
webview::HostFactory command_host_factory();
}
