// The cache of typed passwords: its key, copies out, replacement and removal.
// (The one place for these rules; the sign-in tests show the cache in use.)
#include <gtest/gtest.h>

#include <string>

#include "ssh/auth/password_cache.hpp"
#include "ssh/route/route.hpp"

namespace zevrol {
namespace {

Hop hop(std::string user, std::string address, std::uint16_t port) {
  Hop h;
  h.label = address;
  h.address = std::move(address);
  h.username = std::move(user);
  h.port = port;
  return h;
}

TEST(PasswordCache, TheKeyIsTheUserTheAddressInLowerCaseAndThePort) {
  struct Case {
    Hop hop;
    std::string key;
  };
  const Case cases[] = {
      {hop("Ann", "Box.Example.COM", 22), "Ann@box.example.com:22"},
      {hop("root", "ÀÉÎ.example", 2222), "root@àéî.example:2222"},
      // Full mappings: a capital I with a dot above becomes "i" and a combining dot.
      {hop("u", "İSTANBUL", 65535), "u@i\u0307stanbul:65535"},
      {hop("a@b", "::1", 1), "a@b@::1:1"},
      {hop("Ann", "ÉCOLE.example", 2200), "Ann@école.example:2200"},
  };
  for (const auto& c : cases) EXPECT_EQ(hop_password_key(c.hop), c.key);
}

TEST(PasswordCache, AnotherCaseOfTheAddressSharesTheEntryAnotherUserOrPortDoesNot) {
  struct Case {
    Hop stored;
    Hop other;
    bool shared;
  };
  const Case cases[] = {
      {hop("ann", "Box.Example", 22), hop("ann", "box.example", 22), true},
      {hop("ann", "Box.Example", 22), hop("ann", "BOX.EXAMPLE", 22), true},
      {hop("Ann", "ÉCOLE.example", 2200), hop("Ann", "école.EXAMPLE", 2200), true},
      {hop("ann", "Box.Example", 22), hop("Ann", "box.example", 22), false},
      {hop("Ann", "ÉCOLE.example", 2200), hop("ann", "ÉCOLE.example", 2200), false},
      {hop("ann", "Box.Example", 22), hop("ann", "box.example", 2222), false},
  };
  for (const auto& c : cases) {
    const std::string label = c.stored.username + "@" + c.stored.address + " / " + c.other.username + "@" +
                              c.other.address + ":" + std::to_string(c.other.port);
    PasswordCache cache;
    cache.put(hop_password_key(c.stored), SecretString("first"));
    auto found = remembered_password(cache, c.other);
    ASSERT_EQ(found.has_value(), c.shared) << label;
    if (found) {
      EXPECT_EQ(found->view(), "first") << label;
    }
    // Forgetting through the other hop removes the entry exactly when it is shared.
    forget_password(cache, c.other);
    EXPECT_EQ(remembered_password(cache, c.stored).has_value(), !c.shared) << label;
  }
}

TEST(PasswordCache, EntriesAreCopiedOutReplacedAndRemovedByHop) {
  PasswordCache cache;
  const Hop box = hop("ann", "Box.Example", 22);
  cache.put(hop_password_key(box), SecretString("first"));

  // A copy: changing it leaves the entry alone.
  auto copy = remembered_password(cache, box);
  ASSERT_TRUE(copy);
  copy->wipe();
  EXPECT_EQ(remembered_password(cache, box)->view(), "first");

  cache.put(hop_password_key(hop("ann", "BOX.example", 22)), SecretString("second"));
  EXPECT_EQ(remembered_password(cache, box)->view(), "second");

  forget_password(cache, hop("ann", "box.EXAMPLE", 22));
  EXPECT_FALSE(remembered_password(cache, box));
  forget_password(cache, box);  // nothing there: no error
}

}  // namespace
}  // namespace zevrol
