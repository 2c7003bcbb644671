/*
 * Checks a host's variables, turns them into the wrapper's input and finds the wrapper's marker in
 * early output. The session builds the lines before it starts the wrapper and sends them once the
 * marker is taken. One bad variable refuses the whole list.
 */
#include "ssh/terminal/environment.hpp"

#include <fmt/format.h>

namespace zevrol {

namespace {

bool is_shell_name(std::string_view name) {
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  if (name.empty() || !letter(name[0])) return false;
  for (char c : name) {
    if (!letter(c) && !(c >= '0' && c <= '9')) return false;
  }
  return true;
}

bool has_terminal_control(std::string_view value) {
  for (char c : value) {
    // Unsigned, because where char is signed the UTF-8 bytes from 0x80 up would be negative and
    // count as control characters.
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) return true;
  }
  return false;
}

}  // namespace

static_assert(kEnvironmentWrapper.size() == 151);

bool take_through_marker(std::string& buffer) {
  const auto at = buffer.find(kEnvironmentMarker);
  // Without a match the buffer stays whole, so a marker split between two chunks is found once the
  // rest is appended.
  if (at == std::string::npos) return false;
  buffer.erase(0, at + kEnvironmentMarker.size());
  return true;
}

Result<SecretString> environment_lines(std::string_view host_label, const std::vector<EnvVar>& vars) {
  SecretString lines;
  for (const auto& var : vars) {
    if (!is_shell_name(var.name)) {
      return invalid(
          fmt::format("The environment variable \"{}\" of {} can't be sent: a name has only letters, digits and "
                      "underscores. Edit the host's variables to connect.",
                      var.name, host_label));
    }
    if (has_terminal_control(var.value.view())) {
      return invalid(
          fmt::format("The environment variable {} of {} can't be sent: its value holds a line break or another "
                      "control character. Edit the host's variables to connect.",
                      var.name, host_label));
    }
    // The 1s are '=' and the line feed: a 4-byte name can have a value of 4,088 bytes (4,094 in
    // all), not 4,089.
    if (var.name.size() + 1 + var.value.size() + 1 > kMaxEnvironmentLine) {
      return invalid(
          fmt::format("The environment variable {} of {} can't be sent: with its name it is longer than {} "
                      "bytes. Edit the host's variables to connect.",
                      var.name, host_label, kMaxEnvironmentLine - 1));
    }
    lines.append(var.name);
    lines.push_back('=');
    lines.append(var.value.view());
    lines.push_back('\n');
  }
  // An empty value still gives "NAME=", so only this line ends the wrapper's loop.
  lines.push_back('\n');
  return lines;
}

}  // namespace zevrol
