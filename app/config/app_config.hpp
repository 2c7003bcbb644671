#pragma once
// The fixed description of the program: who it is, its one window, the
// content-security policy of its page and what the page may ask of the window.
// Nothing here changes while the program runs.

#include <cstdint>
#include <string>
#include <string_view>

namespace zevrol::config {

inline constexpr std::string_view kProductName = "Zevrol";
inline constexpr std::string_view kExecutableName = "zevrol";
inline constexpr std::string_view kApplicationId = "org.zevrol.Zevrol";

struct Rgb {
  std::uint8_t r, g, b;
};

struct WindowConfig {
  std::string_view label;
  std::string_view page;  // a path of the asset table
  std::string_view title;
  int width, height;  // the inner size, logical pixels
  int min_width, min_height;
  bool visible_when_created;
  Rgb background;
};

inline constexpr WindowConfig kMainWindow{
    .label = "main",
    .page = "/index.html",
    .title = "Zevrol",
    .width = 1280,
    .height = 820,
    .min_width = 820,
    .min_height = 520,
    .visible_when_created = false,
    .background = {0x01, 0x01, 0x02},
};

// The page's origin: the scheme is registered secure and CORS-enabled.
inline constexpr std::string_view kScheme = "zevrol";
inline constexpr std::string_view kOrigin = "zevrol://app";

// A development build (-DZEVROL_DEV_SERVER=ON) lets the page reach the
// development server's live-reload socket; a shipped build never does.
#ifdef ZEVROL_DEV_SERVER
inline constexpr bool kDevelopmentBuild = true;
#else
inline constexpr bool kDevelopmentBuild = false;
#endif

// The policy /index.html is served with; `script_hashes` are added to
// script-src. object-src, base-uri and form-action are closed so that an
// injected <object>, <base> or <form> cannot load or send anything.
// `development` adds the development server's socket to connect-src.
std::string content_security_policy(std::string_view script_hashes, bool development = kDevelopmentBuild);

// Platform helpers the page may call (`plugin:<name>`); the program's own
// commands carry no entry and are open to the main view.
bool plugin_granted(std::string_view name);

// The link opener's scope: http, https, mailto and tel addresses only.
bool link_allowed(std::string_view url);

}  // namespace zevrol::config
