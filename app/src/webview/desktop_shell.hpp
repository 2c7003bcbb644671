#pragma once
// The desktop program's shell on GTK 3 + WebKitGTK: one GtkApplication (single
// instance by its identifier), the window "main" with its web view, the page's
// scheme, the navigation rules, the window state and, only when asked for on
// the command line, the automation that WebKitWebDriver drives.

#include <functional>
#include <memory>
#include <string>

#include "call/command_call.hpp"

namespace zevrol::webview {

// Builds the command layer once the window's event emitter exists.
using HostFactory = std::function<std::shared_ptr<app::CommandHost>(std::shared_ptr<app::EventEmitter>)>;

struct ShellOptions {
  // Lets WebKitWebDriver drive the window. Off unless the command line asks.
  bool automation = false;
  // Prints when the window was shown and the page first painted, then quits.
  bool startup_timing = false;
  // With startup_timing: an empty page instead of the app's, the floor that
  // the web view itself costs.
  bool bare_page = false;
};

// Everything fixed that the shell needs, built before the window exists.
struct ShellContext {
  std::string content_security_policy;
};

// Runs the event loop; returns the process's exit status.
int run_desktop_shell(const ShellOptions& options, ShellContext context, HostFactory make_host);

}  // namespace zevrol::webview
