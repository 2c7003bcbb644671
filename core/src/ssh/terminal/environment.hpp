#pragma once
// Starting a shell with a host's environment variables. Servers seldom
// accept "env" requests, so the shell is started through a small wrapper
// that prints a marker and then reads NAME=value lines from its input,
// exporting each, until an empty line; then it becomes the login shell.

#include <string>
#include <string_view>
#include <vector>

#include "base/secret.hpp"
#include "error/result.hpp"
#include "store/host_input.hpp"

namespace zevrol {

// The remote command (151 bytes); each \001 is turned into 0x01 by printf.
inline constexpr std::string_view kEnvironmentWrapper =
    "exec sh -c 'stty -echo; printf \"\\001zevrol-env\\001\"; while IFS= read -r l && "
    "[ -n \"$l\" ]; do export \"$l\"; done; stty echo; exec \"${SHELL:-/bin/sh}\" -l'";
// What the wrapper prints once it is ready for the variables.
inline constexpr std::string_view kEnvironmentMarker = "\x01zevrol-env\x01";
// The longest line (its line feed included) that a terminal in canonical
// mode takes whole: longer lines are cut at 4,095 bytes.
inline constexpr std::size_t kMaxEnvironmentLine = 4094;

// When `buffer` holds the marker: removes everything up to and including its
// first occurrence and gives true.
bool take_through_marker(std::string& buffer);

// The lines the wrapper reads: "NAME=value\n" per variable, in order, then
// one empty line. Every variable is checked first, because a line feed or
// carriage return in a value would end the wrapper's loop early and let the
// rest run as commands, other control characters are taken by the terminal
// (interrupt, end of input, erase), and a longer line is cut by it.
Result<SecretString> environment_lines(std::string_view host_label, const std::vector<EnvVar>& vars);

}  // namespace zevrol
