/*
 * Turns JSON arguments into a Target or a TerminalSize, or into a Parsed failure that carries the
 * reason. Both readers pull their fields through a RecordReader and look at ok() before they hand
 * a value back, so a half-read record does not leave them as a result.
 */
#include "commands/terminal/terminal_readers.hpp"

namespace zevrol::app {

Parsed<Target> read_target(const Json& value) {
  RecordReader record(value, "internally tagged enum Target");
  const std::string kind = record.required<std::string>("kind", to_text);
  // Checked before the other fields, because kind decides which of them are asked for.
  if (!record.ok()) return record.failed<Target>();
  if (kind == "host") {
    StoredTarget target;
    target.host_id = record.required<std::string>("hostId", to_text);
    if (!record.ok()) return record.failed<Target>();
    return Target(std::move(target));
  }
  if (kind == "quick") {
    QuickTarget target;
    target.address = record.required<std::string>("address", to_text);
    target.port = record.required<std::uint16_t>("port", to_u16);
    target.username = record.required<std::string>("username", to_text);
    if (!record.ok()) return record.failed<Target>();
    return Target(std::move(target));
  }
  return Parsed<Target>::fail(unknown_variant(kind, {"host", "quick"}));
}

Parsed<TerminalSize> read_terminal_size(const Json& value) {
  TerminalSize size;
  if (value.is_array()) {
    if (value.size() != 2) {
      return Parsed<TerminalSize>::fail(invalid_length(value.size(), "struct TerminalSize with 2 elements"));
    }
    // A record over an empty object, used for take() alone, so a bad array element is reported the
    // way a bad named field is. [80, 24] gives cols 80 and rows 24; [80] has already failed above
    // with length 1.
    RecordReader none(Json::object(), "struct TerminalSize");
    size.cols = none.take(to_u16(value[0]));
    size.rows = none.take(to_u16(value[1]));
    if (!none.ok()) return none.failed<TerminalSize>();
    return size;
  }
  RecordReader record(value, "struct TerminalSize");
  size.cols = record.required<std::uint16_t>("cols", to_u16);
  size.rows = record.required<std::uint16_t>("rows", to_u16);
  if (!record.ok()) return record.failed<TerminalSize>();
  return size;
}

}  // namespace zevrol::app
