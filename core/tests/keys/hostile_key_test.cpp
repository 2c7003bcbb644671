// Key files that name a cipher the reader lacks or a derivation cost far
// beyond what any tool writes: refused with a sentence that says so, before
// any derivation runs, never as a wrong passphrase.

#include <fcntl.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "keys/codec.hpp"
#include "keys/hostile_keys.hpp"
#include "keys/kdf_limits.hpp"
#include "keys/key_files.hpp"

namespace zevrol {
namespace {

using test::must_run;
using test::TempDir;
using ::testing::HasSubstr;

const char kPass[] = "correct horse";

struct Outcome {
  bool ok = false;
  std::string code;
  std::string sentence;
};

Outcome decode_text(const std::string& text, const char* pass = kPass) {
  const SecretString passphrase(pass);
  auto key = decode_private_key(SecretString(text), &passphrase);
  if (key.ok()) return {true, {}, {}};
  return {false, std::string(error_code(key.error())), error_message(key.error())};
}

class HostileKey : public ::testing::Test {
 public:
  TempDir dir;
  std::string path(const std::string& name) const { return (dir / name).string(); }
  std::string shell(const std::string& script) { return must_run({"sh", "-c", script}, {{}, {}, dir.path()}).out; }
  std::string keygen(std::vector<std::string> args) {
    std::filesystem::remove(dir / "k");
    std::filesystem::remove(dir / "k.pub");
    std::vector<std::string> argv = {"ssh-keygen", "-q", "-f", path("k"), "-N", kPass, "-C", "c"};
    argv.insert(argv.end(), args.begin(), args.end());
    must_run(argv);
    return test::read_file(dir / "k");
  }
  std::string puttygen(const std::string& params) {
    test::write_text_file(dir / "pass.txt", kPass);
    std::filesystem::remove(dir / "k.ppk");
    must_run({"puttygen", "-q", "-t", "ed25519", "-o", path("k.ppk"), "--new-passphrase", path("pass.txt"),
              "--ppk-param", params});
    return test::read_file(dir / "k.ppk");
  }
};

TEST_F(HostileKey, OpenSshCipherOrDerivationItCantUseIsNamed) {
  const std::string text = keygen({"-t", "ed25519"});
  struct Case {
    std::string cipher, kdf;
    std::string sentence;
  };
  const Case cases[] = {
      {"twofish256-cbc", "bcrypt",
       "This key is encrypted with twofish256-cbc, which Zevrol can't open. Convert a copy with "
       "\"ssh-keygen -p -Z aes256-ctr -f <file>\" and import that."},
      {"aes256-ctr", "scrypt",
       "This key's passphrase is derived with scrypt, which Zevrol can't do. Convert a copy with "
       "\"ssh-keygen -p -f <file>\" and import that."},
  };
  for (const auto& c : cases) {
    auto changed = test::rewrite_openssh_key(text, {c.cipher, c.kdf, std::nullopt});
    ASSERT_TRUE(changed) << c.cipher;
    const Outcome out = decode_text(*changed);
    EXPECT_EQ(out.code, "invalid") << c.cipher;
    EXPECT_EQ(out.sentence, c.sentence);
    // Without a passphrase it still asks for one first.
    EXPECT_EQ(decode_text(*changed, "").code, "needs_passphrase");
  }
}

TEST_F(HostileKey, DerivationSettingsBeyondTheCapsAreRefusedUnderived) {
  const std::string openssh = keygen({"-t", "ed25519"});
  const std::string ppk = puttygen("kdf=argon2id,memory=8192,passes=2");

  struct Case {
    std::string name;
    std::optional<std::string> text;
    std::string words;  // what the sentence names
  };
  const Case cases[] = {
      {"bcrypt 2^32-1 rounds", test::rewrite_openssh_key(openssh, {"", "", 0xFFFFFFFFu}), "4294967295 bcrypt rounds"},
      {"bcrypt one over", test::rewrite_openssh_key(openssh, {"", "", keys_detail::kMaxBcryptRounds + 1}),
       std::to_string(keys_detail::kMaxBcryptRounds + 1) + " bcrypt rounds"},
      {"argon2 4 GiB", test::rewrite_ppk_header(ppk, "Argon2-Memory", "4194304"), "4194304 KiB of Argon2 memory"},
      {"argon2 2^32-1 passes", test::rewrite_ppk_header(ppk, "Argon2-Passes", "4294967295"),
       "4294967295 Argon2 passes"},
      {"argon2 lanes", test::rewrite_ppk_header(ppk, "Argon2-Parallelism", "17"), "17 Argon2 lanes"},
      {"argon2 memory times passes",
       test::rewrite_ppk_header(*test::rewrite_ppk_header(ppk, "Argon2-Memory", "262144"), "Argon2-Passes", "9"),
       "2359296 KiB of Argon2 memory times passes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.text);
    const Outcome out = decode_text(*c.text);
    EXPECT_EQ(out.code, "invalid");
    EXPECT_THAT(out.sentence, HasSubstr("This key asks for " + c.words + " to derive its passphrase key"));
  }
  // The untouched files still open.
  EXPECT_TRUE(decode_text(openssh).ok);
  EXPECT_TRUE(decode_text(ppk).ok);
}

TEST_F(HostileKey, Pkcs8DerivationSettingsAreReadBeforeOpenSslDecrypts) {
  shell("openssl genpkey -algorithm ed25519 -out plain.pem 2>/dev/null");
  const std::string pass = std::string("pass:'") + kPass + "'";
  const std::string pbkdf2 = shell("openssl pkcs8 -topk8 -in plain.pem -v2 aes-256-cbc -iter 65536 -passout " + pass);
  const std::string scrypt = shell("openssl pkcs8 -topk8 -in plain.pem -scrypt -passout " + pass);
  const std::string pbes1 = shell("openssl pkcs8 -topk8 -in plain.pem -v1 PBE-SHA1-3DES -iter 65536 -passout " + pass);
  for (const auto* text : {&pbkdf2, &scrypt, &pbes1}) {
    const Outcome out = decode_text(*text);
    EXPECT_TRUE(out.ok) << out.sentence;
  }

  // DER integers patched in place: 65536 (02 03 01 00 00) becomes 8388607;
  // scrypt's N = 16384, r = 8, p = 1 becomes p = 17, or N = 32767.
  const std::string iter_from("\x02\x03\x01\x00\x00", 5), iter_to("\x02\x03\x7F\xFF\xFF", 5);
  const std::string scrypt_from("\x02\x02\x40\x00\x02\x01\x08\x02\x01\x01", 10);
  struct Case {
    std::string name;
    std::optional<std::string> text;
    std::string words;
  };
  const Case cases[] = {
      {"pbkdf2 iterations", test::patch_pem_der(pbkdf2, iter_from, iter_to), "8388607 PBKDF2 iterations"},
      {"pkcs12 iterations", test::patch_pem_der(pbes1, iter_from, iter_to), "8388607 PBKDF2 iterations"},
      {"scrypt lanes",
       test::patch_pem_der(scrypt, scrypt_from, std::string("\x02\x02\x40\x00\x02\x01\x08\x02\x01\x11", 10)),
       "17 scrypt lanes"},
      {"scrypt memory",
       test::patch_pem_der(scrypt, scrypt_from, std::string("\x02\x02\x7F\xFF\x02\x01\x08\x02\x01\x01", 10)),
       "33556480 bytes of scrypt memory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.text);
    const Outcome out = decode_text(*c.text);
    EXPECT_EQ(out.code, "invalid");
    EXPECT_THAT(out.sentence, HasSubstr("This key asks for " + c.words + " to derive its passphrase key"));
  }
}

// OpenSSL's own passphrase prompt reads the terminal or standard input; no
// reader may fall back to it, whatever headers a file carries.
TEST_F(HostileKey, AnEncryptedBlockWithPemHeadersNeverReadsStandardInput) {
  const std::string text =
      "-----BEGIN ENCRYPTED PRIVATE KEY-----\n"
      "Proc-Type: 4,ENCRYPTED\n"
      "DEK-Info: AES-128-CBC,00112233445566778899AABBCCDDEEFF\n\n"
      "MIIBvTBXBgkqhkiG9w0BBQ0wSjApBgkqhkiG9w0BBQwwHAQI\n"
      "-----END ENCRYPTED PRIVATE KEY-----\n";
  int typed[2];
  ASSERT_EQ(::pipe(typed), 0);
  ASSERT_EQ(::write(typed[1], "typed\n", 6), 6);
  const int saved = ::dup(0);
  ::dup2(typed[0], 0);
  const Outcome outcome = decode_text(text);
  ::dup2(saved, 0);
  ::close(saved);
  EXPECT_FALSE(outcome.ok);
  ::fcntl(typed[0], F_SETFL, O_NONBLOCK);
  char left[16] = {};
  EXPECT_EQ(::read(typed[0], left, sizeof left), 6) << "the key's reader took standard input";
  ::close(typed[0]);
  ::close(typed[1]);
}

TEST_F(HostileKey, PuttyCipherOrDerivationItCantUseIsNamed) {
  const std::string ppk = puttygen("kdf=argon2id,memory=8192,passes=2");
  auto cipher = test::rewrite_ppk_header(ppk, "Encryption", "aes128-ctr");
  auto kdf = test::rewrite_ppk_header(ppk, "Key-Derivation", "Scrypt");
  ASSERT_TRUE(cipher && kdf);
  EXPECT_EQ(decode_text(*cipher).sentence,
            "This key is encrypted with aes128-ctr, which Zevrol can't open. Save a copy with puttygen, "
            "which writes aes256-cbc, and import that.");
  EXPECT_EQ(decode_text(*kdf).sentence,
            "This key's passphrase is derived with Scrypt, which Zevrol can't do. Save a copy with puttygen "
            "and import that.");
}

}  // namespace
}  // namespace zevrol
