// Reading key files made by ssh-keygen, openssl and puttygen; the OpenSSH
// private text written for storage, checked by ssh-keygen itself.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libssh/libssh.h>
#include <sys/stat.h>

#include <functional>

#include "keys/codec.hpp"
#include "keys/key.hpp"
#include "keys/key_files.hpp"
#include "support/messages.hpp"

namespace zevrol {
namespace {

using test::must_run;
using test::TempDir;

const char kPass[] = "correct horse";

using test::message_of;

class KeyCodec : public ::testing::Test {
 public:
  TempDir dir;

  std::string path(const std::string& name) const { return (dir / name).string(); }

  // A passphrase file for puttygen.
  std::string pass_file() {
    test::write_text_file(dir / "pass.txt", kPass);
    return path("pass.txt");
  }

  std::string keygen(const std::string& name, std::vector<std::string> args, const std::string& pass,
                     const std::string& comment) {
    std::vector<std::string> argv = {"ssh-keygen", "-q", "-f", path(name), "-N", pass, "-C", comment};
    argv.insert(argv.end(), args.begin(), args.end());
    must_run(argv);
    return name;
  }

  std::string shell(const std::string& script) { return must_run({"sh", "-c", script}, {{}, {}, dir.path()}).out; }

  // The fingerprint of a public line, as ssh-keygen computes it.
  std::string fingerprint_of_line(const std::string& line) {
    test::write_text_file(dir / "expected.pub", line + "\n");
    return test::keygen_fingerprint(dir / "expected.pub");
  }

  Result<PrivateKey> decode(const std::string& name, const char* pass) {
    SecretString text = test::secret_file(dir / name);
    SecretString passphrase(pass ? pass : "");
    return decode_private_key(text, &passphrase);
  }

  // Writes the key as the store keeps it and checks it with ssh-keygen: the
  // public line (comment included) and a signature that verifies.
  void check_written_text(const PrivateKey& key) {
    auto text = encode_openssh_private_key(key);
    ASSERT_TRUE(text.ok());
    EXPECT_TRUE(text->view().starts_with("-----BEGIN OPENSSH PRIVATE KEY-----\n"));
    EXPECT_TRUE(text->view().ends_with("-----END OPENSSH PRIVATE KEY-----\n"));
    const auto file = dir / "written_key";
    std::filesystem::remove(file);
    test::write_text_file(file, text->view());
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    const std::string line = test::keygen_public_line(file);
    EXPECT_EQ(line, public_key_line(key.public_key()));
    if (!key.comment().empty()) {
      EXPECT_TRUE(line.ends_with(" " + key.comment())) << line;
    }

    test::write_text_file(dir / "written_key.pub", line + "\n");
    test::write_text_file(dir / "data", "signed by the stored key\n");
    must_run({"ssh-keygen", "-Y", "sign", "-f", file.string(), "-n", "file", path("data")});
    must_run(
        {"ssh-keygen", "-Y", "check-novalidate", "-n", "file", "-f", path("written_key.pub"), "-s", path("data.sig")},
        {test::read_file(dir / "data"), {}, {}});
    std::filesystem::remove(dir / "data.sig");

    // Read back as the store does, and as the SSH library does for sign-in.
    auto again = read_openssh_private_key(text->view());
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again->public_blob(), key.public_blob());
    EXPECT_EQ(again->comment(), key.comment());
    ssh_key imported = nullptr;
    ASSERT_EQ(ssh_pki_import_privkey_base64(text->c_str(), nullptr, nullptr, nullptr, &imported), SSH_OK);
    unsigned char* hash = nullptr;
    size_t hash_len = 0;
    ASSERT_EQ(ssh_get_publickey_hash(imported, SSH_PUBLICKEY_HASH_SHA256, &hash, &hash_len), 0);
    char* printed = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, hash_len);
    EXPECT_EQ(std::string(printed), key_fingerprint(key.public_key()));
    ssh_string_free_char(printed);
    ssh_clean_pubkey_hash(&hash);
    ssh_key_free(imported);
  }
};

