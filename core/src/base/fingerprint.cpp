/*
 * Hashes the blob and encodes the 32-byte digest as 43 characters, which makes 50 with the prefix.
 */
#include "base/fingerprint.hpp"

#include <sodium.h>

#include "base/base64.hpp"

namespace zevrol {

std::string sha256_fingerprint(Bytes key_blob) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, key_blob.data(), key_blob.size());
  return "SHA256:" + base64_encode_unpadded(Bytes(digest, sizeof digest));
}

}  // namespace zevrol
