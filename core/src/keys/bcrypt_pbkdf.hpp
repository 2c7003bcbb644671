#pragma once
// bcrypt_pbkdf, the key derivation of encrypted OpenSSH private keys
// (OpenBSD's PBKDF2-like construction over the Eksblowfish hash).

#include <cstdint>
#include <span>

namespace zevrol::keys_detail {

// Fills `out` from the passphrase, salt and round count; false when rounds
// is 0 or an argument is empty.
bool bcrypt_pbkdf(std::span<const std::uint8_t> pass, std::span<const std::uint8_t> salt, std::uint32_t rounds,
                  std::span<std::uint8_t> out);

}  // namespace zevrol::keys_detail
