#pragma once
// The main window's size, position and modes, kept between runs in
// $XDG_CONFIG_HOME/org.zevrol.Zevrol/.window-state.json, with the colour
// scheme the page last chose for it, so that the next start sets it before the
// page loads. Visibility is not kept: the window is always shown after start-up.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "webview/desktop_scheme.hpp"

namespace zevrol::webview {

struct WindowState {
  int width = 0;
  int height = 0;
  std::optional<int> x, y;
  bool maximized = false;
  bool fullscreen = false;
  bool decorated = true;
  std::optional<WindowTheme> theme{};  // none before the page first chose one
};

std::filesystem::path window_state_path();  // in the user's configuration folder

// Nothing for a missing, unreadable or implausible file: the window then
// opens at its configured size, centred.
std::optional<WindowState> parse_window_state(std::string_view json, int min_width, int min_height);
std::string window_state_json(const WindowState& state);

std::optional<WindowState> load_window_state(const std::filesystem::path& file, int min_width, int min_height);
// Written to a temporary file and renamed over the old one, so a crash never
// leaves half a file. False when it could not be written.
bool save_window_state(const std::filesystem::path& file, const WindowState& state);

}  // namespace zevrol::webview
