/*
 * Follows a window's size, position, mode and theme from the struct to JSON text, into a file and
 * back. parse_window_state gets the smallest width and height allowed and refuses the whole text
 * when the size is unusable, but a half position or an unknown theme costs only that part.
 * save_window_state and load_window_state take the same round trip through the disk.
 */
#include "webview/window_state.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace zevrol::webview {
namespace {

TEST(WindowState, ReadsWhatItWroteAndRefusesWhatCannotBeRight) {
  // 819 and 519 are each one below the 820 by 520 passed in the loop. A size must be a whole
  // number in JSON, so "1000" as text and 1000.5 are refused too.
  struct Case {
    const char* json;
    bool usable;
  } cases[] = {
      {R"({"width":1000,"height":700,"x":10,"y":20,"maximized":true})", true},
      {R"({"width":1000,"height":700})", true},
      {R"({"width":819,"height":700})", false},  // below the minimum size
      {R"({"width":1000,"height":519})", false},
      {R"({"width":"1000","height":700})", false},
      {R"({"width":1000.5,"height":700})", false},
      {R"({"width":99999999,"height":700})", false},
      {R"({"height":700})", false},
      {R"([1000,700])", false},
      {"{", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_window_state(c.json, 820, 520).has_value(), c.usable) << c.json;

  // The file's members in name order, as every file written so far has them.
  EXPECT_EQ(window_state_json({.width = 1000, .height = 700, .x = -4, .y = 20, .fullscreen = true}),
            R"({"decorated":true,"fullscreen":true,"height":700,"maximized":false,"width":1000,"x":-4,"y":20})");
  // With y unset, x is left out as well, so a written file holds both coordinates or neither.
  EXPECT_EQ(window_state_json({.width = 1000, .height = 700, .x = 10, .y = std::nullopt}),
            R"({"decorated":true,"fullscreen":false,"height":700,"maximized":false,"width":1000})");

  // This text lacks y and decorated: the lone x is dropped, and decorated counts as true when
  // absent.
  const auto s = parse_window_state(R"({"width":1000,"height":700,"x":10,"fullscreen":true})", 820, 520);
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->x.has_value()) << "a position needs both coordinates";
  EXPECT_TRUE(s->fullscreen);
  EXPECT_TRUE(s->decorated);
}

TEST(WindowState, KeepsThePagesThemeAndDropsOneItDoesNotKnow) {
  struct Case {
    const char* theme_json;
    std::optional<WindowTheme> theme;
  } cases[] = {
      {R"("dark")", WindowTheme::dark},
      {R"("light")", WindowTheme::light},
      {R"("system")", WindowTheme::system},
      {R"("Dark")", std::nullopt},
      {R"(1)", std::nullopt},
      {R"(null)", std::nullopt},
  };
  for (const auto& c : cases) {
    const std::string json = std::string(R"({"width":1000,"height":700,"theme":)") + c.theme_json + "}";
    const auto s = parse_window_state(json, 820, 520);
    // The state must parse in every case, also with a bad theme, so that the saved size is not
    // lost with it.
    ASSERT_TRUE(s) << json;
    EXPECT_EQ(s->theme, c.theme) << json;
    if (c.theme) {
      EXPECT_EQ(parse_window_state(window_state_json(*s), 820, 520)->theme, c.theme) << json;
    }
  }
  EXPECT_EQ(window_state_json(
                {.width = 1000, .height = 700, .x = std::nullopt, .y = std::nullopt, .theme = WindowTheme::light}),
            R"({"decorated":true,"fullscreen":false,"height":700,"maximized":false,"theme":"light","width":1000})");
}

TEST(WindowState, SavesAtomicallyIntoAPrivateFolder) {
  // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the X
  // characters.
  char tmpl[] = "/tmp/zevrol-window-state-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  // This folder is not made here: save_window_state has to create it, and with access for the
  // owner alone.
  const std::filesystem::path dir = std::filesystem::path(tmpl) / "org.zevrol.Zevrol";
  const auto file = dir / ".window-state.json";
  WindowState state{.width = 1100, .height = 750, .x = -40, .y = 30, .maximized = true};
  ASSERT_TRUE(save_window_state(file, state));
  EXPECT_EQ(std::filesystem::status(dir).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  EXPECT_FALSE(std::filesystem::exists(file.string() + ".tmp"));
  const auto back = load_window_state(file, 820, 520);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width, 1100);
  EXPECT_EQ(back->height, 750);
  EXPECT_EQ(back->x, -40);  // a window partly off the left edge of the screen
  EXPECT_TRUE(back->maximized);
  // A missing file gives an empty result, as on a first start, and no exception.
  EXPECT_FALSE(load_window_state(dir / "missing.json", 820, 520));
  std::filesystem::remove_all(tmpl);
}

}  // namespace
}  // namespace zevrol::webview