struct FileCase {
  const char* name;
  KeyFormat format;
  bool encrypted;
  std::string algorithm;
  // Makes the file in the folder; gives its name and the expected public line.
  std::function<std::pair<std::string, std::string>(KeyCodec&)> make;
};

TEST_F(KeyCodec, ReadsEveryFormatLikeTheToolsThatMadeIt) {
  auto by_keygen = [](std::vector<std::string> args, bool with_pass) {
    return [args, with_pass](KeyCodec& t) {
      const std::string pass = with_pass ? kPass : "";
      const std::string name = t.keygen("k", args, pass, "made by keygen");
      return std::make_pair(name, test::keygen_public_line(t.dir / name, pass));
    };
  };
  auto by_openssl = [](std::string genpkey) {
    return [genpkey](KeyCodec& t) {
      t.shell("openssl genpkey " + genpkey + " -out k 2>/dev/null");
      return std::make_pair(std::string("k"), test::keygen_public_line(t.dir / "k", kPass));
    };
  };
  auto by_puttygen = [](std::vector<std::string> args, bool with_pass) {
    return [args, with_pass](KeyCodec& t) {
      std::vector<std::string> argv = {"puttygen",
                                       "-q",
                                       "-C",
                                       "made by puttygen",
                                       "-o",
                                       t.path("k.ppk"),
                                       "--new-passphrase",
                                       with_pass ? t.pass_file() : "/dev/null"};
      argv.insert(argv.end(), args.begin(), args.end());
      must_run(argv);
      must_run({"puttygen", t.path("k.ppk"), "-O", "public-openssh", "-o", t.path("k.pub"), "--old-passphrase",
                with_pass ? t.pass_file() : "/dev/null"});
      std::string line = test::read_file(t.dir / "k.pub");
      while (!line.empty() && line.back() == '\n') line.pop_back();
      return std::make_pair(std::string("k.ppk"), line);
    };
  };
  // ssh-keygen can't read Ed25519 in PKCS#8: build its public line from the raw key.
  auto ed25519_pkcs8 = [](KeyCodec& t) {
    t.shell(std::string("openssl genpkey -algorithm ed25519 -aes-256-cbc -pass pass:'") + kPass +
            "' -out k 2>/dev/null");
    const std::string b64 =
        t.shell(std::string("{ printf '\\000\\000\\000\\013ssh-ed25519\\000\\000\\000\\040'; openssl pkey -in k "
                            "-passin pass:'") +
                kPass + "' -pubout -outform DER | tail -c 32; } | base64 -w0");
    return std::make_pair(std::string("k"), "ssh-ed25519 " + b64);
  };

  const std::vector<FileCase> cases = {
      {"openssh ed25519", KeyFormat::OpenSsh, false, "ssh-ed25519", by_keygen({"-t", "ed25519"}, false)},
      {"openssh ed25519 aes256-ctr", KeyFormat::OpenSsh, true, "ssh-ed25519", by_keygen({"-t", "ed25519"}, true)},
      {"openssh rsa aes128-cbc", KeyFormat::OpenSsh, true, "ssh-rsa",
       by_keygen({"-t", "rsa", "-b", "2048", "-Z", "aes128-cbc"}, true)},
      {"openssh ecdsa p256 aes256-gcm", KeyFormat::OpenSsh, true, "ecdsa-sha2-nistp256",
       by_keygen({"-t", "ecdsa", "-b", "256", "-Z", "aes256-gcm@openssh.com"}, true)},
      {"openssh ed25519 chacha20-poly1305", KeyFormat::OpenSsh, true, "ssh-ed25519",
       by_keygen({"-t", "ed25519", "-Z", "chacha20-poly1305@openssh.com"}, true)},
      // The rest of `ssh -Q cipher`: every one that ssh-keygen -Z writes.
      {"openssh ed25519 3des-cbc", KeyFormat::OpenSsh, true, "ssh-ed25519",
       by_keygen({"-t", "ed25519", "-Z", "3des-cbc"}, true)},
      {"openssh ed25519 aes128-gcm", KeyFormat::OpenSsh, true, "ssh-ed25519",
       by_keygen({"-t", "ed25519", "-Z", "aes128-gcm@openssh.com"}, true)},
      {"openssh ed25519 aes128-ctr", KeyFormat::OpenSsh, true, "ssh-ed25519",
       by_keygen({"-t", "ed25519", "-Z", "aes128-ctr"}, true)},
      {"openssh ed25519 aes192-ctr", KeyFormat::OpenSsh, true, "ssh-ed25519",
       by_keygen({"-t", "ed25519", "-Z", "aes192-ctr"}, true)},
      {"openssh ed25519 aes192-cbc", KeyFormat::OpenSsh, true, "ssh-ed25519",
       by_keygen({"-t", "ed25519", "-Z", "aes192-cbc"}, true)},
      {"openssh ed25519 aes256-cbc", KeyFormat::OpenSsh, true, "ssh-ed25519",
       by_keygen({"-t", "ed25519", "-Z", "aes256-cbc"}, true)},
      {"openssh ecdsa p521", KeyFormat::OpenSsh, false, "ecdsa-sha2-nistp521",
       by_keygen({"-t", "ecdsa", "-b", "521"}, false)},
      {"pem rsa", KeyFormat::Pem, false, "ssh-rsa", by_keygen({"-t", "rsa", "-b", "2048", "-m", "PEM"}, false)},
      {"pem rsa aes-128-cbc", KeyFormat::Pem, true, "ssh-rsa",
       by_keygen({"-t", "rsa", "-b", "2048", "-m", "PEM"}, true)},
      {"pem ecdsa p384 aes-128-cbc", KeyFormat::Pem, true, "ecdsa-sha2-nistp384",
       by_keygen({"-t", "ecdsa", "-b", "384", "-m", "PEM"}, true)},
      {"pkcs8 rsa", KeyFormat::Pkcs8, false, "ssh-rsa", by_keygen({"-t", "rsa", "-b", "2048", "-m", "PKCS8"}, false)},
      {"pkcs8 ecdsa encrypted", KeyFormat::Pkcs8, true, "ecdsa-sha2-nistp256",
       by_keygen({"-t", "ecdsa", "-m", "PKCS8"}, true)},
      {"pkcs8 rsa encrypted by openssl", KeyFormat::Pkcs8, true, "ssh-rsa",
       by_openssl(std::string("-algorithm RSA -pkeyopt rsa_keygen_bits:2048 -aes-256-cbc -pass pass:'") + kPass + "'")},
      {"pkcs8 ed25519 encrypted by openssl", KeyFormat::Pkcs8, true, "ssh-ed25519", ed25519_pkcs8},
      {"pkcs8 ecdsa scrypt by openssl", KeyFormat::Pkcs8, true, "ecdsa-sha2-nistp256",
       by_openssl(std::string("-algorithm EC -pkeyopt ec_paramgen_curve:P-256 | openssl pkcs8 -topk8 "
                              "-scrypt -passout pass:'") +
                  kPass + "'")},

      {"ppk v3 ed25519 plain", KeyFormat::Ppk, false, "ssh-ed25519", by_puttygen({"-t", "ed25519"}, false)},
      {"ppk v3 ed25519 argon2id", KeyFormat::Ppk, true, "ssh-ed25519", by_puttygen({"-t", "ed25519"}, true)},
      {"ppk v2 rsa", KeyFormat::Ppk, true, "ssh-rsa",
       by_puttygen({"-t", "rsa", "-b", "2048", "--ppk-param", "version=2"}, true)},
      {"ppk v3 ecdsa argon2d parallelism 2", KeyFormat::Ppk, true, "ecdsa-sha2-nistp384",
       by_puttygen({"-t", "ecdsa", "-b", "384", "--ppk-param", "kdf=argon2d,parallelism=2"}, true)},
      {"ppk v3 rsa argon2i", KeyFormat::Ppk, true, "ssh-rsa",
       by_puttygen({"-t", "rsa", "-b", "2048", "--ppk-param", "kdf=argon2i"}, true)},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) std::filesystem::remove(entry.path());
    auto [name, expected_line] = c.make(*this);
    ASSERT_FALSE(expected_line.empty());

    SecretString text = test::secret_file(dir / name);
    EXPECT_EQ(classify_key_text(text.view()), (KeyClassification{c.format, c.encrypted}));

    auto key = decode(name, c.encrypted ? kPass : nullptr);
    ASSERT_TRUE(key.ok()) << message_of(key.error());
    EXPECT_EQ(key->algorithm(), c.algorithm);
    EXPECT_EQ(key_fingerprint(key->public_key()), fingerprint_of_line(expected_line));
    if (c.format == KeyFormat::OpenSsh) {
      EXPECT_EQ(key->comment(), "made by keygen");
    } else if (c.format == KeyFormat::Ppk) {
      EXPECT_EQ(key->comment(), "made by puttygen");
    }

    if (c.encrypted) {
      auto none = decode(name, nullptr);
      ASSERT_FALSE(none.ok());
      EXPECT_TRUE(none.error().is<errors::NeedsPassphrase>());
      auto empty = decode(name, "");
      ASSERT_FALSE(empty.ok());
      EXPECT_TRUE(empty.error().is<errors::NeedsPassphrase>());
      auto wrong = decode(name, "not the passphrase");
      ASSERT_FALSE(wrong.ok());
      EXPECT_TRUE(wrong.error().is<errors::WrongPassphrase>()) << message_of(wrong.error());
    } else {
      // A passphrase given for a plain key is ignored.
      auto extra = decode(name, "unused");
      ASSERT_TRUE(extra.ok());
      EXPECT_EQ(extra->public_blob(), key->public_blob());
    }
    check_written_text(*key);
  }
}

