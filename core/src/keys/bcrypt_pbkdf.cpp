#include "keys/bcrypt_pbkdf.hpp"

#include <openssl/sha.h>

#include <algorithm>
#include <cstring>

// Blowfish's block function comes from OpenSSL, which marks its low-level
// Blowfish calls deprecated; the Eksblowfish key schedule needs them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <openssl/blowfish.h>

#include "base/secret.hpp"

namespace zevrol::keys_detail {

namespace {

#include "keys/blowfish_init.inc"

constexpr std::size_t kHashSize = 32;
constexpr std::size_t kWords = kHashSize / 4;

// Next 32-bit big-endian word of `data`, wrapping around at its end.
std::uint32_t stream_to_word(const std::uint8_t* data, std::size_t size, std::size_t& at) {
  std::uint32_t word = 0;
  for (int i = 0; i < 4; ++i) {
    word = (word << 8) | data[at];
    at = (at + 1) % size;
  }
  return word;
}

void init_state(BF_KEY& state) {
  std::memcpy(state.P, kBlowfishInit, sizeof(state.P));
  std::memcpy(state.S, kBlowfishInit + 18, sizeof(state.S));
}

// Mixes `key` into the P-array, then re-encrypts the whole state, each block
// first XORed with the next words of `data` (none when data is null).
void expand_state(BF_KEY& state, const std::uint8_t* data, std::size_t data_size, const std::uint8_t* key,
                  std::size_t key_size) {
  std::size_t at = 0;
  for (auto& p : state.P) p ^= stream_to_word(key, key_size, at);
  at = 0;
  BF_LONG block[2] = {0, 0};
  auto next = [&](BF_LONG* dst) {
    if (data) {
      block[0] ^= stream_to_word(data, data_size, at);
      block[1] ^= stream_to_word(data, data_size, at);
    }
    BF_encrypt(block, &state);
    dst[0] = block[0];
    dst[1] = block[1];
  };
  for (std::size_t i = 0; i < 18; i += 2) next(&state.P[i]);
  for (std::size_t i = 0; i < 4 * 256; i += 2) next(&state.S[i]);
}

void bcrypt_hash(const std::uint8_t* sha2pass, const std::uint8_t* sha2salt, std::uint8_t* out) {
  static const char kText[] = "OxychromaticBlowfishSwatDynamite";
  BF_KEY state;
  init_state(state);
  expand_state(state, sha2salt, SHA512_DIGEST_LENGTH, sha2pass, SHA512_DIGEST_LENGTH);
  for (int i = 0; i < 64; ++i) {
    expand_state(state, nullptr, 0, sha2salt, SHA512_DIGEST_LENGTH);
    expand_state(state, nullptr, 0, sha2pass, SHA512_DIGEST_LENGTH);
  }
  BF_LONG cdata[kWords];
  std::size_t at = 0;
  for (auto& w : cdata) w = stream_to_word(reinterpret_cast<const std::uint8_t*>(kText), kHashSize, at);
  for (int i = 0; i < 64; ++i)
    for (std::size_t b = 0; b < kWords; b += 2) BF_encrypt(&cdata[b], &state);
  for (std::size_t i = 0; i < kWords; ++i) {
    out[4 * i + 3] = static_cast<std::uint8_t>(cdata[i] >> 24);
    out[4 * i + 2] = static_cast<std::uint8_t>(cdata[i] >> 16);
    out[4 * i + 1] = static_cast<std::uint8_t>(cdata[i] >> 8);
    out[4 * i + 0] = static_cast<std::uint8_t>(cdata[i]);
  }
  secure_zero(cdata, sizeof(cdata));
  secure_zero(&state, sizeof(state));
}

}  // namespace

bool bcrypt_pbkdf(std::span<const std::uint8_t> pass, std::span<const std::uint8_t> salt, std::uint32_t rounds,
                  std::span<std::uint8_t> out) {
  if (rounds == 0 || pass.empty() || salt.empty() || out.empty() || out.size() > kHashSize * kHashSize) return false;
  const std::size_t stride = (out.size() + kHashSize - 1) / kHashSize;
  std::size_t amount = (out.size() + stride - 1) / stride;

  std::uint8_t sha2pass[SHA512_DIGEST_LENGTH];
  std::uint8_t sha2salt[SHA512_DIGEST_LENGTH];
  std::uint8_t block[kHashSize];
  std::uint8_t tmp[kHashSize];
  SHA512(pass.data(), pass.size(), sha2pass);

  SecretBytes count_salt(salt.size() + 4);
  std::memcpy(count_salt.data(), salt.data(), salt.size());

  std::size_t left = out.size();
  for (std::uint32_t count = 1; left > 0; ++count) {
    count_salt[salt.size() + 0] = static_cast<std::uint8_t>(count >> 24);
    count_salt[salt.size() + 1] = static_cast<std::uint8_t>(count >> 16);
    count_salt[salt.size() + 2] = static_cast<std::uint8_t>(count >> 8);
    count_salt[salt.size() + 3] = static_cast<std::uint8_t>(count);
    SHA512(count_salt.data(), count_salt.size(), sha2salt);
    bcrypt_hash(sha2pass, sha2salt, tmp);
    std::memcpy(block, tmp, sizeof(block));
    for (std::uint32_t r = 1; r < rounds; ++r) {
      SHA512(tmp, sizeof(tmp), sha2salt);
      bcrypt_hash(sha2pass, sha2salt, tmp);
      for (std::size_t j = 0; j < sizeof(block); ++j) block[j] ^= tmp[j];
    }
    // Output bytes are spread over the key so that every round counts for all of it.
    amount = std::min(amount, left);
    std::size_t i = 0;
    for (; i < amount; ++i) {
      const std::size_t dest = i * stride + (count - 1);
      if (dest >= out.size()) break;
      out[dest] = block[i];
    }
    left -= i;
  }
  secure_zero(sha2pass, sizeof(sha2pass));
  secure_zero(sha2salt, sizeof(sha2salt));
  secure_zero(block, sizeof(block));
  secure_zero(tmp, sizeof(tmp));
  return true;
}

}  // namespace zevrol::keys_detail

#pragma GCC diagnostic pop
