#pragma once
// The page's platform helpers (`POST /ipc/plugin:<name>`): clipboard text, the
// native file and folder chooser, the link opener and the window's theme.
// Main thread only; each answers through `respond`, possibly later.

#include <gtk/gtk.h>

#include <functional>
#include <string_view>

#include "call/command_call.hpp"

namespace zevrol::webview {

void run_platform_helper(std::string_view name, std::string_view args_json, GtkWindow* window,
                         std::function<void(app::CommandReply)> respond);

}  // namespace zevrol::webview
