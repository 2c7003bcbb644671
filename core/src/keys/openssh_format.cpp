// OpenSSH's own private-key format ("openssh-key-v1"): reading, with the
// bcrypt KDF and every cipher ssh-keygen can write, and writing without
// encryption.

#include <openssl/evp.h>

#include <cstring>
#include <memory>

#include <fmt/format.h>
#include "base/random.hpp"
#include "keys/bcrypt_pbkdf.hpp"

#include "keys/codec.hpp"
#include "keys/kdf_limits.hpp"
#include "keys/key_parts.hpp"

namespace zevrol::keys_detail {

namespace {

constexpr std::string_view kBegin = "-----BEGIN OPENSSH PRIVATE KEY-----";
constexpr std::string_view kEnd = "-----END OPENSSH PRIVATE KEY-----";
constexpr std::string_view kMagic("openssh-key-v1\0", 15);
constexpr std::size_t kLineWidth = 70;

struct CipherParams {
  std::string_view name;
  const EVP_CIPHER* (*evp)();
  std::size_t key_len, iv_len, block, tag_len;
};

// Every cipher of `ssh -Q cipher`.
constexpr CipherParams kCiphers[] = {
    {"3des-cbc", EVP_des_ede3_cbc, 24, 8, 8, 0},
    {"aes128-ctr", EVP_aes_128_ctr, 16, 16, 16, 0},
    {"aes192-ctr", EVP_aes_192_ctr, 24, 16, 16, 0},
    {"aes256-ctr", EVP_aes_256_ctr, 32, 16, 16, 0},
    {"aes128-cbc", EVP_aes_128_cbc, 16, 16, 16, 0},
    {"aes192-cbc", EVP_aes_192_cbc, 24, 16, 16, 0},
    {"aes256-cbc", EVP_aes_256_cbc, 32, 16, 16, 0},
    {"aes128-gcm@openssh.com", EVP_aes_128_gcm, 16, 12, 16, 16},
    {"aes256-gcm@openssh.com", EVP_aes_256_gcm, 32, 12, 16, 16},
    {"chacha20-poly1305@openssh.com", nullptr, 64, 0, 8, 16},
};

const CipherParams* find_cipher(std::string_view name) {
  for (const auto& c : kCiphers)
    if (c.name == name) return &c;
  return nullptr;
}

struct Container {
  std::string cipher;
  std::string kdf;
  std::vector<std::uint8_t> kdf_options;
  std::vector<std::uint8_t> public_blob;
  SecretBytes sealed;  // the private section as stored (plain when cipher is none)
  std::vector<std::uint8_t> tag;
};

std::optional<Container> parse_container(std::string_view text) {
  if (!text.starts_with(kBegin)) return std::nullopt;
  const auto end = text.find(kEnd, kBegin.size());
  if (end == std::string_view::npos) return std::nullopt;
  auto decoded =
      base64_decode_secret(text.substr(kBegin.size(), end - kBegin.size()), {Base64Padding::Optional, " \t\r\n"});
  if (!decoded) return std::nullopt;
  WireReader r(Bytes(decoded->data(), decoded->size()));
  auto magic = r.raw(kMagic.size());
  if (!magic || !bytes_equal(*magic, bytes_of(kMagic))) return std::nullopt;
  auto cipher = r.text();
  auto kdf = r.text();
  auto kdf_options = r.string();
  auto count = r.u32();
  if (!cipher || !kdf || !kdf_options || count != 1u) return std::nullopt;
  auto pub = r.string();
  auto sealed = r.string();
  if (!pub || !sealed) return std::nullopt;
  const CipherParams* params = find_cipher(*cipher);
  auto tag = r.raw(params ? params->tag_len : 0);
  if (!tag) return std::nullopt;
  Container c;
  c.cipher = std::string(*cipher);
  c.kdf = std::string(*kdf);
  c.kdf_options.assign(kdf_options->begin(), kdf_options->end());
  c.public_blob.assign(pub->begin(), pub->end());
  c.sealed = SecretBytes(sealed->data(), sealed->size());
  c.tag.assign(tag->begin(), tag->end());
  return c;
}

// OpenSSH's ChaCha20-Poly1305 with sequence number 0 and no length header:
// the Poly1305 key is the first block of the key stream, the data is
// encrypted from block 1. OpenSSL's ChaCha20 IV is the 32-bit block counter
// and a 96-bit nonce, which here is the rest of the 64-bit counter and the
// 64-bit sequence number, all zero.
std::optional<SecretBytes> chacha_poly_open(const std::uint8_t* key, const SecretBytes& sealed,
                                            const std::vector<std::uint8_t>& tag) {
  auto stream = [&](std::uint8_t counter, const std::uint8_t* in, std::uint8_t* out, std::size_t n) {
    std::uint8_t iv[16] = {counter};
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int len = 0;
    return ctx && EVP_EncryptInit_ex(ctx.get(), EVP_chacha20(), nullptr, key, iv) == 1 &&
           EVP_EncryptUpdate(ctx.get(), out, &len, in, static_cast<int>(n)) == 1 && static_cast<std::size_t>(len) == n;
  };
  SecretBytes poly_key(32);
  const std::uint8_t zeros[32] = {};
  if (!stream(0, zeros, poly_key.data(), poly_key.size())) return std::nullopt;

  std::unique_ptr<EVP_MAC, decltype(&EVP_MAC_free)> mac(EVP_MAC_fetch(nullptr, "POLY1305", nullptr), EVP_MAC_free);
  if (!mac) return std::nullopt;
  std::unique_ptr<EVP_MAC_CTX, decltype(&EVP_MAC_CTX_free)> mctx(EVP_MAC_CTX_new(mac.get()), EVP_MAC_CTX_free);
  std::uint8_t computed[16];
  std::size_t computed_len = 0;
  if (!mctx || EVP_MAC_init(mctx.get(), poly_key.data(), poly_key.size(), nullptr) != 1 ||
      EVP_MAC_update(mctx.get(), sealed.data(), sealed.size()) != 1 ||
      EVP_MAC_final(mctx.get(), computed, &computed_len, sizeof(computed)) != 1 ||
      !bytes_equal(Bytes(computed, computed_len), tag))
    return std::nullopt;

  SecretBytes plain(sealed.size());
  if (!stream(1, sealed.data(), plain.data(), sealed.size())) return std::nullopt;
  return plain;
}

struct BcryptOptions {
  Bytes salt;
  std::uint32_t rounds = 0;
};

// The KDF settings of an encrypted key: nothing when they don't parse.
std::optional<BcryptOptions> bcrypt_options(const Container& c) {
  WireReader opts(c.kdf_options);
  auto salt = opts.string();
  auto rounds = opts.u32();
  if (!salt || !rounds || opts.remaining() != 0) return std::nullopt;
  return BcryptOptions{*salt, *rounds};
}

std::optional<SecretBytes> decrypt_section(const Container& c, const CipherParams& params, const BcryptOptions& kdf,
                                           const SecretString& passphrase) {
  if (c.sealed.empty() || c.sealed.size() % params.block != 0) return std::nullopt;

  SecretBytes key_iv(params.key_len + params.iv_len);
  if (!bcrypt_pbkdf(bytes_of(passphrase.view()), kdf.salt, kdf.rounds,
                    std::span<std::uint8_t>(key_iv.data(), key_iv.size())))
    return std::nullopt;
  if (!params.evp) return chacha_poly_open(key_iv.data(), c.sealed, c.tag);

  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  SecretBytes plain(c.sealed.size() + params.block);
  int len = 0;
  int tail = 0;
  const bool gcm = params.tag_len != 0;
  bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), params.evp(), nullptr, nullptr, nullptr) == 1;
  if (ok && gcm)
    ok = EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(params.iv_len), nullptr) == 1;
  ok = ok && EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key_iv.data(), key_iv.data() + params.key_len) == 1 &&
       EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1;
  if (ok && gcm)
    ok = EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(c.tag.size()),
                             const_cast<std::uint8_t*>(c.tag.data())) == 1;
  ok = ok &&
       EVP_DecryptUpdate(ctx.get(), plain.data(), &len, c.sealed.data(), static_cast<int>(c.sealed.size())) == 1 &&
       EVP_DecryptFinal_ex(ctx.get(), plain.data() + len, &tail) == 1;
  if (!ok) return std::nullopt;
  plain.resize(static_cast<std::size_t>(len + tail));
  return plain;
}

}  // namespace

