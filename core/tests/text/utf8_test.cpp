// The lossy reading of bytes that should be UTF-8 text.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/utf8.hpp"

namespace zevrol {
namespace {

TEST(LossyText, ReplacesEachIllFormedSequenceOnce) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  };
  for (const auto& c : std::vector<Case>{
           {"added\n", "added\n"},
           {"caf\xC3\xA9 \xF0\x9F\x94\x91", "caf\xC3\xA9 \xF0\x9F\x94\x91"},
           {"a\xFF"
            "b",
            "a" + r + "b"},
           {"\xE2\x82"
            "x",
            r + "x"},                            // cut short: one replacement
           {"\xF0\x9F\x94", r},                  // cut short at the end
           {"\xC0\xAF", r + r},                  // overlong form: each byte
           {"\xED\xA0\x80", r + r + r},          // a surrogate: each byte
           {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
           {"\x80\x80", r + r},
       }) {
    EXPECT_EQ(lossy_text(c.in), c.out) << c.in;
  }
}

}  // namespace
}  // namespace zevrol
