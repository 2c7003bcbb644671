#pragma once
// How the web view paints its page. WebKit paints with Skia on the GPU by
// default; on a software GL (Mesa's llvmpipe, as on a machine with no GPU or
// under a virtual X server) every new kind of drawing then costs an LLVM
// compile of its shaders on the first frames, and painting on the CPU is the
// faster path. Main thread only.

#include <gtk/gtk.h>

#include <string_view>

namespace zevrol::webview {

// True for the renderer names of Mesa's software rasterizers.
bool is_software_renderer(std::string_view gl_renderer);

// Before the first web view is made (its web process reads the choice when it
// starts): paints on the CPU when the GL that `window` gets is a software one.
// A choice already made in the environment stays.
void choose_paint_mode(GtkWindow* window);

}  // namespace zevrol::webview
