/*
 * Passes listed signal names through and wraps any other in Custom("..."), escaping it byte by
 * byte.
 */
#include "ssh/terminal/exit_signal.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace zevrol {

namespace {
constexpr std::array<std::string_view, 12> kStandardSignals = {"ABRT", "ALRM", "FPE",  "HUP",  "ILL",  "INT",
                                                               "KILL", "PIPE", "QUIT", "SEGV", "TERM", "USR1"};
}

std::string exit_signal_text(std::string_view name) {
  // The match is exact, case and prefix included: "SIGKILL" becomes Custom("SIGKILL").
  if (std::find(kStandardSignals.begin(), kStandardSignals.end(), name) != kStandardSignals.end()) {
    return std::string(name);
  }
  std::string text = "Custom(\"";
  for (char c : name) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      text.push_back('\\');
      text.push_back(c);
    } else if (b < 0x20 || b == 0x7F) {
      text += fmt::format("\\u{{{:x}}}", b);
    } else {
      text.push_back(c);
    }
  }
  text += "\")";
  return text;
}

}  // namespace zevrol
