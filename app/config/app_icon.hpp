#pragma once
// The application icon's pictures, drawn at build time from the page's own
// icon: what the windows show in the title bar and the task switcher, the
// same whether the program runs from its build folder or is installed.

#include <span>

namespace zevrol::config {

struct IconImage {
  int size;  // width and height, pixels
  std::span<const unsigned char> png;
};

// Smallest first.
std::span<const IconImage> app_icon_images();

}  // namespace zevrol::config
