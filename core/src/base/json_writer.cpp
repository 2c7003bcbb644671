/*
 * Builds JSON by appending to a string the caller owns. The field methods go through key(), which
 * places the comma, so a value must follow before the next key. Names are not checked for
 * duplicates. The UTF-8 check serves append_json_string, which asks it for a length at a byte of
 * 0x80 or more.
 */
#include "base/json_writer.hpp"

#include <fmt/format.h>

namespace zevrol {

// The text must not be empty: the first byte is read before any look at the size.
std::size_t utf8_sequence_length(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t n = 0;
  unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
  if (lead < 0x80) return 1;
  // 0x80..0xBF only continue a sequence, and 0xC0 and 0xC1 could only start overlong forms of
  // ASCII, so these leads end in the 0 below.
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4;
    // A smaller second byte would spell a code point below U+10000, which fits in three bytes.
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  // The size is tested first, so a sequence cut off at the end gives 0 before a missing byte is
  // read. E2 82 AC passes and gives 3; ED A0 80 fails, as A0 is above 9F.
  if (text.size() < n || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < n; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return n;
}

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

void JsonObjectWriter::optional_string_field(std::string_view name, const std::optional<std::string>& value) {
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

void JsonObjectWriter::optional_int_field(std::string_view name, std::optional<std::int64_t> value) {
  if (value) {
    int_field(name, *value);
  } else {
    key(name);
    out_.append("null");
  }
}

void JsonObjectWriter::uint_field(std::string_view name, std::uint64_t value) {
  key(name);
  fmt::format_to(std::back_inserter(out_), "{}", value);
}

void JsonObjectWriter::string_array_field(std::string_view name, const std::vector<std::string>& values) {
  key(name);
  out_.push_back('[');
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out_.push_back(',');
    append_json_string(out_, values[i]);
  }
  out_.push_back(']');
}

}  // namespace zevrol
