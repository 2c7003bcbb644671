#pragma once
// The one fingerprint of a public key: "SHA256:" and the unpadded base64 of
// the SHA-256 digest of its SSH wire encoding, as OpenSSH prints it.

#include <string>

#include "base/bytes.hpp"

namespace zevrol {

std::string sha256_fingerprint(Bytes key_blob);

}  // namespace zevrol
