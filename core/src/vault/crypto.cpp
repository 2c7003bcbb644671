// The vault's primitives: sealing, opening, Argon2id, random keys, base64.

#include <argon2.h>
#include <sodium.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <thread>

#include "base/random.hpp"
#include "vault/vault.hpp"

namespace zevrol {

namespace {

// The sealed layout is computed from the constants in vault.hpp, while libsodium reads and writes
// by its own sizes; a mismatch would overrun the buffers, so it stops the build.
static_assert(crypto_aead_xchacha20poly1305_ietf_KEYBYTES == kKeyBytes);
static_assert(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES == kNonceBytes);
static_assert(crypto_aead_xchacha20poly1305_ietf_ABYTES == kTagBytes);

// 2^38 - 64: the most one XChaCha20 stream can cover, less the block the tag key takes.
constexpr std::uint64_t kMaxPlainBytes = (std::uint64_t{1} << 38) - 64;

// The static's initializer runs once even when several threads arrive together, so each function
// that uses libsodium can simply call this first.
void ensure_sodium() {
  static const bool ready = [] {
    if (sodium_init() < 0) std::abort();  // only fails without a usable CPU feature probe
    return true;
  }();
  (void)ready;
}

const std::uint8_t* as_bytes(std::string_view text) { return reinterpret_cast<const std::uint8_t*>(text.data()); }

}  // namespace

// unique_ptr calls this only for a non-null pointer, so a KeyBuffer that was moved from releases
// nothing. Its bytes() and data() must no longer be used.
void KeyBuffer::Wipe::operator()(std::array<std::uint8_t, kKeyBytes>* p) const {
  release_secret(p, sizeof *p);  // zeroes first
}

// In pages of its own that no core dump holds.
KeyBuffer::KeyBuffer()
    : buf_(new (allocate_secret(sizeof(std::array<std::uint8_t, kKeyBytes>))) std::array<std::uint8_t, kKeyBytes>{}) {}

// The bytes are copied; wiping the source stays with the caller.
KeyBuffer::KeyBuffer(std::span<const std::uint8_t, kKeyBytes> bytes) : KeyBuffer() {
  std::copy(bytes.begin(), bytes.end(), buf_->begin());
}

Result<SealedValue> seal_bytes(std::span<const std::uint8_t, kKeyBytes> key, std::string_view associated_data,
                               std::span<const std::uint8_t> plain) {
  ensure_sodium();
  std::array<std::uint8_t, kNonceBytes> nonce{};
  // Each call needs a fresh nonce, since two values sealed under one key and nonce would reveal
  // the XOR of their plain texts. At 24 bytes, random nonces do not repeat in practice.
  ZV_TRY(fill_random(nonce));
  // Tested here because libsodium aborts the process on an oversized message instead of returning
  // an error.
  if (plain.size() >= kMaxPlainBytes) return invalid("This value is too large to encrypt.");

  // For 12 plain bytes this is 12 + 41 = 53: version at 0, nonce at 1 to 24, ciphertext at 25 to
  // 36, tag at 37 to 52.
  SealedValue out(plain.size() + kSealOverhead);
  out[0] = kSealVersion;
  std::copy(nonce.begin(), nonce.end(), out.begin() + 1);
  unsigned long long written = 0;
  if (crypto_aead_xchacha20poly1305_ietf_encrypt(out.data() + 1 + kNonceBytes, &written, plain.data(), plain.size(),
                                                 as_bytes(associated_data), associated_data.size(), nullptr,
                                                 nonce.data(), key.data()) != 0 ||
      written != plain.size() + kTagBytes) {
    return invalid("This value is too large to encrypt.");
  }
  return out;
}

std::optional<SecretBytes> open_bytes(std::span<const std::uint8_t, kKeyBytes> key, std::string_view associated_data,
                                      std::span<const std::uint8_t> sealed) {
  ensure_sodium();
  // The length test comes first so that sealed[0] exists and the subtractions below can't wrap.
  // Exactly 41 bytes is allowed: it opens to an empty value.
  if (sealed.size() < kSealOverhead || sealed[0] != kSealVersion) return std::nullopt;
  const std::uint8_t* nonce = sealed.data() + 1;
  const std::uint8_t* cipher = nonce + kNonceBytes;
  const std::size_t cipher_len = sealed.size() - 1 - kNonceBytes;
  SecretBytes plain(cipher_len - kTagBytes);
  unsigned long long opened = 0;
  // libsodium checks the tag before it decrypts anything.
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(plain.data(), &opened, nullptr, cipher, cipher_len,
                                                 as_bytes(associated_data), associated_data.size(), nonce,
                                                 key.data()) != 0 ||
      opened != plain.size()) {
    return std::nullopt;
  }
  return plain;
}

Result<PasswordKey> derive_password_key(std::string_view password, std::span<const std::uint8_t> salt,
                                        const KdfParams& params) {
  const CoreError refused = errors::Corrupt{"the vault's settings"};
  // Argon2 needs 8 KiB for each lane. Dividing the memory avoids the overflow that p * 8 could
  // have: with 4 lanes, 31 KiB gives 3 and is refused, 32 KiB gives 4 and passes.
  if (params.t < 1 || params.m_kib < 8 || params.p < 1 || params.p > 16'777'215 || params.m_kib / 8 < params.p) {
    return refused;
  }
  PasswordKey key;
  argon2_context ctx{};
  ctx.out = key.data();
  ctx.outlen = kKeyBytes;
  // Read only: without ARGON2_FLAG_CLEAR_PASSWORD the library never writes it.
  ctx.pwd = const_cast<std::uint8_t*>(as_bytes(password));
  // The lengths are narrowed to 32 bits here, but the size tests below run before argon2_ctx, so
  // an oversized password or salt is refused and never used cut short.
  ctx.pwdlen = static_cast<std::uint32_t>(password.size());
  ctx.salt = const_cast<std::uint8_t*>(salt.data());
  ctx.saltlen = static_cast<std::uint32_t>(salt.size());
  ctx.t_cost = params.t;
  ctx.m_cost = params.m_kib;
  ctx.lanes = params.p;
  // Threads only share the work; the output is the same for any count.
  const unsigned cpus = std::max(1u, std::thread::hardware_concurrency());
  ctx.threads = std::min(params.p, cpus);
  ctx.version = ARGON2_VERSION_13;
  ctx.flags = ARGON2_DEFAULT_FLAGS;
  if (password.size() > ARGON2_MAX_PWD_LENGTH || salt.size() > ARGON2_MAX_SALT_LENGTH ||
      argon2_ctx(&ctx, Argon2_id) != ARGON2_OK) {
    secure_zero(key.data(), kKeyBytes);
    return refused;
  }
  return key;
}

// The buffer starts as zeros, so a failing random source must end in its error and never in a key.
Result<DataKey> random_data_key() {
  DataKey key;
  ZV_TRY(fill_random(key.bytes()));
  return key;
}

}  // namespace zevrol
