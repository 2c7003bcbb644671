/*
 * Turns a terminal's status into the compact JSON object the page reads: the state name first,
 * then the fields of whichever alternative the variant holds. Connecting and connected have no
 * fields, so their object ends after the state.
 */
#include "ssh/terminal/terminal_sink.hpp"

#include <fmt/format.h>

#include "base/json_writer.hpp"

namespace zevrol {

namespace {

template <class Number>
void append_optional_number(std::string& out, const std::optional<Number>& value) {
  if (value) {
    out += fmt::format("{}", *value);
  } else {
    out += "null";
  }
}

}  // namespace

const char* terminal_state_name(const TerminalStatus& status) {
  // Looked up by the variant's index, so the order must match the alternatives of TerminalStatus.
  // One added or moved there but not here would give a wrong name or a read past the end.
  static constexpr const char* kNames[] = {"connecting", "connected", "waiting", "locked", "ended", "failed"};
  return kNames[status.index()];
}

// A third attempt due in 4 seconds starts {"state":"waiting","attempt":3,"retryInSecs":4, and the
// reason follows.
std::string terminal_status_json(const TerminalStatus& status) {
  std::string out = "{\"state\":";
  append_json_string(out, terminal_state_name(status));
  if (const auto* waiting = std::get_if<terminal_status::Waiting>(&status)) {
    out += fmt::format(",\"attempt\":{},\"retryInSecs\":{},\"reason\":", waiting->attempt, waiting->retry_in_secs);
    append_json_string(out, waiting->reason);
  } else if (const auto* locked = std::get_if<terminal_status::Locked>(&status)) {
    out += ",\"reason\":";
    append_json_string(out, locked->reason);
  } else if (const auto* ended = std::get_if<terminal_status::Ended>(&status)) {
    out += ",\"exitStatus\":";
    append_optional_number(out, ended->exit_status);
    out += ",\"signal\":";
    if (ended->signal) {
      append_json_string(out, *ended->signal);
    } else {
      out += "null";
    }
  } else if (const auto* failed = std::get_if<terminal_status::Failed>(&status)) {
    out += ",\"code\":";
    append_json_string(out, failed->code);
    out += ",\"message\":";
    append_json_string(out, failed->message);
  }
  out += '}';
  return out;
}

}  // namespace zevrol
