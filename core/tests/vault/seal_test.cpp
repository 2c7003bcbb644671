// Sealed values, the key slot and the unlocked flag: no database needed.

#include <gtest/gtest.h>
#include <sodium.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/base64.hpp"
#include "base/bytes.hpp"
#include "base/random.hpp"
#include "support/messages.hpp"
#include "vault/vault.hpp"

namespace zevrol {
namespace {

using test::message_of;

void give_random_key(Vault& vault) {
  auto key = random_data_key();
  ASSERT_TRUE(key.ok());
  set_data_key(vault, std::move(*key));
}

// Checks the stored layout from outside: what seal_bytes makes is opened with libsodium alone, so
// a change of byte order, cipher or associated data fails here even if sealing and opening still
// agree with each other.
TEST(SealedValue, LayoutOpensWithTheCipherDirectly) {
  DataKey key;
  ASSERT_TRUE(fill_random(key.bytes()).ok());
  const std::string ad = secret_column_associated_data(SecretColumn::HostPassword, "h-1");
  EXPECT_EQ(ad, "hosts.password:h-1");
  auto sealed = seal_bytes(key.bytes(), ad, bytes_of("hunter22"));
  ASSERT_TRUE(sealed.ok());
  // One version byte, a 24-byte nonce, cipher text as long as the plain text, and a 16-byte tag: 1
  // + 24 + 8 + 16 = 49 for the eight bytes of hunter22.
  ASSERT_EQ(sealed->size(), 8u + 41u);
  EXPECT_EQ((*sealed)[0], 1);

  std::vector<std::uint8_t> plain(8);
  unsigned long long n = 0;
  // The nonce starts at byte 1 and the cipher text with its tag at byte 25, so 49 - 25 = 24 bytes
  // go in and 8 come out. The associated data must match exactly, or the call does not return 0.
  ASSERT_EQ(crypto_aead_xchacha20poly1305_ietf_decrypt(
                plain.data(), &n, nullptr, sealed->data() + 25, sealed->size() - 25,
                reinterpret_cast<const std::uint8_t*>(ad.data()), ad.size(), sealed->data() + 1, key.data()),
            0);
  EXPECT_EQ(std::string(plain.begin(), plain.end()), "hunter22");

  // A fresh nonce for every sealing.
  auto again = seal_bytes(key.bytes(), ad, bytes_of("hunter22"));
  ASSERT_TRUE(again.ok());
  EXPECT_NE(*sealed, *again);
}

// With nothing to encrypt, the version byte, nonce and tag remain: 1 + 24 + 16 = 41. No shorter
// value can open, and an empty result is a success, not an error.
TEST(SealedValue, EmptyPlainValueSealsTo41Bytes) {
  Vault vault = new_vault(kDefaultKdfParams);
  give_random_key(vault);
  auto sealed = vault.seal(SecretColumn::HostEnv, "h", {});
  ASSERT_TRUE(sealed.ok());
  EXPECT_EQ(sealed->size(), 41u);
  auto opened = vault.open(SecretColumn::HostEnv, "h", *sealed);
  ASSERT_TRUE(opened.ok());
  EXPECT_TRUE(opened->empty());
}

// Each case changes one thing about a value that is known to open: the column, the row or the
// bytes. The error names the column that was asked for, not the one the value was sealed for.
TEST(SealedValue, ValuesThatDoNotOpenAreCorruptWithTheColumnsWords) {
  Vault vault = new_vault(kDefaultKdfParams);
  give_random_key(vault);
  auto sealed = vault.seal(SecretColumn::HostPassword, "host-a", bytes_of("pw"));
  ASSERT_TRUE(sealed.ok());
  ASSERT_TRUE(vault.open(SecretColumn::HostPassword, "host-a", *sealed).ok());

  auto version2 = *sealed;
  version2[0] = 2;
  auto flipped = *sealed;
  flipped.back() ^= 1;
  // The sealed "pw" has 43 bytes; the cut leaves 40, one fewer than the version byte, nonce and
  // tag need on their own.
  std::vector<std::uint8_t> forty(sealed->begin(), sealed->begin() + 40);

  struct Case {
    const char* name;
    SecretColumn column;
    std::string row;
    std::vector<std::uint8_t> value;
    const char* words;
  };
  const Case cases[] = {
      {"another row", SecretColumn::HostPassword, "host-b", *sealed, "the host's password"},
      {"another column", SecretColumn::HostEnv, "host-a", *sealed, "the host's environment variables"},
      {"key column", SecretColumn::SshPrivateKey, "host-a", *sealed, "the private key"},
      {"version byte 2", SecretColumn::HostPassword, "host-a", version2, "the host's password"},
      {"40 bytes", SecretColumn::HostPassword, "host-a", forty, "the host's password"},
      {"damaged tag", SecretColumn::HostPassword, "host-a", flipped, "the host's password"},
      {"empty", SecretColumn::HostPassword, "host-a", {}, "the host's password"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto opened = vault.open(c.column, c.row, c.value);
    ASSERT_FALSE(opened.ok());
    const auto* corrupt = opened.error().get_if<errors::Corrupt>();
    ASSERT_NE(corrupt, nullptr);
    EXPECT_STREQ(corrupt->what, c.words);
    EXPECT_EQ(message_of(opened),
              std::string("A stored secret can't be decrypted (") + c.words + "). Enter it again to replace it.");
  }

  // Another key: same failure.
  Vault other = new_vault(kDefaultKdfParams);
  give_random_key(other);
  auto opened = other.open(SecretColumn::HostPassword, "host-a", *sealed);
  ASSERT_FALSE(opened.ok());
  EXPECT_TRUE(opened.error().is<errors::Corrupt>());
}

// open_secret_text adds a check on top of decryption: a value that opens with the right key is
// still Corrupt when its bytes are not well-formed UTF-8. Sealing does not look at the text, so
// the bad value is stored without an error.
TEST(SealedValue, TextMustBeUtf8) {
  Vault vault = new_vault(kDefaultKdfParams);
  give_random_key(vault);
  const std::string text = "пароль ключ 🔑";
  auto sealed = vault.seal(SecretColumn::SshPrivateKey, "k", bytes_of(text));
  ASSERT_TRUE(sealed.ok());
  auto opened = open_secret_text(vault, SecretColumn::SshPrivateKey, "k", *sealed);
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(opened->view(), text);

  const std::uint8_t bad[] = {'a', 0xC0, 0xAF, 'b'};  // overlong "/"
  auto sealed_bad = vault.seal(SecretColumn::HostEnv, "h", bad);
  ASSERT_TRUE(sealed_bad.ok());
  auto refused = open_secret_text(vault, SecretColumn::HostEnv, "h", *sealed_bad);
  ASSERT_FALSE(refused.ok());
  ASSERT_TRUE(refused.error().is<errors::Corrupt>());
  EXPECT_STREQ(refused.error().get_if<errors::Corrupt>()->what, "the host's environment variables");
}

// Sealing first, while the key is there, gives the locked vault a well-formed value to refuse. The
// errors must then be Locked and not Corrupt, for opening as well as for sealing and export.
TEST(KeySlot, LockedVaultRefusesSealingOpeningAndExport) {
  Vault vault = new_vault(kDefaultKdfParams);
  give_random_key(vault);
  auto sealed = vault.seal(SecretColumn::HostPassword, "h", bytes_of("x"));
  ASSERT_TRUE(sealed.ok());
  lock_vault(vault);
  EXPECT_FALSE(vault.is_unlocked());
  auto s = vault.seal(SecretColumn::HostPassword, "h", bytes_of("x"));
  auto o = vault.open(SecretColumn::HostPassword, "h", *sealed);
  auto t = open_secret_text(vault, SecretColumn::HostPassword, "h", *sealed);
  auto e = export_data_key(vault);
  for (const CoreError* err : {&s.error(), &o.error(), &t.error(), &e.error()}) {
    EXPECT_TRUE(err->is<errors::Locked>()) << debug_string(*err);
  }
}

TEST(KeySlot, ExportGivesThePaddedBase64OfTheKey) {
  Vault vault = new_vault(kDefaultKdfParams);
  std::array<std::uint8_t, 32> raw{};
  for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>(i * 7 + 1);
  set_data_key(vault, DataKey(raw));
  auto text = export_data_key(vault);
  ASSERT_TRUE(text.ok());
  // 32 bytes make ten full groups of three with two bytes left over: 11 groups of four characters,
  // the last one padded with a single =.
  EXPECT_EQ(text->size(), 44u);
  EXPECT_EQ(text->view().back(), '=');
  auto decoded = base64_decode_secret(text->view());
  ASSERT_TRUE(decoded.has_value());
  EXPECT_TRUE(std::equal(raw.begin(), raw.end(), decoded->begin(), decoded->end()));
}

TEST(Base64, OnlyCanonicalPaddedTextDecodes) {
  const std::array<std::uint8_t, 32> raw{};  // "AAAA...AAA=" canonically
  const std::string good = base64_encode_secret(raw).view().data();
  ASSERT_EQ(good, std::string(43, 'A') + "=");
  struct Case {
    std::string text;
    bool decodes;
  };
  // Forty-three characters carry 258 bits for 256 bits of data, so the last two must be zero; B
  // stands for 000001 and sets one of them. Being this strict means that one value has one
  // spelling.
  const Case cases[] = {
      {good, true},
      {std::string(43, 'A'), false},         // padding missing
      {good + "=", false},                   // extra padding
      {std::string(42, 'A') + "B=", false},  // stray bits in the last character
      {good + "\n", false},                  // callers trim first
      {std::string(20, 'A') + " " + std::string(23, 'A') + "=", false},
      {std::string(42, 'A') + "-_", false},  // URL-safe alphabet
      {"", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(base64_decode_secret(c.text).has_value(), c.decodes);
  }
}

// Compares with libsodium, whose crypto_pwhash works with one lane, so the parameters use one lane
// too. The four-lane run has nothing to compare with and only has to differ, which shows that the
// lane count reaches the derivation.
TEST(PasswordKey, MatchesLibsodiumsArgon2idForOneLane) {
  const std::string password = "correct horse battery";
  std::array<std::uint8_t, 16> salt{};
  for (std::size_t i = 0; i < salt.size(); ++i) salt[i] = static_cast<std::uint8_t>(0xA0 + i);
  const KdfParams params{1024, 2, 1};
  auto ours = derive_password_key(password, salt, params);
  ASSERT_TRUE(ours.ok());

  ASSERT_GE(sodium_init(), 0);
  std::array<std::uint8_t, 32> theirs{};
  ASSERT_EQ(crypto_pwhash(theirs.data(), theirs.size(), password.data(), password.size(), salt.data(), params.t,
                          std::size_t{params.m_kib} * 1024, crypto_pwhash_ALG_ARGON2ID13),
            0);
  EXPECT_TRUE(std::equal(theirs.begin(), theirs.end(), ours->data()));

  // More lanes give another key (libsodium cannot make these at all).
  auto four = derive_password_key(password, salt, KdfParams{1024, 2, 4});
  ASSERT_TRUE(four.ok());
  EXPECT_FALSE(std::equal(theirs.begin(), theirs.end(), four->data()));
}

TEST(PasswordKey, RefusedParametersAndSaltsAreCorruptSettings) {
  const std::array<std::uint8_t, 16> salt{};
  const std::array<std::uint8_t, 7> short_salt{};
  struct Case {
    const char* name;
    KdfParams params;
    std::span<const std::uint8_t> salt;
  };
  // Each set breaks one limit and keeps the others. Memory must be at least 8 KiB per lane, so 7
  // fails for one lane and 31 fails for four, which need 32. For 16,777,216 lanes the memory is
  // ample (2^30 KiB against the 2^27 needed), so the lane count itself is refused.
  const Case cases[] = {
      {"no passes", {64, 0, 1}, salt},
      {"memory 7", {7, 1, 1}, salt},
      {"no lanes", {64, 1, 0}, salt},
      {"too many lanes", {1u << 30, 1, 16'777'216}, salt},
      {"memory below 8 per lane", {31, 1, 4}, salt},
      {"salt of 7 bytes", {64, 1, 1}, short_salt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto key = derive_password_key("password", c.salt, c.params);
    ASSERT_FALSE(key.ok());
    EXPECT_EQ(error_message(key.error()),
              "A stored secret can't be decrypted (the vault's settings). Enter it again to "
              "replace it.");
  }
  EXPECT_TRUE(derive_password_key("password", salt, KdfParams{32, 1, 4}).ok());
}

// The version counts publications and not changes of value: two locks and two keys give four,
// though the value changes once. A subscriber that reads the vault from its callback must find the
// state it was told.
TEST(UnlockedFlag, EveryLockAndEveryKeyIsPublishedAndSubscribersReadTheValue) {
  Vault vault = new_vault(kDefaultKdfParams);
  EXPECT_EQ(vault.unlocked_flag().current().version, 0u);
  EXPECT_FALSE(vault.unlocked_flag().value());

  std::vector<bool> seen;
  auto subscription = vault.subscribe([&](bool unlocked) {
    seen.push_back(unlocked);
    EXPECT_EQ(unlocked, vault.is_unlocked());  // published after the slot changed
  });

  lock_vault(vault);  // already locked: false again
  lock_vault(vault);
  auto key = random_data_key();
  ASSERT_TRUE(key.ok());
  set_data_key(vault, std::move(*key));
  set_data_key(vault, *random_data_key());  // a new key while unlocked: true again
  EXPECT_EQ(seen, (std::vector<bool>{false, false, true, true}));
  EXPECT_EQ(vault.unlocked_flag().current().version, 4u);
  EXPECT_TRUE(vault.unlocked_flag().value());

  subscription.reset();
  lock_vault(vault);
  EXPECT_EQ(seen.size(), 4u);
  EXPECT_FALSE(vault.unlocked_flag().value());
}

TEST(UnlockedFlag, ReleasedTokenUnsubscribesAndCallbacksMayUnsubscribeThemselves) {
  Vault vault = new_vault(kDefaultKdfParams);
  int outer_calls = 0;
  {
    auto token = vault.subscribe([&](bool) { ++outer_calls; });
    lock_vault(vault);
  }
  lock_vault(vault);
  EXPECT_EQ(outer_calls, 1);

  int once_calls = 0;
  // Declared before the subscription so that the callback can reach its own token and drop it
  // while it is running; the second lock then finds no one to call.
  WatchSubscription once;
  once = vault.subscribe([&](bool) {
    ++once_calls;
    once.reset();
  });
  lock_vault(vault);
  lock_vault(vault);
  EXPECT_EQ(once_calls, 1);
  EXPECT_FALSE(once.active());
}

TEST(UnlockedFlag, AWaiterOnAnotherThreadWakesOnTheNextPublication) {
  Vault vault = new_vault(kDefaultKdfParams);
  // The version is read before the thread starts, so the waiter cannot miss the key: if the key is
  // set first, wait_past finds a newer version and returns at once.
  const auto before = vault.unlocked_flag().current();
  std::atomic<bool> woke{false};
  FlagWatch::Snapshot after;
  std::thread waiter([&] {
    after = vault.unlocked_flag().wait_past(before.version);
    woke = true;
  });
  set_data_key(vault, *random_data_key());
  waiter.join();
  EXPECT_TRUE(woke);
  EXPECT_TRUE(after.value);
  EXPECT_GT(after.version, before.version);
  EXPECT_FALSE(vault.unlocked_flag().wait_past_for(after.version, std::chrono::nanoseconds(0)));
}

// A seal may win or lose against a lock, and both are right answers; an error other than Locked
// would not be. The split between sealed and locked depends on timing, so only their sum is
// checked: 4 threads * 200 calls = 800.
TEST(KeySlot, SealingRunsAlongsideLockingFromManyThreads) {
  Vault vault = new_vault(kDefaultKdfParams);
  give_random_key(vault);
  std::atomic<int> sealed{0}, locked{0}, other{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        auto r = vault.seal(SecretColumn::HostPassword, "h", bytes_of("value"));
        if (r.ok()) {
          ++sealed;
        } else if (r.error().is<errors::Locked>()) {
          ++locked;
        } else {
          ++other;
        }
      }
    });
  }
  threads.emplace_back([&] {
    for (int i = 0; i < 50; ++i) {
      lock_vault(vault);
      set_data_key(vault, *random_data_key());
    }
  });
  for (auto& t : threads) t.join();
  EXPECT_EQ(sealed + locked, 800);
  EXPECT_EQ(other, 0);
}

}  // namespace
}  // namespace zevrol
