/*
 * Looks for a directory entry whose name begins with renderD and, when none is found and the
 * variable is unset, sets it to 1.
 */
#include "webview/paint_mode.hpp"

#include <glib.h>
#include <spdlog/spdlog.h>

#include <system_error>

namespace zevrol::webview {

namespace {
constexpr const char* kCpuRendering = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
}  // namespace

bool has_render_node(const std::filesystem::path& dri) {
  std::error_code error;
  // The error_code overloads don't throw: a missing or unreadable directory ends the loop and
  // reads as no render node.
  for (std::filesystem::directory_iterator it(dri, error), end; !error && it != end; it.increment(error)) {
    if (it->path().filename().string().rfind("renderD", 0) == 0) return true;
  }
  return false;
}

void choose_paint_mode() {
  if (g_getenv(kCpuRendering) != nullptr || has_render_node("/dev/dri")) return;
  spdlog::debug("no GPU render node: the page is painted on the CPU");
  g_setenv(kCpuRendering, "1", FALSE);
}

}  // namespace zevrol::webview
