/*
 * Turns the built-in PNG pictures into pixbufs and hands those that decode to GTK as one list, so
 * a damaged picture is left out and reported by the result without costing the others.
 */
#include "webview/window_icon.hpp"

#include <gtk/gtk.h>
#include <spdlog/spdlog.h>

#include "app/config/app_icon.hpp"

namespace zevrol::webview {

namespace {

GdkPixbuf* decode_png(std::span<const unsigned char> png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (loader == nullptr) return nullptr;
  GError* error = nullptr;
  const bool ok =
      gdk_pixbuf_loader_write(loader, png.data(), png.size(), &error) && gdk_pixbuf_loader_close(loader, &error);
  GdkPixbuf* pixbuf = nullptr;
  if (ok) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    // The loader owns this pixbuf: without a reference of our own, the unref below would free it
    // under the caller.
    if (pixbuf != nullptr) g_object_ref(pixbuf);
  } else {
    spdlog::warn("an application icon picture does not decode: {}", error ? error->message : "unknown");
    g_clear_error(&error);
    // GdkPixbuf warns when a loader is dropped unclosed; closing it twice does no harm.
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return pixbuf;
}

}  // namespace

bool set_default_window_icon() {
  GList* pixbufs = nullptr;
  bool all = true;
  for (const auto& image : config::app_icon_images()) {
    if (GdkPixbuf* pixbuf = decode_png(image.png)) {
      pixbufs = g_list_append(pixbufs, pixbuf);
    } else {
      all = false;
    }
  }
  if (pixbufs != nullptr) gtk_window_set_default_icon_list(pixbufs);
  g_list_free_full(pixbufs, g_object_unref);
  return all && pixbufs != nullptr;
}

}  // namespace zevrol::webview