std::optional<OpenSshInfo> inspect_openssh_private_key(std::string_view text) {
  auto c = parse_container(text);
  if (!c) return std::nullopt;
  return OpenSshInfo{c->cipher};
}

ReadOutcome read_openssh(std::string_view text, const SecretString* passphrase) {
  auto c = parse_container(text);
  if (!c) return ReadOutcome::damaged();
  const bool encrypted = c->cipher != "none";
  std::optional<SecretBytes> plain;
  if (!encrypted) {
    if (c->kdf != "none") return ReadOutcome::damaged();
    plain = std::move(c->sealed);
  } else {
    const CipherParams* params = find_cipher(c->cipher);
    if (!params) {
      return ReadOutcome::refused(
          fmt::format("This key is encrypted with {}, which Zevrol can't open. Convert a copy with \"ssh-keygen -p "
                      "-Z aes256-ctr -f <file>\" and import that.",
                      c->cipher));
    }
    if (c->kdf != "bcrypt") {
      return ReadOutcome::refused(
          fmt::format("This key's passphrase is derived with {}, which Zevrol can't do. Convert a copy with "
                      "\"ssh-keygen -p -f <file>\" and import that.",
                      c->kdf));
    }
    const auto kdf = bcrypt_options(*c);
    if (!kdf) return ReadOutcome::damaged();
    // Checked before anything is derived: the rounds come from the file.
    if (kdf->rounds > kMaxBcryptRounds)
      return ReadOutcome::refused(kdf_cap_sentence("bcrypt rounds", kdf->rounds, kMaxBcryptRounds));
    if (!passphrase || passphrase->empty()) return ReadOutcome::decrypt();
    plain = decrypt_section(*c, *params, *kdf, *passphrase);
    if (!plain) return ReadOutcome::decrypt();
  }

  WireReader r(Bytes(plain->data(), plain->size()));
  auto check1 = r.u32();
  auto check2 = r.u32();
  if (!check1 || !check2 || *check1 != *check2) return encrypted ? ReadOutcome::decrypt() : ReadOutcome::damaged();
  auto algorithm = r.text();
  if (!algorithm) return ReadOutcome::damaged();
  ReadOutcome outcome = read_openssh_fields(*algorithm, r, {});
  if (!outcome.key) return outcome;
  auto comment = r.text();
  if (!comment) return ReadOutcome::damaged();
  // Padding is 1, 2, 3, ... up to the cipher's block size.
  const Bytes padding = r.rest();
  for (std::size_t i = 0; i < padding.size(); ++i)
    if (padding[i] != static_cast<std::uint8_t>(i + 1)) return ReadOutcome::damaged();
  if (!bytes_equal(outcome.key->public_blob(), c->public_blob)) return ReadOutcome::damaged();
  outcome.key->set_comment(std::string(*comment));
  return outcome;
}

}  // namespace zevrol::keys_detail

