// PuTTY's private-key files, versions 2 and 3: the header lines, the key
// derivation (SHA-1 for version 2, Argon2 for version 3), AES-256-CBC and
// the MAC that covers the whole key.

#include <argon2.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <charconv>
#include <cstring>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "base/hex.hpp"
#include "keys/kdf_limits.hpp"
#include "keys/key_parts.hpp"

namespace zevrol::keys_detail {

namespace {

// Upper bound on the line count a base64 block may declare; base64_block() gives nothing above it.
constexpr std::size_t kMaxLines = 4096;

// Walks the text forward and never steps back: a line that field() or number() turns down is
// already consumed, so fields have to be asked for in file order. Lines and values are views into
// the text given to the constructor, which must outlive them.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}

  std::optional<std::string_view> next() {
    // pos_ ends up one past the size once the last line is out, which tells the end from a final
    // empty line: "a\n" gives "a", then "", then nothing.
    if (pos_ > text_.size()) return std::nullopt;
    auto end = text_.find('\n', pos_);
    if (end == std::string_view::npos) end = text_.size();
    std::string_view line = text_.substr(pos_, end - pos_);
    pos_ = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  }

  // The value of the next line, which must be "<name>: <value>".
  std::optional<std::string_view> field(std::string_view name) {
    auto line = next();
    if (!line || !line->starts_with(name) || line->substr(name.size()).substr(0, 2) != ": ") return std::nullopt;
    return line->substr(name.size() + 2);
  }

  std::optional<std::uint32_t> number(std::string_view name) {
    auto value = field(name);
    if (!value || value->empty()) return std::nullopt;
    std::uint32_t n = 0;
    // The whole value must be used up: "12x" stops early and "4294967296" overflows 32 bits, so
    // both give nothing.
    auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), n);
    if (ec != std::errc() || end != value->data() + value->size()) return std::nullopt;
    return n;
  }

  // "<name>: <count>" followed by that many lines of base64.
  std::optional<std::string> base64_block(std::string_view name) {
    auto count = number(name);
    if (!count || *count > kMaxLines) return std::nullopt;
    std::string joined;
    for (std::uint32_t i = 0; i < *count; ++i) {
      auto line = next();
      if (!line) return std::nullopt;
      // Joined with no separator, so a base64 group may span two lines; a count of 0 gives an
      // empty string.
      joined.append(*line);
    }
    return joined;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// Writes the SHA-1 of prefix followed by pass to out, which must have room for SHA_DIGEST_LENGTH
// (20) bytes.
void sha1_of(std::span<const std::uint8_t> prefix, std::string_view pass, std::uint8_t* out) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  unsigned len = 0;
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha1(), nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), prefix.data(), prefix.size()) != 1 ||
      EVP_DigestUpdate(ctx.get(), pass.data(), pass.size()) != 1 || EVP_DigestFinal_ex(ctx.get(), out, &len) != 1)
    std::memset(out, 0, SHA_DIGEST_LENGTH);
}

// Replaces data with its plaintext; on failure data keeps its old content. True only means that
// the length was a whole number of blocks and the cipher ran: a wrong key passes here and shows up
// in read_ppk()'s MAC comparison.
bool aes256_cbc_decrypt(const std::uint8_t* key, const std::uint8_t* iv, SecretBytes& data) {
  if (data.empty() || data.size() % 16 != 0) return false;
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  SecretBytes plain(data.size() + 16);
  int len = 0;
  int tail = 0;
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key, iv) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
      EVP_DecryptUpdate(ctx.get(), plain.data(), &len, data.data(), static_cast<int>(data.size())) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), plain.data() + len, &tail) != 1)
    return false;
  // With padding turned off nothing is stripped: filler at the end of the private part stays,
  // since the MAC is computed over it too.
  plain.resize(static_cast<std::size_t>(len + tail));
  data = std::move(plain);
  return true;
}

// The file names its own Argon2 cost: refused beyond the caps, before any
// memory is taken or any pass runs.
std::optional<ReadOutcome> argon2_cap_failure(std::uint64_t memory_kib, std::uint64_t passes, std::uint64_t lanes) {
  if (memory_kib > kMaxArgon2MemoryKib)
    return ReadOutcome::refused(kdf_cap_sentence("KiB of Argon2 memory", memory_kib, kMaxArgon2MemoryKib));
  if (passes > kMaxArgon2Passes)
    return ReadOutcome::refused(kdf_cap_sentence("Argon2 passes", passes, kMaxArgon2Passes));
  if (lanes > kMaxArgon2Lanes) return ReadOutcome::refused(kdf_cap_sentence("Argon2 lanes", lanes, kMaxArgon2Lanes));
  // The 64-bit parameters keep this product exact: in 32 bits, 1048576 KiB times 4096 passes would
  // wrap to 0 and pass the cap.
  if (memory_kib * passes > kMaxArgon2MemoryPassesKib) {
    return ReadOutcome::refused(
        kdf_cap_sentence("KiB of Argon2 memory times passes", memory_kib * passes, kMaxArgon2MemoryPassesKib));
  }
  return std::nullopt;
}

