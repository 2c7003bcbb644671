#pragma once
// The program's own model of SSH keys: the algorithm name, the public key's
// wire encoding and, for a private key, OpenSSH's private fields, so that
// keys read from any file format are written out as OpenSSH private text.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/fingerprint.hpp"
#include "base/secret.hpp"
#include "error/result.hpp"

namespace zevrol {

enum class KeyFamily : std::uint8_t { Rsa, Ecdsa, Ed25519, Dsa, SecurityKey, Other };

// The family of an SSH algorithm name.
KeyFamily key_family(std::string_view algorithm);

struct PublicKey {
  std::string algorithm;           // "ssh-ed25519", "ssh-rsa", "ecdsa-sha2-nistp256", ...
  std::vector<std::uint8_t> blob;  // the SSH wire encoding, algorithm name first
  std::string comment;             // empty when the key carries none
};

class PrivateKey {
 public:
  PrivateKey() = default;
  // `fields` is OpenSSH's private record: the algorithm name followed by the
  // family's private fields, without the comment.
  PrivateKey(std::string algorithm, std::vector<std::uint8_t> public_blob, SecretBytes fields, std::string comment)
      : algorithm_(std::move(algorithm)),
        public_blob_(std::move(public_blob)),
        fields_(std::move(fields)),
        comment_(std::move(comment)) {}

  const std::string& algorithm() const { return algorithm_; }
  KeyFamily family() const { return key_family(algorithm_); }
  const std::vector<std::uint8_t>& public_blob() const { return public_blob_; }
  const SecretBytes& private_fields() const { return fields_; }
  const std::string& comment() const { return comment_; }
  void set_comment(std::string comment) { comment_ = std::move(comment); }
  PublicKey public_key() const { return {algorithm_, public_blob_, comment_}; }

 private:
  std::string algorithm_;
  std::vector<std::uint8_t> public_blob_;
  SecretBytes fields_;
  std::string comment_;
};

// Checks that a public key's wire encoding is well formed for its family
// (RSA, DSA, ECDSA on the three NIST curves, Ed25519 and the two security-key
// families) and gives the key, without comment.
Result<PublicKey> parse_public_key_blob(std::span<const std::uint8_t> blob);

// The key's fingerprint (base/fingerprint.hpp).
inline std::string key_fingerprint(const PublicKey& key) { return sha256_fingerprint(key.blob); }

// The OpenSSH public-key line: algorithm, blank, base64 of the wire encoding,
// and, when the key has a comment, a blank and the comment.
std::string public_key_line(const PublicKey& key);

// Parses an OpenSSH public-key line (algorithm, base64, optional comment);
// the damaged-key error when it is not one.
Result<PublicKey> parse_public_key_line(std::string_view line);

// Size in bits: the RSA modulus, the ECDSA curve; 256 for every other family.
std::uint32_t key_bits(const PublicKey& key);

// OpenSSH's private-key text: its own format between the BEGIN and END lines,
// cipher none, line feeds, base64 in lines of 70 characters.
Result<SecretString> encode_openssh_private_key(const PrivateKey& key);

// Reads OpenSSH private-key text without a passphrase of its own (the form
// the store keeps); any failure is the damaged-key error.
Result<PrivateKey> read_openssh_private_key(std::string_view text);

}  // namespace zevrol
