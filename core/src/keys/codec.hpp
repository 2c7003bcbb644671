#pragma once
// The key codec: what a key text is, reading a private key with an optional
// passphrase, making new key pairs, the remote command that installs a
// public key, and the sentences for keys that can't be used.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/secret.hpp"
#include "error/result.hpp"
#include "keys/key.hpp"

namespace zevrol {

enum class KeyFormat : std::uint8_t { OpenSsh, Pem, Pkcs8, Ppk, PublicKey, Unknown };
// "openSsh", "pem", "pkcs8", "ppk", "publicKey", "unknown".
std::string_view key_format_name(KeyFormat format);

struct KeyClassification {
  KeyFormat format = KeyFormat::Unknown;
  bool encrypted = false;
  bool operator==(const KeyClassification&) const = default;
};

enum class KeyKind : std::uint8_t { Ed25519 = 0, Rsa4096 = 1 };
// From "ed25519" or "rsa4096".
std::optional<KeyKind> key_kind_from_name(std::string_view name);

// The text with every leading byte-order mark and the white space at both ends removed.
std::string_view prepare_key_text(std::string_view text);

KeyClassification classify_key_text(std::string_view text);

// Reads an OpenSSH, PEM (RSA, EC), PKCS#8 or PuTTY private key. A null or
// empty passphrase counts as none.
Result<PrivateKey> decode_private_key(const SecretString& text, const SecretString* passphrase);
inline Result<PrivateKey> decode_private_key(const SecretString& text, const SecretString& passphrase) {
  return decode_private_key(text, &passphrase);
}

// A new Ed25519 key, or RSA with a 4096-bit modulus and exponent 65537, with
// the trimmed comment. Slow for RSA: run it off the run time's threads.
Result<PrivateKey> generate_key_pair(KeyKind kind, std::string_view comment);

// The POSIX shell command that appends the key to ~/.ssh/authorized_keys
// unless it is listed there already; it prints "added" or "present".
Result<std::string> authorized_keys_command(std::string_view public_key_line);

// Invalid with the damaged-key sentence.
CoreError damaged_key_error();

}  // namespace zevrol
