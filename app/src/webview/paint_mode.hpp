#pragma once
// How the web view paints its page. WebKit paints with Skia on the GPU by
// default. With no GPU to draw on (no DRM render node: a virtual machine, a
// container, a server under a virtual X server) Mesa's software GL stands in
// for it; every new kind of drawing then costs an LLVM compile of its shaders
// on the first frames, and painting on the CPU is the faster path.

#include <filesystem>

namespace zevrol::webview {

// True when `dri` (normally /dev/dri) holds a DRM render node (renderD*).
bool has_render_node(const std::filesystem::path& dri);

// Paints on the CPU when the machine has no render node. The choice is an
// environment variable the web process inherits: call it at the start of
// main, before any thread may read the environment. A choice already made
// in the environment stays.
void choose_paint_mode();

}  // namespace zevrol::webview