TEST_F(KeyCodec, RefusesDsaWithTheKeyTypeSentence) {
  const std::string expected = "Keys of type ssh-dss can't be used. Generate an Ed25519 key instead.";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-t", "dsa"}, std::vector<std::string>{"-t", "dsa", "-m", "PEM"}}) {
    std::filesystem::remove(dir / "dsa");
    std::filesystem::remove(dir / "dsa.pub");
    keygen("dsa", args, "", "old");
    auto key = decode("dsa", nullptr);
    ASSERT_FALSE(key.ok());
    EXPECT_EQ(message_of(key.error()), expected);
  }
}

TEST_F(KeyCodec, TraditionalPemEncryptionOtherThanAes128IsOld) {
  shell(
      "openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out plain.pem 2>/dev/null && "
      "openssl rsa -in plain.pem -des3 -traditional -passout pass:'" +
      std::string(kPass) + "' -out k 2>/dev/null");
  SecretString text = test::secret_file(dir / "k");
  EXPECT_EQ(classify_key_text(text.view()), (KeyClassification{KeyFormat::Pem, true}));
  const std::string old =
      "This key uses an old encryption (DES-EDE3-CBC) Zevrol can't open. Convert a copy with "
      "\"ssh-keygen -p -f <file>\", which rewrites it in the OpenSSH format, and import that.";
  for (const char* pass : {kPass, "wrong"}) {
    auto key = decode("k", pass);
    ASSERT_FALSE(key.ok());
    EXPECT_EQ(message_of(key.error()), old);
  }
  auto none = decode("k", "");
  ASSERT_FALSE(none.ok());
  EXPECT_TRUE(none.error().is<errors::NeedsPassphrase>());
}

