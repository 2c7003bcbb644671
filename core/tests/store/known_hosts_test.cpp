// Confirmed host keys in a real database file.

#include <gtest/gtest.h>

#include "keys/codec.hpp"
#include "store/known_hosts.hpp"
#include "store/statement.hpp"
#include "store/transaction.hpp"
#include "support/local_data.hpp"
#include "support/process.hpp"

namespace zevrol {
namespace {

using test::TempDir;

class KnownHosts : public test::StoreTest {
 public:
  static PublicKey ed25519() {
    auto key = generate_key_pair(KeyKind::Ed25519, "");
    EXPECT_TRUE(key.ok());
    return key->public_key();
  }

  PublicKey rsa() {
    auto r = test::run_process(
        {"ssh-keygen", "-q", "-t", "rsa", "-b", "2048", "-N", "", "-C", "", "-f", (dir() / "rsa").string()});
    EXPECT_TRUE(r.ok()) << r.err;
    auto key = parse_public_key_line(test::run_process({"cat", (dir() / "rsa.pub").string()}).out);
    EXPECT_TRUE(key.ok());
    return *key;
  }

  std::string stored_line(std::string_view address) {
    auto stmt = Statement::prepare(guard(), "SELECT public_key FROM known_hosts WHERE address = ?1");
    EXPECT_TRUE(stmt.ok());
    EXPECT_TRUE(stmt->bind(1, address).ok());
    auto has = stmt->step();
    EXPECT_TRUE(has.ok() && *has);
    return *stmt->text(0);
  }
};

TEST_F(KnownHosts, AddressFormIgnoresCaseBlanksAndTrailingDots) {
  EXPECT_EQ(known_host_address("  Web-01.Example.COM.. \t"), "web-01.example.com");
  EXPECT_EQ(known_host_address("SERVER.ÄÖ"), "server.äö");
  EXPECT_EQ(known_host_address("İ"), "i\xCC\x87");  // full mapping, not the simple one
  EXPECT_EQ(known_host_address("..."), "");
  for (const char* odd : {"x.\v.", "x. .", " a.\t. . "}) {
    const std::string once = known_host_address(odd);
    EXPECT_EQ(known_host_address(once), once) << odd;
  }
  EXPECT_EQ(known_host_address("x.\v."), "x");

  const PublicKey first = ed25519();
  const PublicKey second = ed25519();
  ASSERT_TRUE(save_known_host_key(guard(), " Web-01.Example.COM. ", 22, first).ok());
  ASSERT_TRUE(save_known_host_key(guard(), "web-01.example.com", 22, second).ok());
  auto all = list_known_hosts(guard());
  ASSERT_TRUE(all.ok());
  ASSERT_EQ(all->size(), 1u);
  EXPECT_EQ((*all)[0].address, "web-01.example.com");
  EXPECT_EQ((*all)[0].port, 22);
  EXPECT_EQ((*all)[0].key_type, "ssh-ed25519");
  EXPECT_EQ((*all)[0].fingerprint, key_fingerprint(second));
  EXPECT_GT((*all)[0].added_at, 1700000000000);
  EXPECT_EQ(stored_line("web-01.example.com"), public_key_line(second));

  ASSERT_TRUE(forget_known_host(guard(), "WEB-01.EXAMPLE.com...", 22).ok());
  EXPECT_TRUE(list_known_hosts(guard())->empty());
  // Nothing to forget is fine.
  EXPECT_TRUE(forget_known_host(guard(), "web-01.example.com", 22).ok());
}

TEST_F(KnownHosts, NewKeyReplacesEveryTypeOfThatAddressAndPort) {
  const PublicKey old_key = rsa();
  ASSERT_TRUE(save_known_host_key(guard(), "db", 2222, old_key).ok());
  ASSERT_TRUE(save_known_host_key(guard(), "db", 22, old_key).ok());
  EXPECT_EQ(*known_host_key_types(guard(), "DB", 2222), std::vector<std::string>{"ssh-rsa"});

  const PublicKey new_key = ed25519();
  ASSERT_TRUE(save_known_host_key(guard(), "db", 2222, new_key).ok());
  EXPECT_EQ(*known_host_key_types(guard(), "db", 2222), std::vector<std::string>{"ssh-ed25519"});
  EXPECT_EQ(*known_host_key_types(guard(), "db", 22), std::vector<std::string>{"ssh-rsa"});
  EXPECT_TRUE(known_host_key_types(guard(), "other", 22)->empty());

  auto all = list_known_hosts(guard());
  ASSERT_TRUE(all.ok());
  ASSERT_EQ(all->size(), 2u);
  EXPECT_EQ((*all)[0].port, 22);  // ordered by address, then port
  EXPECT_EQ((*all)[1].port, 2222);
  EXPECT_EQ((*all)[1].fingerprint, key_fingerprint(new_key));

  ASSERT_TRUE(forget_known_host(guard(), "db", 1).ok());
  EXPECT_EQ(list_known_hosts(guard())->size(), 2u);
}

TEST_F(KnownHosts, KeyThatCanNotBeEncodedIsRefusedBeforeAnyWrite) {
  ASSERT_TRUE(save_known_host_key(guard(), "h", 22, ed25519()).ok());
  PublicKey broken = ed25519();
  broken.blob.resize(broken.blob.size() - 1);
  auto saved = save_known_host_key(guard(), "h", 22, broken);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(error_message(saved.error()), "The server sent a host key Zevrol can't store.");
  EXPECT_EQ(list_known_hosts(guard())->size(), 1u);
}

}  // namespace
}  // namespace zevrol