// Reads the public fields from pub and the secret ones from priv, each in the fixed order of its
// key family. read_ppk() calls it only once the MAC has matched.
ReadOutcome build_key(std::string_view algorithm, Bytes pub, Bytes priv, std::string comment) {
  WireReader pr(pub);
  auto pub_algorithm = pr.text();
  // The header's name picks the branch below, so the name inside the public blob has to agree with
  // it.
  if (!pub_algorithm || *pub_algorithm != algorithm) return ReadOutcome::damaged();
  WireReader sr(priv);
  std::optional<PrivateKey> key;
  switch (key_family(algorithm)) {
    case KeyFamily::Rsa: {
      // The blob stores the exponent before the modulus, while make_rsa_key() takes the modulus
      // first.
      auto e = pr.mpint();
      auto n = pr.mpint();
      auto d = sr.mpint();
      auto p = sr.mpint();
      auto q = sr.mpint();
      if (!e || !n || !d || !p || !q) return ReadOutcome::damaged();
      // OpenSSH's coefficient is q^-1 mod p; computed here rather than trusted.
      auto iqmp = rsa_crt_coefficient(*p, *q);
      if (!iqmp) return ReadOutcome::damaged();
      key = make_rsa_key(*n, *e, *d, Bytes(iqmp->data(), iqmp->size()), *p, *q, std::move(comment));
      break;
    }
    case KeyFamily::Ecdsa: {
      auto curve = pr.text();
      auto point = pr.string();
      auto d = sr.mpint();
      // The curve must fit the algorithm: "nistp256" goes only with "ecdsa-sha2-nistp256".
      if (!curve || !point || !d || "ecdsa-sha2-" + std::string(*curve) != algorithm) return ReadOutcome::damaged();
      key = make_ecdsa_key(*curve, *point, *d, std::move(comment));
      break;
    }
    case KeyFamily::Ed25519: {
      // Both are plain byte strings: mpint() would strip their leading zeros and refuse a first
      // byte of 0x80 or more.
      auto pub_key = pr.string();
      auto seed = sr.string();
      if (!pub_key || !seed) return ReadOutcome::damaged();
      key = make_ed25519_key(*seed, *pub_key, std::move(comment));
      break;
    }
    default: return ReadOutcome::family(std::string(algorithm));
  }
  // Left-over public bytes are refused. Left-over private bytes are not checked, because cipher
  // filler may follow the last field there.
  if (!key || pr.remaining() != 0) return ReadOutcome::damaged();
  return ReadOutcome::of(std::move(*key));
}

}  // namespace

