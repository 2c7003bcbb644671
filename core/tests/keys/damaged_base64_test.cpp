// Key texts whose base64 carries a byte that is no base64 at all. An older
// decoder read bytes 0x80..0xFF as "/" and passed over NUL bytes, so such a
// text opened as the key of the undamaged one.

#include <gtest/gtest.h>

#include <string>

#include "keys/codec.hpp"
#include "keys/key.hpp"
#include "keys/key_files.hpp"

namespace zevrol {
namespace {

using test::TempDir;

// The position of a "/" in the base64 between `from` and the next "-----",
// or npos.
std::size_t slash_in_body(const std::string& text, std::size_t from) {
  const std::size_t end = text.find("-----", from);
  const std::size_t at = text.find('/', from);
  return at < end ? at : std::string::npos;
}

TEST(DamagedBase64, AKeyTextWithANulOrAHighByteInItsBase64IsRefused) {
  TempDir dir;
  // A key whose base64 holds a "/" (almost every one does).
  std::string text;
  std::size_t slash = std::string::npos;
  for (int attempt = 0; attempt < 20 && slash == std::string::npos; ++attempt) {
    const auto path = dir / ("k" + std::to_string(attempt));
    test::must_run({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "", "-f", path.string()});
    text = test::read_file(path);
    slash = slash_in_body(text, text.find('\n'));
  }
  ASSERT_NE(slash, std::string::npos);
  ASSERT_TRUE(decode_private_key(SecretString(text), nullptr).ok());

  std::string with_nul = text;
  with_nul.insert(text.find('\n') + 10, 1, '\0');
  std::string with_high_byte = text;
  with_high_byte[slash] = '\xaf';
  for (const std::string& damaged : {with_nul, with_high_byte}) {
    EXPECT_FALSE(decode_private_key(SecretString(damaged), nullptr).ok());
  }
}

TEST(DamagedBase64, APublicKeyLineWithAHighByteInItsBase64IsRefused) {
  std::string line;
  std::size_t slash = std::string::npos;
  for (int attempt = 0; attempt < 50 && slash == std::string::npos; ++attempt) {
    auto key = generate_key_pair(KeyKind::Ed25519, "");
    ASSERT_TRUE(key.ok());
    line = public_key_line(key->public_key());
    slash = line.find('/');
  }
  ASSERT_NE(slash, std::string::npos);
  ASSERT_TRUE(parse_public_key_line(line).ok());
  line[slash] = '\xaf';
  EXPECT_FALSE(parse_public_key_line(line).ok());
}

}  // namespace
}  // namespace zevrol
