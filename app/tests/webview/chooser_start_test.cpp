/*
 * Takes one temporary home folder through three states, no .ssh, .ssh as a plain file and .ssh as
 * a folder, and checks the start folder given for each.
 */
#include "webview/chooser_start.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace zevrol::webview {
namespace {

TEST(ChooserStart, OpensInTheSshFolderWhenThereIsOneElseInTheHomeFolder) {
  std::string pattern = (std::filesystem::temp_directory_path() / "zevrol-chooser-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path home = pattern;
  EXPECT_EQ(chooser_start_folder(home.string()), home.string()) << "no ~/.ssh yet";
  std::ofstream(home / ".ssh") << "a file, not a folder";
  EXPECT_EQ(chooser_start_folder(home.string()), home.string());
  // The file has to go first: create_directory makes no folder where a plain file holds the name.
  std::filesystem::remove(home / ".ssh");
  std::filesystem::create_directory(home / ".ssh");
  EXPECT_EQ(chooser_start_folder(home.string()), (home / ".ssh").string());
  EXPECT_EQ(chooser_start_folder(""), "");
  std::filesystem::remove_all(home);
}

}  // namespace
}  // namespace zevrol::webview