TEST_F(KeyCodec, PreparesAndClassifiesPastedTexts) {
  keygen("k", {"-t", "ed25519"}, "", "pasted");
  const std::string key_text = test::read_file(dir / "k");
  const std::string public_line = test::read_file(dir / "k.pub");
  const std::string rfc4716 = must_run({"ssh-keygen", "-e", "-f", path("k.pub")}).out;
  const std::string pem_public = shell("openssl genpkey -algorithm ed25519 | openssl pkey -pubout");
  const std::string ecdsa_line = "ecdsa-sha2-nistp256 AAAAE2VjZHNhLXNoYTItbmlzdHAyNTYAAAAIbmlzdHAyNTYAAABBBEXAMPLE= c";
  const std::string ppk_head = "PuTTY-User-Key-File-3: ssh-ed25519\r\n";

  struct Case {
    std::string text;
    KeyClassification expected;
  };
  const std::vector<Case> cases = {
      {"\xEF\xBB\xBF\xEF\xBB\xBF\n\n  " + key_text, {KeyFormat::OpenSsh, false}},
      {"some notes\n" + key_text, {KeyFormat::OpenSsh, false}},
      {ppk_head + "Encryption: none\r\nComment: x\r\n", {KeyFormat::Ppk, false}},
      {ppk_head + "Encryption: aes256-cbc\r\n", {KeyFormat::Ppk, true}},
      {ppk_head + "Encryption:\r\nComment: x\r\n", {KeyFormat::Ppk, true}},
      {ppk_head + "Comment: x\r\n", {KeyFormat::Ppk, false}},
      {"-----BEGIN ENCRYPTED PRIVATE KEY-----\nAAAA\n-----END ENCRYPTED PRIVATE KEY-----", {KeyFormat::Pkcs8, true}},
      {"-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----", {KeyFormat::Pkcs8, false}},
      {"-----BEGIN EC PRIVATE KEY-----\nAAAA\n-----END EC PRIVATE KEY-----", {KeyFormat::Pem, false}},
      {public_line, {KeyFormat::PublicKey, false}},
      {ecdsa_line, {KeyFormat::PublicKey, false}},
      {rfc4716, {KeyFormat::PublicKey, false}},
      {pem_public, {KeyFormat::PublicKey, false}},
      {"hello", {KeyFormat::Unknown, false}},
      {"", {KeyFormat::Unknown, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(classify_key_text(c.text), c.expected);
  }

  // The marks and blank lines in front change nothing about the key.
  auto plain = decode_private_key(SecretString(key_text), nullptr);
  auto pasted = decode_private_key(SecretString(cases[0].text), nullptr);
  ASSERT_TRUE(plain.ok());
  ASSERT_TRUE(pasted.ok());
  EXPECT_EQ(pasted->public_blob(), plain->public_blob());
  EXPECT_EQ(pasted->comment(), "pasted");

  const std::string damaged =
      "This key file is damaged or of a kind Zevrol doesn't support. Check that all of it was "
      "copied, from the BEGIN line to the END line.";
  const std::string public_message =
      "This is a public key. Import the private one: the file of the same name without \".pub\".";
  const std::string unknown_message =
      "This is not a private key Zevrol can read. It reads OpenSSH, PEM (RSA, EC, PKCS#8) and PuTTY "
      ".ppk files.";
  struct Refusal {
    std::string text;
    std::string message;
  };
  std::string cut = key_text.substr(0, key_text.size() / 2) + "\n-----END OPENSSH PRIVATE KEY-----\n";
  const std::vector<Refusal> refusals = {
      {cases[1].text, damaged},
      {cut, damaged},
      {"-----BEGIN RSA PRIVATE KEY-----\nAAAA\n-----END RSA PRIVATE KEY-----", damaged},
      {public_line, public_message},
      {ecdsa_line, public_message},
      {rfc4716, public_message},
      {"hello", unknown_message},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.text);
    auto key = decode_private_key(SecretString(r.text), nullptr);
    ASSERT_FALSE(key.ok());
    EXPECT_EQ(message_of(key.error()), r.message);
  }
}

TEST_F(KeyCodec, CarriageReturnsAtLineEndsChangeNothing) {
  keygen("openssh", {"-t", "ed25519"}, "", "crlf");
  keygen("pem", {"-t", "rsa", "-b", "2048", "-m", "PEM"}, kPass, "crlf");
  must_run({"puttygen", "-q", "-t", "ed25519", "-C", "crlf", "-o", path("ppk"), "--new-passphrase", pass_file()});
  for (const char* name : {"openssh", "pem", "ppk"}) {
    SCOPED_TRACE(name);
    const std::string text = test::read_file(dir / name);
    std::string crlf;
    for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const SecretString pass(kPass);
    auto plain = decode_private_key(SecretString(text), pass);
    auto windows = decode_private_key(SecretString(crlf), pass);
    ASSERT_TRUE(plain.ok()) << message_of(plain.error());
    ASSERT_TRUE(windows.ok()) << message_of(windows.error());
    EXPECT_EQ(windows->public_blob(), plain->public_blob());
    EXPECT_EQ(windows->comment(), plain->comment());
    EXPECT_EQ(classify_key_text(crlf), classify_key_text(text));
  }
}

TEST_F(KeyCodec, PuttyFileWithAlteredContentIsRefused) {
  must_run({"puttygen", "-q", "-t", "ed25519", "-C", "c", "-o", path("k.ppk"), "--new-passphrase", "/dev/null"});
  std::string text = test::read_file(dir / "k.ppk");
  ASSERT_TRUE(decode_private_key(SecretString(text), nullptr).ok());
  // A changed comment no longer matches the MAC.
  const auto at = text.find("Comment: c");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 10, "Comment: d");
  auto key = decode_private_key(SecretString(text), nullptr);
  ASSERT_FALSE(key.ok());
  EXPECT_TRUE(key.error().is<errors::Invalid>());
}

