#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "text/ascii.hpp"
#include "text/header_list.hpp"

namespace zevrol {
namespace {

TEST(Ascii, CaseIgnoresOnlyAsciiLetters) {
  struct Case {
    std::string_view a, b;
    bool equal;
  };
  const Case cases[] = {
      {"WAL", "wal", true}, {"Content-TYPE", "content-type", true},
      {"wal", "wa", false}, {"\xC3\x84", "\xC3\xA4", false},  // Ä and ä: not ASCII, compared as bytes
      {"[", "{", false},                                      // 0x5B and 0x7B differ by 0x20 but are no letters
  };
  for (const auto& c : cases) EXPECT_EQ(ascii_equal_ignoring_case(c.a, c.b), c.equal) << c.a << " " << c.b;
  EXPECT_EQ(ascii_lower("HTTPS://Zevrol\xC3\x84"), "https://zevrol\xC3\x84");
  EXPECT_TRUE(ascii_starts_with_ignoring_case("ZEVROL://app/x", "zevrol://app"));
  EXPECT_FALSE(ascii_starts_with_ignoring_case("zevrol:/", "zevrol://app"));
}

TEST(Ascii, SameAnswerUnderAnyLocale) {
  // GTK sets the C locale from the environment; a Turkish one changes std::tolower('I').
  const std::string before = std::setlocale(LC_ALL, nullptr);
  for (const char* name : {"tr_TR.UTF-8", "C.UTF-8", ""}) {
    std::setlocale(LC_ALL, name);
    EXPECT_EQ(ascii_lower("INFO"), "info") << name;
    EXPECT_TRUE(ascii_equal_ignoring_case("LIBSSH", "libssh")) << name;
  }
  std::setlocale(LC_ALL, before.c_str());
}

TEST(HeaderList, FindsTheFirstByNameInAnyCase) {
  const HeaderList headers{{"Origin", "zevrol://app"}, {"x-zevrol-terminal", "a"}, {"X-Zevrol-Terminal", "b"}};
  EXPECT_EQ(find_header(headers, "origin"), "zevrol://app");
  EXPECT_EQ(find_header(headers, "X-ZEVROL-TERMINAL"), "a");
  EXPECT_EQ(find_header(headers, "Content-Type"), std::nullopt);
}

}  // namespace
}  // namespace zevrol
