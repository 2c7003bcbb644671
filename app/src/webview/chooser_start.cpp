/*
 * Picks a start folder: .ssh under the given home when that is a directory, otherwise the home
 * itself, and an empty string for an empty home.
 */
#include "webview/chooser_start.hpp"

#include <filesystem>
#include <system_error>

namespace zevrol::webview {

std::string chooser_start_folder(std::string_view home) {
  if (home.empty()) return {};
  const std::filesystem::path ssh = std::filesystem::path(home) / ".ssh";
  std::error_code error;
  // With the error code, a failed lookup counts as "no directory" and doesn't throw.
  if (std::filesystem::is_directory(ssh, error)) return ssh.string();
  return std::string(home);
}

}  // namespace zevrol::webview