TEST_F(KeyCodec, GeneratesKeysThatOpenSshAccepts) {
  auto ed = generate_key_pair(KeyKind::Ed25519, "  laptop key \t");
  ASSERT_TRUE(ed.ok());
  EXPECT_EQ(ed->algorithm(), "ssh-ed25519");
  EXPECT_EQ(ed->comment(), "laptop key");
  EXPECT_EQ(key_bits(ed->public_key()), 256u);
  check_written_text(*ed);
  auto other = generate_key_pair(KeyKind::Ed25519, "");
  ASSERT_TRUE(other.ok());
  EXPECT_NE(other->public_blob(), ed->public_blob());

  auto rsa = generate_key_pair(KeyKind::Rsa4096, " server ");
  ASSERT_TRUE(rsa.ok());
  EXPECT_EQ(rsa->algorithm(), "ssh-rsa");
  EXPECT_EQ(rsa->comment(), "server");
  EXPECT_EQ(key_bits(rsa->public_key()), 4096u);
  check_written_text(*rsa);
  // ssh-keygen's own view: size and exponent.
  const std::string line = public_key_line(rsa->public_key());
  test::write_text_file(dir / "rsa.pub", line + "\n");
  EXPECT_THAT(must_run({"ssh-keygen", "-l", "-f", path("rsa.pub")}).out, ::testing::StartsWith("4096 SHA256:"));
  // The wire form: "ssh-rsa", then e = 65537 as an mpint of three bytes.
  const std::vector<std::uint8_t> exponent = {0, 0, 0, 3, 0x01, 0x00, 0x01};
  ASSERT_GT(rsa->public_blob().size(), 11 + exponent.size());
  EXPECT_TRUE(std::equal(exponent.begin(), exponent.end(), rsa->public_blob().begin() + 11));
}

TEST_F(KeyCodec, KeyBitsFollowTheFamily) {
  struct Case {
    std::vector<std::string> args;
    std::uint32_t bits;
  };
  for (const auto& c : std::vector<Case>{{{"-t", "ed25519"}, 256},
                                         {{"-t", "ecdsa", "-b", "384"}, 384},
                                         {{"-t", "ecdsa", "-b", "521"}, 521},
                                         {{"-t", "rsa", "-b", "3072"}, 3072}}) {
    std::filesystem::remove(dir / "k");
    std::filesystem::remove(dir / "k.pub");
    keygen("k", c.args, "", "bits");
    auto key = decode("k", nullptr);
    ASSERT_TRUE(key.ok());
    EXPECT_EQ(key_bits(key->public_key()), c.bits);
    auto line = parse_public_key_line(test::read_file(dir / "k.pub"));
    ASSERT_TRUE(line.ok());
    EXPECT_EQ(line->blob, key->public_blob());
    EXPECT_EQ(line->comment, "bits");
  }
}

}  // namespace
}  // namespace zevrol
