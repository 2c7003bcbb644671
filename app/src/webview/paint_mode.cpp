#include "webview/paint_mode.hpp"

#include <epoxy/gl.h>
#include <spdlog/spdlog.h>

#include <array>
#include <string>

namespace zevrol::webview {

namespace {
constexpr const char* kCpuRendering = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

// The renderer's name, or nothing when no GL context can be made here.
std::string gl_renderer(GtkWindow* window) {
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  if (surface == nullptr) return {};
  GError* error = nullptr;
  GdkGLContext* context = gdk_window_create_gl_context(surface, &error);
  if (context == nullptr || !gdk_gl_context_realize(context, &error)) {
    g_clear_error(&error);
    if (context != nullptr) g_object_unref(context);
    return {};
  }
  gdk_gl_context_make_current(context);
  const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  std::string renderer = name != nullptr ? name : "";
  gdk_gl_context_clear_current();
  g_object_unref(context);
  return renderer;
}
}  // namespace

bool is_software_renderer(std::string_view gl_renderer) {
  static constexpr std::array<std::string_view, 3> software = {"llvmpipe", "softpipe", "Software Rasterizer"};
  for (const auto name : software) {
    if (gl_renderer.find(name) != std::string_view::npos) return true;
  }
  return false;
}

void choose_paint_mode(GtkWindow* window) {
  if (g_getenv(kCpuRendering) != nullptr) return;
  const std::string renderer = gl_renderer(window);
  if (!is_software_renderer(renderer)) return;
  spdlog::debug("the GL renderer is {}: the page is painted on the CPU", renderer);
  g_setenv(kCpuRendering, "1", FALSE);
}

}  // namespace zevrol::webview
