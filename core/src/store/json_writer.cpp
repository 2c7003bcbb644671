/*
 * Appends the fields of a JSON object to a string owned elsewhere. Each value goes through key
 * first, which places the comma by means of first_, so a value written without it would break the
 * syntax.
 */
#include "store/json_writer.hpp"

#include <fmt/format.h>

namespace zevrol {

// Two fields "a" and "b" come out as "a":1,"b":2, with the comma put before every key but the
// first.
void JsonObjectWriter::key(std::string_view name) {
  if (!first_) out_.push_back(',');
  first_ = false;
  append_json_string(out_, name);
  out_.push_back(':');
}

void JsonObjectWriter::string_field(std::string_view name, std::string_view value) {
  key(name);
  append_json_string(out_, value);
}

// An absent value still writes its key, with null; an empty string gives "" instead.
void JsonObjectWriter::optional_string_field(std::string_view name,
                                             const std::optional<std::string>& value) {
  key(name);
  if (value) {
    append_json_string(out_, *value);
  } else {
    out_.append("null");
  }
}

void JsonObjectWriter::bool_field(std::string_view name, bool value) {
  key(name);
  out_.append(value ? "true" : "false");
}

void JsonObjectWriter::int_field(std::string_view name, std::int64_t value) {
  key(name);
  fmt::format_to(std::back_inserter(out_), "{}", value);
}

void JsonObjectWriter::uint_field(std::string_view name, std::uint64_t value) {
  key(name);
  fmt::format_to(std::back_inserter(out_), "{}", value);
}

// The comma goes before each item except the first, so an empty list gives [].
void JsonObjectWriter::string_array_field(std::string_view name,
                                          const std::vector<std::string>& values) {
  key(name);
  out_.push_back('[');
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out_.push_back(',');
    append_json_string(out_, values[i]);
  }
  out_.push_back(']');
}

void write_last_connected_at_field(JsonObjectWriter& object, std::optional<std::int64_t> millis) {
  if (millis) {
    object.int_field("lastConnectedAt", *millis);
  } else {
    // Writes the null by hand straight after the key, since int_field takes only a number.
    object.key("lastConnectedAt");
    object.out().append("null");
  }
}

void write_port_field(JsonObjectWriter& object, std::uint16_t port) {
  object.uint_field("port", port);
}

}  // namespace zevrol