// Parses the lines first, then derives the keys, decrypts, compares the MAC and only then builds
// the key. passphrase may be null and is looked at only for an encrypted file. A MAC mismatch on
// an encrypted file is reported as decrypt(), since a wrong passphrase and altered data look the
// same there.
ReadOutcome read_ppk(std::string_view text, const SecretString* passphrase) {
  LineReader lines(text);
  auto header = lines.next();
  int version = 0;
  std::string_view algorithm;
  for (int v : {2, 3}) {
    const std::string prefix = "PuTTY-User-Key-File-" + std::to_string(v) + ": ";
    if (header && header->starts_with(prefix)) {
      version = v;
      algorithm = header->substr(prefix.size());
    }
  }
  if (version == 0) return ReadOutcome::damaged();
  auto encryption = lines.field("Encryption");
  auto comment = lines.field("Comment");
  if (!encryption || !comment) return ReadOutcome::damaged();
  const bool encrypted = *encryption != "none";
  if (encrypted && *encryption != "aes256-cbc") {
    return ReadOutcome::refused(
        fmt::format("This key is encrypted with {}, which Zevrol can't open. Save a copy with puttygen, which "
                    "writes aes256-cbc, and import that.",
                    *encryption));
  }
  auto public_text = lines.base64_block("Public-Lines");
  if (!public_text) return ReadOutcome::damaged();

  // Filled only for an encrypted version 3 file and kept until the derivation, because these
  // settings come before the private lines.
  struct Argon {
    argon2_type type = Argon2_id;
    std::uint32_t memory = 0, passes = 0, parallelism = 0;
    std::vector<std::uint8_t> salt;
  } argon;
  // An unencrypted version 3 file has no derivation lines; asking for them would consume its
  // Private-Lines header.
  if (version == 3 && encrypted) {
    auto kdf = lines.field("Key-Derivation");
    if (!kdf) return ReadOutcome::damaged();
    if (*kdf == "Argon2id")
      argon.type = Argon2_id;
    else if (*kdf == "Argon2i")
      argon.type = Argon2_i;
    else if (*kdf == "Argon2d")
      argon.type = Argon2_d;
    else {
      return ReadOutcome::refused(
          fmt::format("This key's passphrase is derived with {}, which Zevrol can't do. Save a copy with "
                      "puttygen and import that.",
                      *kdf));
    }
    auto memory = lines.number("Argon2-Memory");
    auto passes = lines.number("Argon2-Passes");
    auto parallelism = lines.number("Argon2-Parallelism");
    auto salt_hex = lines.field("Argon2-Salt");
    auto salt = salt_hex ? hex_decode(*salt_hex) : std::nullopt;
    if (!memory || !passes || !parallelism || !salt) return ReadOutcome::damaged();
    if (auto refused = argon2_cap_failure(*memory, *passes, *parallelism)) return std::move(*refused);
    argon.memory = *memory;
    argon.passes = *passes;
    argon.parallelism = *parallelism;
    argon.salt = std::move(*salt);
  }
  auto private_text = lines.base64_block("Private-Lines");
  auto mac_hex = lines.field("Private-MAC");
  if (!private_text || !mac_hex) return ReadOutcome::damaged();
  auto pub = base64_decode(*public_text, {Base64Padding::Optional});
  auto priv = base64_decode_secret(*private_text, {Base64Padding::Optional});
  auto mac = hex_decode(*mac_hex);
  if (!pub || !priv || !mac) return ReadOutcome::damaged();
  // Comes after the parsing and the caps, so a damaged or refused file is reported as such even
  // without a passphrase. An empty passphrase counts as missing.
  if (encrypted && (!passphrase || passphrase->empty())) return ReadOutcome::decrypt();
  const std::string_view pass = encrypted ? passphrase->view() : std::string_view();

  // Key material: cipher key, IV and MAC key.
  SecretBytes cipher_key(32);
  // Only the Argon2 branch writes the IV; version 2 uses it as constructed.
  SecretBytes iv(16);
  SecretBytes mac_key;
  if (version == 2) {
    // Two 20-byte hashes, with the prefixes 0 and 1, give 40 bytes; the cipher key takes the first
    // 32, so 12 of them come from the second hash.
    SecretBytes digest(2 * SHA_DIGEST_LENGTH);
    const std::uint8_t zero[4] = {0, 0, 0, 0};
    const std::uint8_t one[4] = {0, 0, 0, 1};
    sha1_of(zero, pass, digest.data());
    sha1_of(one, pass, digest.data() + SHA_DIGEST_LENGTH);
    std::memcpy(cipher_key.data(), digest.data(), 32);
    // Needed for unencrypted version 2 files as well, with an empty pass, because their MAC is
    // keyed too.
    mac_key.resize(SHA_DIGEST_LENGTH);
    sha1_of(bytes_of("putty-private-key-file-mac-key"), pass, mac_key.data());
  } else if (encrypted) {
    // 80 bytes are 32 of cipher key, 16 of IV and 32 of MAC key, cut at offsets 0, 32 and 48.
    SecretBytes derived(80);
    argon2_context ctx{};
    ctx.out = derived.data();
    ctx.outlen = static_cast<std::uint32_t>(derived.size());
    // The cast only suits the non-const field: with the default flags Argon2 does not wipe the
    // passphrase.
    ctx.pwd = reinterpret_cast<std::uint8_t*>(const_cast<char*>(pass.data()));
    ctx.pwdlen = static_cast<std::uint32_t>(pass.size());
    ctx.salt = argon.salt.data();
    ctx.saltlen = static_cast<std::uint32_t>(argon.salt.size());
    ctx.t_cost = argon.passes;
    ctx.m_cost = argon.memory;
    ctx.lanes = argon.parallelism;
    // Lanes change the derived bytes, threads only how they are computed, so one thread gives the
    // same result.
    ctx.threads = 1;
    ctx.version = ARGON2_VERSION_13;
    ctx.flags = ARGON2_DEFAULT_FLAGS;
    if (argon2_ctx(&ctx, argon.type) != ARGON2_OK) return ReadOutcome::decrypt();
    std::memcpy(cipher_key.data(), derived.data(), 32);
    std::memcpy(iv.data(), derived.data() + 32, 16);
    mac_key = SecretBytes(derived.data() + 48, 32);
  }

  // Has to run before the MAC data is gathered, because the MAC covers the decrypted bytes.
  if (encrypted && !aes256_cbc_decrypt(cipher_key.data(), iv.data(), *priv)) return ReadOutcome::decrypt();

  // Field order and length prefixes are part of what is authenticated, so neither may change. The
  // buffer holds the private part in the clear, hence SecretBytes.
  SecretBytes mac_data;
  WireWriter mw(mac_data);
  mw.string(algorithm);
  mw.string(*encryption);
  mw.string(*comment);
  mw.string(*pub);
  mw.string(Bytes(priv->data(), priv->size()));
  std::uint8_t computed[EVP_MAX_MD_SIZE];
  unsigned computed_len = 0;
  // mac_key is empty for an unencrypted version 3 file; HMAC then gets a valid pointer with length
  // 0 instead of a possibly null data().
  const std::uint8_t no_key = 0;
  if (!HMAC(version == 2 ? EVP_sha1() : EVP_sha256(), mac_key.empty() ? &no_key : mac_key.data(),
            static_cast<int>(mac_key.size()), mac_data.data(), mac_data.size(), computed, &computed_len) ||
      !bytes_equal(Bytes(computed, computed_len), *mac))
    return encrypted ? ReadOutcome::decrypt() : ReadOutcome::damaged();

  return build_key(algorithm, *pub, Bytes(priv->data(), priv->size()), std::string(*comment));
}

}  // namespace zevrol::keys_detail
