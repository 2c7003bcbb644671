// The arguments of the page's platform helpers (`plugin:<name>`), read as
// each helper reads them, and the chooser's answer for a path of any bytes.
// Nothing may throw: a wrong argument is a refusal, never an exception.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>

#include "webview/platform_args.hpp"

using namespace zevrol::webview;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const char* name : {"clipboard_write", "dialog_open", "open_url", "window_theme"}) {
    auto read = read_helper_args(name, text);
    if (const auto* refusal = std::get_if<zevrol::app::CommandReply>(&read)) {
      if (refusal->ok) std::abort();
      continue;
    }
    const HelperArgs& args = std::get<HelperArgs>(read);
    for (const char* key : {"text", "title", "url", "theme"}) (void)text_member(args, key);
    (void)flag_member(args, "directory", false);
  }
  // A path as the chooser gives it: the bytes up to the first NUL.
  const zevrol::app::CommandReply chosen = chosen_path_reply(text.c_str());
  if (chosen.json.empty()) std::abort();
  return 0;
}
