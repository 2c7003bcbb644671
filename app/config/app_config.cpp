#include "app_config.hpp"

#include <algorithm>
#include <array>

#include "text/ascii.hpp"

namespace zevrol::config {

std::string content_security_policy(std::string_view script_hashes, bool development) {
  std::string script_src = "'self'";
  if (!script_hashes.empty()) {
    script_src += ' ';
    script_src += script_hashes;
  }
  // The page reaches the back end on its own origin ('self'); ws://localhost:1420
  // is the development server's live-reload socket, for development builds only.
  const std::string connect_src = development ? "'self' ws://localhost:1420" : "'self'";
  return "default-src 'self'; "
         "img-src 'self' data: blob:; "
         "style-src 'self' 'unsafe-inline'; "
         "font-src 'self' data:; "
         "connect-src " +
         connect_src +
         "; "
         "script-src " +
         script_src +
         "; "
         "object-src 'none'; base-uri 'none'; form-action 'none'";
}

bool plugin_granted(std::string_view name) {
  static constexpr std::array<std::string_view, 5> granted = {"clipboard_read", "clipboard_write", "dialog_open",
                                                              "open_url", "window_theme"};
  return std::find(granted.begin(), granted.end(), name) != granted.end();
}

bool link_allowed(std::string_view url) {
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7f) return false;
  }
  auto colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string scheme = ascii_lower(url.substr(0, colon));
  const std::string_view rest = url.substr(colon + 1);
  if (scheme == "http" || scheme == "https") {
    // A web address needs a host: "http:" alone or "https:/x" is not one.
    return rest.starts_with("//") && rest.size() > 2 && rest[2] != '/';
  }
  if (scheme == "mailto" || scheme == "tel") return !rest.empty();
  return false;
}

}  // namespace zevrol::config
