#include <gtest/gtest.h>

#include "text/unicode.hpp"

namespace zevrol {
namespace {

TEST(Unicode, CaseMappingAndWhiteSpace) {
  EXPECT_EQ(lower_case("WEB-01.Example.COM"), "web-01.example.com");
  EXPECT_EQ(lower_case("\xC3\x84"
                       "BC"),
            "\xC3\xA4"
            "bc");                                                     // Ä
  EXPECT_EQ(lower_case("\xC4\xB0"), "i\xCC\x87");                      // İ: full mapping, two code points
  EXPECT_EQ(trim_white_space("\xE2\x80\x83 a b\t\n\xC2\xA0"), "a b");  // em space, nbsp
  EXPECT_EQ(trim_white_space("   "), "");
  EXPECT_EQ(code_point_count("\xD0\xB0\xD0\xB1"), 2u);
  EXPECT_FALSE(is_valid_utf8("\xC3"));
}

}  // namespace
}  // namespace zevrol
