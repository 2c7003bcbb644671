#pragma once
// The heaviest key-derivation settings a key file may ask for. A key file
// names its own derivation cost, and a hostile or damaged one could ask for
// months of CPU or gigabytes of memory; these caps sit far above what the
// tools write (ssh-keygen: 16 bcrypt rounds; puttygen: Argon2 with 8 MiB and
// a pass count tuned to about 0.1 s; OpenSSL: 2048 PBKDF2 iterations, scrypt
// with 16 MiB) and are checked before any derivation starts.

#include <cstdint>
#include <string_view>

#include "error/result.hpp"

namespace zevrol::keys_detail {

// OpenSSH keys: bcrypt_pbkdf rounds (about 7 ms each here).
inline constexpr std::uint64_t kMaxBcryptRounds = 500;
// PuTTY keys, version 3: Argon2 memory (KiB), passes, lanes, and memory
// times passes, which is what the time grows with.
inline constexpr std::uint64_t kMaxArgon2MemoryKib = 256 * 1024;
inline constexpr std::uint64_t kMaxArgon2Passes = 256;
inline constexpr std::uint64_t kMaxArgon2Lanes = 16;
inline constexpr std::uint64_t kMaxArgon2MemoryPassesKib = 2 * 1024 * 1024;
// Encrypted PKCS#8 keys: PBKDF2 (or PKCS#12 PBE) iterations, and scrypt's
// memory (128 * N * r bytes; also OpenSSL's own limit) and parallelism.
inline constexpr std::uint64_t kMaxPbkdf2Iterations = 1'000'000;
inline constexpr std::uint64_t kMaxScryptMemoryBytes = 32 * 1024 * 1024;
inline constexpr std::uint64_t kMaxScryptParallelism = 16;

// "This key asks for <value> <what> to open; Zevrol opens keys of up to
// <cap>. ..." as an Invalid error's sentence.
std::string kdf_cap_sentence(std::string_view what, std::uint64_t value, std::uint64_t cap);

}  // namespace zevrol::keys_detail
