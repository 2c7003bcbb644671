/*
 * Checks the shape and order of generated UUIDs, and what moving, copying and wiping a secret
 * string leave behind.
 */
#include <gtest/gtest.h>

#include <regex>

#include "base/secret.hpp"
#include "base/uuid.hpp"

namespace zevrol {
namespace {

TEST(Uuid, Version7IsTimeOrderedAndWellFormed) {
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  auto a = uuid_v7_at(1'700'000'000'000);
  auto b = uuid_v7_at(1'700'000'000'001);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_TRUE(std::regex_match(*a, form)) << *a;
  // The first 48 bits hold the milliseconds: 1,700,000,000,000 is 0x018bcfe56800, written as eight
  // digits, a hyphen and four more.
  EXPECT_EQ(a->substr(0, 13), "018bcfe5-6800");
  EXPECT_LT(*a, *b);
  auto v4 = new_uuid_v4();
  ASSERT_TRUE(v4.ok());
  EXPECT_EQ((*v4)[14], '4');
}

TEST(Secret, MovedFromStringIsEmptyAndCopiesAreIndependent) {
  SecretString a("hunter2-long-enough-to-leave-the-small-buffer");
  SecretString b = std::move(a);
  EXPECT_TRUE(a.empty());  // NOLINT: moved-from is specified as empty here
  EXPECT_EQ(b.view(), "hunter2-long-enough-to-leave-the-small-buffer");
  SecretString c = b;
  b.wipe();
  EXPECT_TRUE(b.empty());
  // The copy was taken before the wipe, so its 45 characters must survive it.
  EXPECT_EQ(c.size(), 45u);
}

}  // namespace
}  // namespace zevrol
