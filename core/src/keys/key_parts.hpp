#pragma once
// Pieces shared by the key readers and writers: building private keys from
// their numbers, and the outcome of reading one key text.

#include <optional>
#include <string>
#include <string_view>

#include "base/base64.hpp"
#include "base/ssh_wire.hpp"
#include "keys/key.hpp"

namespace zevrol::keys_detail {

// Why a key text did not give a key.
struct ReadFailure {
  enum class Kind : std::uint8_t {
    Damaged,  // not a readable key of its format
    Decrypt,  // the passphrase or the encryption did not open it
    Family,   // a key of a family the program refuses; `algorithm` names it
    Refused,  // a setting the reader can't or won't use; `sentence` says which
  };
  Kind kind = Kind::Damaged;
  std::string algorithm;
  std::string sentence;
};

struct ReadOutcome {
  std::optional<PrivateKey> key;
  ReadFailure failure;

  static ReadOutcome of(PrivateKey k) { return {std::move(k), {}}; }
  static ReadOutcome damaged() { return {std::nullopt, {ReadFailure::Kind::Damaged, {}, {}}}; }
  static ReadOutcome decrypt() { return {std::nullopt, {ReadFailure::Kind::Decrypt, {}, {}}}; }
  static ReadOutcome family(std::string algorithm) {
    return {std::nullopt, {ReadFailure::Kind::Family, std::move(algorithm), {}}};
  }
  static ReadOutcome refused(std::string sentence) {
    return {std::nullopt, {ReadFailure::Kind::Refused, {}, std::move(sentence)}};
  }
};

// Builders from big-endian magnitudes; each checks what can be checked
// cheaply and gives nothing for an inconsistent key.
std::optional<PrivateKey> make_rsa_key(Bytes n, Bytes e, Bytes d, Bytes iqmp, Bytes p, Bytes q, std::string comment);
// `curve` is the SSH curve name ("nistp256", "nistp384", "nistp521"); `point`
// the uncompressed public point.
std::optional<PrivateKey> make_ecdsa_key(std::string_view curve, Bytes point, Bytes d, std::string comment);
// `seed` is the 32-byte private key of RFC 8032, `pub` the 32-byte public key.
std::optional<PrivateKey> make_ed25519_key(Bytes seed, Bytes pub, std::string comment);

// Reads the family's private fields from `reader` (placed just after the
// algorithm name of OpenSSH's private record) and builds the key.
ReadOutcome read_openssh_fields(std::string_view algorithm, WireReader& reader, std::string comment);

// OpenSSL helpers.
bool ed25519_public_matches(Bytes seed, Bytes pub);
bool ec_point_valid(std::string_view curve, Bytes point);
// q^-1 mod p, big-endian; nothing when it does not exist.
std::optional<SecretBytes> rsa_crt_coefficient(Bytes p, Bytes q);

// The key readers, one per file format; `passphrase` is null for none.
struct OpenSshInfo {
  std::string cipher;
};
// The outer OpenSSH container of a whole text, when it parses.
std::optional<OpenSshInfo> inspect_openssh_private_key(std::string_view text);
ReadOutcome read_openssh(std::string_view text, const SecretString* passphrase);
ReadOutcome read_ppk(std::string_view text, const SecretString* passphrase);
ReadOutcome read_pem_or_pkcs8(std::string_view text, const SecretString* passphrase);
// For an encrypted PKCS#8 text: a failure when its derivation settings are
// beyond the caps or of a kind OpenSSL lacks; nothing when it may be opened.
std::optional<ReadOutcome> pkcs8_kdf_failure(std::string_view text);

// Key generation through OpenSSL.
std::optional<PrivateKey> generate_ed25519(std::string comment);
std::optional<PrivateKey> generate_rsa4096(std::string comment);

}  // namespace zevrol::keys_detail