namespace zevrol {

Result<PrivateKey> read_openssh_private_key(std::string_view text) {
  keys_detail::ReadOutcome outcome = keys_detail::read_openssh(text, nullptr);
  if (!outcome.key) return damaged_key_error();
  return std::move(*outcome.key);
}

Result<SecretString> encode_openssh_private_key(const PrivateKey& key) {
  if (key.private_fields().empty() || key.public_blob().empty()) return damaged_key_error();

  std::uint8_t check_bytes[4];
  ZV_TRY(fill_random(check_bytes));
  std::uint32_t check = 0;
  std::memcpy(&check, check_bytes, sizeof(check));

  SecretBytes section;
  WireWriter sw(section);
  sw.u32(check);
  sw.u32(check);
  sw.raw(Bytes(key.private_fields().data(), key.private_fields().size()));
  sw.string(key.comment());
  for (std::uint8_t pad = 1; section.size() % 8 != 0; ++pad) sw.byte(pad);

  SecretBytes binary;
  WireWriter bw(binary);
  bw.raw(bytes_of(keys_detail::kMagic));
  bw.string("none");
  bw.string("none");
  bw.string(std::string_view());
  bw.u32(1);
  bw.string(key.public_blob());
  bw.string(Bytes(section.data(), section.size()));

  const SecretString encoded = base64_encode_secret(Bytes(binary.data(), binary.size()));
  SecretString text;
  text.append(keys_detail::kBegin);
  text.push_back('\n');
  for (std::size_t at = 0; at < encoded.size(); at += keys_detail::kLineWidth) {
    text.append(encoded.view().substr(at, keys_detail::kLineWidth));
    text.push_back('\n');
  }
  text.append(keys_detail::kEnd);
  text.push_back('\n');
  return text;
}

}  // namespace zevrol
