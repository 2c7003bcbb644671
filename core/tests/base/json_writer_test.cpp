// The one JSON writer: what a string becomes, whatever bytes it holds.

#include <gtest/gtest.h>

#include <string>

#include "base/json_writer.hpp"

namespace zevrol {
namespace {

std::string json_string(std::string_view text) {
  std::string out;
  append_json_string(out, text);
  return out;
}

TEST(JsonWriter, StringsEscapeOnlyWhatTheyMustAndMendBrokenUtf8) {
  // U+FFFD, expected once for each byte that is no part of a well-formed sequence, not once for
  // each broken sequence: the overlong C0 80 gives two, the surrogate ED A0 80 three, and the cut
  // short E2 82 two.
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string text;
    std::string json;
  };
  // The row of control characters gives its length, 9, because it begins with a NUL, where a plain
  // literal would end. Its last byte, 0x7f, passes through unescaped, as the slash does in the row
  // before.
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"q\"b\\s/", "\"q\\\"b\\\\s/\""},
      {std::string("\0\x01\b\f\n\r\t\x1f\x7f", 9), "\"\\u0000\\u0001\\b\\f\\n\\r\\t\\u001f\x7f\""},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
      {"a\xFF"
       "b",
       "\"a" + fffd + "b\""},                                         // a byte that starts nothing
      {"\xC0\x80", "\"" + fffd + fffd + "\""},                        // overlong
      {"\xED\xA0\x80", "\"" + fffd + fffd + fffd + "\""},             // a surrogate
      {"\xF4\x90\x80\x80", "\"" + fffd + fffd + fffd + fffd + "\""},  // above U+10FFFF
      {"end\xE2\x82", "\"end" + fffd + fffd + "\""},                  // cut short
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(json_string(c.text), c.json);
  }
}

TEST(JsonWriter, ObjectsAreCompactInFieldOrder) {
  std::string out;
  JsonObjectWriter object(out);
  object.string_field("s", "x");
  // An absent optional is written as null, so its key still appears in the object.
  object.optional_string_field("none", std::nullopt);
  object.optional_int_field("at", 7);
  object.optional_int_field("never", std::nullopt);
  object.bool_field("b", false);
  object.int_field("i", -3);
  object.uint_field("u", 65535);
  object.string_array_field("tags", {"a", "b"});
  object.close();
  EXPECT_EQ(out,
            "{\"s\":\"x\",\"none\":null,\"at\":7,\"never\":null,\"b\":false,\"i\":-3,\"u\":65535,"
            "\"tags\":[\"a\",\"b\"]}");
}

}  // namespace
}  // namespace zevrol
