/*
 * Picks the command to type into a new shell and turns it into keystrokes, with Enter as a
 * carriage return.
 */
#include "ssh/terminal/startup_command.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

#include "text/unicode.hpp"

namespace zevrol {

namespace {

std::string_view trim_end_white_space(std::string_view text) {
  int32_t end = static_cast<int32_t>(text.size());
  while (end > 0) {
    int32_t prev = end;
    UChar32 c;
    U8_PREV(text.data(), 0, prev, c);
    // A malformed sequence gives a negative c and ends the trim, so its bytes are kept.
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = prev;
  }
  return text.substr(0, static_cast<std::size_t>(end));
}

}  // namespace

std::optional<std::string> choose_startup_command(const std::optional<std::string>& first_command,
                                                  const std::string* host_command) {
  // A first_command that is set wins even when blank: then nothing is typed, not the host's
  // command.
  const std::string* chosen = first_command ? &*first_command : host_command;
  if (chosen == nullptr || trim_white_space(*chosen).empty()) return std::nullopt;
  return *chosen;
}

std::string startup_command_keys(std::string_view command) {
  // Trimmed before the final Enter is added, so the end gets just one: "ls\npwd \n" becomes
  // "ls\rpwd\r".
  std::string keys(trim_end_white_space(command));
  std::replace(keys.begin(), keys.end(), '\n', '\r');
  keys.push_back('\r');
  return keys;
}

}  // namespace zevrol
