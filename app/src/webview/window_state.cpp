/*
 * Turns the main window's state into a small JSON file and back. Loading reads a bounded piece of
 * the file and passes it to the parser, which refuses the whole state when the size is missing or
 * implausible but lets the other members fall back one by one. Saving goes the other way: the JSON
 * is built first, written beside the target, and moved into place once it is complete. Nothing
 * here throws on a bad value; callers see an empty optional or false.
 */
#include "webview/window_state.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <iterator>

#include "app/config/app_config.hpp"
#include "base/json_writer.hpp"
#include "call/json_value.hpp"

namespace zevrol::webview {

namespace {
// Larger than any screen: a value beyond it is a damaged file.
constexpr int kMaxExtent = 32768;

// Negative values pass, since x and y may lie left of or above the origin. The range is checked on
// the wide value before the cast, so 40000 is refused, and so is 800.0, which is not an integer in
// JSON.
std::optional<int> read_int(const app::Json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_number_integer()) return std::nullopt;
  const auto v = it->get<long long>();
  if (v < -kMaxExtent || v > kMaxExtent) return std::nullopt;
  return static_cast<int>(v);
}

constexpr std::array<std::pair<WindowTheme, std::string_view>, 3> kThemeNames = {
    {{WindowTheme::dark, "dark"}, {WindowTheme::light, "light"}, {WindowTheme::system, "system"}}};

std::optional<WindowTheme> read_theme(const app::Json& j) {
  auto it = j.find("theme");
  if (it == j.end() || !it->is_string()) return std::nullopt;
  const auto& name = it->get_ref<const std::string&>();
  for (const auto& [theme, known] : kThemeNames) {
    if (name == known) return theme;
  }
  // A name not in the table counts as no choice, and the rest of the state still loads.
  return std::nullopt;
}

std::string_view theme_name(WindowTheme theme) {
  for (const auto& [known, name] : kThemeNames) {
    if (known == theme) return name;
  }
  return "system";
}

bool read_bool(const app::Json& j, const char* key, bool fallback) {
  auto it = j.find(key);
  if (it == j.end()) return fallback;
  auto flag = app::to_bool(*it);
  return flag.ok() ? flag.value() : fallback;
}
}  // namespace

std::filesystem::path window_state_path() {
  return std::filesystem::path(g_get_user_config_dir()) / std::string(config::kApplicationId) / ".window-state.json";
}

std::optional<WindowState> parse_window_state(std::string_view json, int min_width, int min_height) {
  // The commands' reader: a damaged file nested deep builds no deep tree.
  const auto parsed = app::parse_json_arguments(json);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const app::Json& j = *parsed;
  WindowState s;
  auto w = read_int(j, "width");
  auto h = read_int(j, "height");
  // The size is the one part that must be there; without a usable one the whole state is dropped.
  if (!w || !h || *w < min_width || *h < min_height) return std::nullopt;
  s.width = *w;
  s.height = *h;
  s.x = read_int(j, "x");
  s.y = read_int(j, "y");
  // A position counts only as a pair: {"width":900,"height":700,"x":10} loads as 900 by 700 with
  // neither x nor y, provided the minimums allow that size.
  if (!s.x || !s.y) s.x = s.y = std::nullopt;
  s.maximized = read_bool(j, "maximized", false);
  s.fullscreen = read_bool(j, "fullscreen", false);
  s.decorated = read_bool(j, "decorated", true);
  s.theme = read_theme(j);
  return s;
}

std::string window_state_json(const WindowState& s) {
  // Members in name order, as the files written so far have them.
  std::string out;
  JsonObjectWriter object(out);
  object.bool_field("decorated", s.decorated);
  object.bool_field("fullscreen", s.fullscreen);
  object.int_field("height", s.height);
  object.bool_field("maximized", s.maximized);
  // Left out when unset, so that reading the file back gives no theme again and not a default one.
  if (s.theme) object.string_field("theme", theme_name(*s.theme));
  object.int_field("width", s.width);
  if (s.x && s.y) {
    object.int_field("x", *s.x);
    object.int_field("y", *s.y);
  }
  object.close();
  return out;
}

std::optional<WindowState> load_window_state(const std::filesystem::path& file, int min_width, int min_height) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text;
  // The file is ours and tiny; anything large is not it.
  text.resize(64 * 1024);
  // A file shorter than the buffer sets the stream's fail bit, which is expected here: gcount()
  // tells how much really came, and the text is cut to that.
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  return parse_window_state(text, min_width, min_height);
}

bool save_window_state(const std::filesystem::path& file, const WindowState& state) {
  std::error_code ec;
  const auto dir = file.parent_path();
  if (!std::filesystem::exists(dir, ec)) {
    std::filesystem::create_directories(dir, ec);
    if (ec) return false;
    // Only a folder made just now gets the private mode; one that already existed keeps its own.
    chmod(dir.c_str(), 0700);
  }
  const auto tmp = file.string() + ".tmp";
  const std::string text = window_state_json(state);
  const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  const bool closed = close(fd) == 0;
  // The order matters: the old file is replaced only after a full write and a good close. A short
  // write counts as a failure, and the temporary file is then removed.
  if (!written || !closed || rename(tmp.c_str(), file.c_str()) != 0) {
    unlink(tmp.c_str());
    return false;
  }
  return true;
}

}  // namespace zevrol::webview
