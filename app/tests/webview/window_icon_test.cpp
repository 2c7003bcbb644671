#include "webview/window_icon.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <vector>

#include "app/config/app_icon.hpp"

namespace zevrol::webview {
namespace {

// The pictures are rendered by the build: each must be a PNG of the size it
// claims, with the tile's transparent corners (an opaque square would mean
// the drawing lost its alpha on the way).
TEST(WindowIcon, EveryBuiltPictureIsAPngOfItsSizeWithTransparentCorners) {
  std::vector<int> sizes;
  for (const auto& image : config::app_icon_images()) {
    sizes.push_back(image.size);
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    ASSERT_NE(loader, nullptr);
    ASSERT_TRUE(gdk_pixbuf_loader_write(loader, image.png.data(), image.png.size(), nullptr));
    ASSERT_TRUE(gdk_pixbuf_loader_close(loader, nullptr));
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    ASSERT_NE(pixbuf, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), image.size);
    EXPECT_EQ(gdk_pixbuf_get_height(pixbuf), image.size);
    ASSERT_TRUE(gdk_pixbuf_get_has_alpha(pixbuf)) << image.size;
    const guchar* corner = gdk_pixbuf_read_pixels(pixbuf);
    EXPECT_EQ(corner[3], 0) << "the top left corner of the " << image.size << " px picture";
    g_object_unref(loader);
  }
  EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 128}));
}

TEST(WindowIcon, BecomesTheDefaultIconOfNewWindows) {
  ASSERT_TRUE(set_default_window_icon());
  GList* icons = gtk_window_get_default_icon_list();
  EXPECT_EQ(g_list_length(icons), config::app_icon_images().size());
  g_list_free(icons);
}

}  // namespace
}  // namespace zevrol::webview
