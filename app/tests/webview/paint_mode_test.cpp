/*
 * Lays out a small folder for each case and checks that has_render_node says yes only when a
 * render node's name is in it.
 */
#include "webview/paint_mode.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace zevrol::webview {
namespace {

TEST(PaintMode, AGpuIsARenderNodeInTheDriFolder) {
  struct Case {
    const char* name;
    std::vector<std::string> entries;  // files made in the folder; none at all: no folder
    bool gpu;
  } cases[] = {
      {"a render node", {"card0", "renderD128"}, true},
      {"a card without a render node", {"card0"}, false},
      {"an empty folder", {""}, false},
      {"no folder", {}, false},
  };
  // The process id in the name keeps test runs at the same time out of each other's folder.
  const auto root = std::filesystem::temp_directory_path() / ("zevrol-dri-" + std::to_string(::getpid()));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from nothing; otherwise the first case's renderD128 would still be there
    // for the next.
    std::filesystem::remove_all(root);
    if (!c.entries.empty()) std::filesystem::create_directories(root);
    for (const auto& entry : c.entries) {
      if (!entry.empty()) std::ofstream(root / entry).put('\n');
    }
    EXPECT_EQ(has_render_node(root), c.gpu);
  }
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace zevrol::webview
