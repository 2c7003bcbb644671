// The one base64 decoder: what it accepts and every way a text is refused.

#include <gtest/gtest.h>

#include <string>

#include "base/base64.hpp"
#include "base/bytes.hpp"

namespace zevrol {
namespace {

std::string decoded(std::string_view text, Base64Rules rules = {}) {
  auto bytes = base64_decode(text, rules);
  return bytes ? std::string(text_of(*bytes)) : std::string("(refused)");
}

TEST(Base64, RoundTripsEveryTailLength) {
  const std::string data = "\x00\xff\x10 any bytes\x80\x7f";
  for (std::size_t n = 0; n <= data.size(); ++n) {
    SCOPED_TRACE(n);
    const auto part = bytes_of(std::string_view(data).substr(0, n));
    const std::string padded = base64_encode(part);
    EXPECT_EQ(padded.size() % 4, 0u);
    EXPECT_EQ(decoded(padded), data.substr(0, n));
    EXPECT_EQ(std::string(base64_encode_secret(part).view()), padded);
    const std::string bare = base64_encode_unpadded(part);
    EXPECT_EQ(bare, padded.substr(0, padded.find('=')));
    EXPECT_EQ(decoded(bare, {Base64Padding::Optional}), data.substr(0, n));
  }
  EXPECT_EQ(base64_encode(bytes_of("foobar")), "Zm9vYmFy");
  EXPECT_EQ(base64_encode(bytes_of("fo")), "Zm8=");
}

TEST(Base64, RefusesStrangersPaddingFaultsAndStrayBits) {
  const Base64Rules lines{Base64Padding::Optional, " \t\r\n"};
  struct Case {
    std::string text;
    Base64Rules rules;
    std::string expected;
  };
  const Case cases[] = {
      {"Zm8=", {}, "fo"},
      {"Zm8", {}, "(refused)"},  // padding required
      {"Zm8", {Base64Padding::Optional}, "fo"},
      {"Zm8==", {}, "(refused)"},  // one "=" too many
      {"Zg=", {}, "(refused)"},
      {"Zm=8", {}, "(refused)"},                      // data after the padding
      {"Z", {Base64Padding::Optional}, "(refused)"},  // a lone digit is no byte
      {"Zh==", {}, "(refused)"},                      // stray bits
      {"Zm9=", {}, "(refused)"},
      {"Zm9v\n", {}, "(refused)"},  // nothing is skipped unless asked
      {"Zm\r\n9v YmFy\n", lines, "foobar"},
      {"Zm8=\n", lines, "fo"},
      {std::string("Zm9v\0YmFy", 9), lines, "(refused)"},  // a NUL is no line break
      {"Zm9v\xafmFy", lines, "(refused)"},                 // nor is a byte above 0x7f
      {"Zm9\xff", {}, "(refused)"},
      {"Zm9v-_", {Base64Padding::Optional}, "(refused)"},  // not the URL alphabet
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(decoded(c.text, c.rules), c.expected);
  }
}

}  // namespace
}  // namespace zevrol
