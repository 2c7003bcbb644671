#include "keys/key.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstring>

#include "base/base64.hpp"
#include "base/ssh_wire.hpp"
#include "keys/codec.hpp"
#include "keys/key_parts.hpp"
#include "text/unicode.hpp"

namespace zevrol {

namespace {

constexpr std::string_view kEcdsaPrefix = "ecdsa-sha2-";

bool is_ecdsa_curve(std::string_view curve) {
  return curve == "nistp256" || curve == "nistp384" || curve == "nistp521";
}

// Bit length of a big-endian magnitude without leading zeros.
std::uint32_t bit_length(Bytes m) {
  if (m.empty()) return 0;
  std::uint32_t bits = static_cast<std::uint32_t>(m.size() - 1) * 8;
  for (std::uint8_t top = m[0]; top != 0; top >>= 1) ++bits;
  return bits;
}

// Splits off the first run of non-white-space characters; `rest` starts after
// the white space that follows it.
std::string_view next_word(std::string_view text, std::string_view& rest) {
  const auto len = static_cast<int32_t>(text.size());
  int32_t i = 0;
  int32_t word_end = len;
  while (i < len) {
    int32_t next = i;
    UChar32 c;
    U8_NEXT(text.data(), next, len, c);
    if (c >= 0 && u_isUWhiteSpace(c)) {
      word_end = i;
      break;
    }
    i = next;
  }
  std::string_view word = text.substr(0, static_cast<std::size_t>(word_end));
  rest = trim_white_space(text.substr(static_cast<std::size_t>(word_end)));
  return word;
}

}  // namespace

KeyFamily key_family(std::string_view algorithm) {
  if (algorithm == "ssh-rsa") return KeyFamily::Rsa;
  if (algorithm == "ssh-ed25519") return KeyFamily::Ed25519;
  if (algorithm == "ssh-dss") return KeyFamily::Dsa;
  if (algorithm.starts_with(kEcdsaPrefix) && is_ecdsa_curve(algorithm.substr(kEcdsaPrefix.size())))
    return KeyFamily::Ecdsa;
  if (algorithm == "sk-ecdsa-sha2-nistp256@openssh.com" || algorithm == "sk-ssh-ed25519@openssh.com")
    return KeyFamily::SecurityKey;
  return KeyFamily::Other;
}

Result<PublicKey> parse_public_key_blob(std::span<const std::uint8_t> blob) {
  WireReader r(blob);
  auto algorithm = r.text();
  if (!algorithm) return damaged_key_error();
  bool ok = false;
  switch (key_family(*algorithm)) {
    case KeyFamily::Rsa: {
      auto e = r.mpint();
      auto n = r.mpint();
      ok = e && n && !e->empty() && !n->empty();
      break;
    }
    case KeyFamily::Dsa: {
      ok = true;
      for (int i = 0; i < 4; ++i) ok = ok && r.mpint().has_value();
      break;
    }
    case KeyFamily::Ecdsa: {
      auto curve = r.text();
      auto point = r.string();
      ok = curve && point && *curve == algorithm->substr(kEcdsaPrefix.size()) &&
           keys_detail::ec_point_valid(*curve, *point);
      break;
    }
    case KeyFamily::Ed25519: {
      auto pub = r.string();
      ok = pub && pub->size() == 32;
      break;
    }
    case KeyFamily::SecurityKey: {
      if (*algorithm == "sk-ssh-ed25519@openssh.com") {
        auto pub = r.string();
        ok = pub && pub->size() == 32;
      } else {
        auto curve = r.text();
        auto point = r.string();
        ok = curve && point && *curve == "nistp256" && keys_detail::ec_point_valid(*curve, *point);
      }
      ok = ok && r.string().has_value();  // the application
      break;
    }
    case KeyFamily::Other: break;
  }
  if (!ok || r.remaining() != 0) return damaged_key_error();
  return PublicKey{std::string(*algorithm), std::vector<std::uint8_t>(blob.begin(), blob.end()), {}};
}

std::string public_key_line(const PublicKey& key) {
  std::string line = key.algorithm + " " + base64_encode(key.blob);
  if (!key.comment.empty()) line += " " + key.comment;
  return line;
}

Result<PublicKey> parse_public_key_line(std::string_view line) {
  std::string_view rest = trim_white_space(line);
  const std::string_view algorithm = next_word(rest, rest);
  const std::string_view encoded = next_word(rest, rest);
  if (algorithm.empty() || encoded.empty()) return damaged_key_error();
  auto blob = base64_decode(encoded, {Base64Padding::Optional});
  if (!blob) return damaged_key_error();
  ZV_TRY_ASSIGN(PublicKey key, parse_public_key_blob(*blob));
  if (key.algorithm != algorithm) return damaged_key_error();
  key.comment = std::string(rest);
  return key;
}

std::uint32_t key_bits(const PublicKey& key) {
  switch (key_family(key.algorithm)) {
    case KeyFamily::Rsa: {
      WireReader r(key.blob);
      r.string();
      r.mpint();
      auto n = r.mpint();
      return n ? bit_length(*n) : 0;
    }
    case KeyFamily::Ecdsa: {
      const std::string_view curve = std::string_view(key.algorithm).substr(kEcdsaPrefix.size());
      if (curve == "nistp384") return 384;
      if (curve == "nistp521") return 521;
      return 256;
    }
    default: return 256;
  }
}

namespace keys_detail {

std::optional<PrivateKey> make_rsa_key(Bytes n, Bytes e, Bytes d, Bytes iqmp, Bytes p, Bytes q, std::string comment) {
  for (Bytes part : {n, e, d, iqmp, p, q})
    if (part.empty()) return std::nullopt;
  std::vector<std::uint8_t> pub;
  WireWriter pw(pub);
  pw.string("ssh-rsa");
  pw.mpint(e);
  pw.mpint(n);
  SecretBytes fields;
  WireWriter fw(fields);
  fw.string("ssh-rsa");
  for (Bytes part : {n, e, d, iqmp, p, q}) fw.mpint(part);
  return PrivateKey("ssh-rsa", std::move(pub), std::move(fields), std::move(comment));
}

std::optional<PrivateKey> make_ecdsa_key(std::string_view curve, Bytes point, Bytes d, std::string comment) {
  if (!is_ecdsa_curve(curve) || d.empty() || !ec_point_valid(curve, point)) return std::nullopt;
  const std::string algorithm = std::string(kEcdsaPrefix) + std::string(curve);
  std::vector<std::uint8_t> pub;
  WireWriter pw(pub);
  pw.string(algorithm);
  pw.string(curve);
  pw.string(point);
  SecretBytes fields;
  WireWriter fw(fields);
  fw.string(algorithm);
  fw.string(curve);
  fw.string(point);
  fw.mpint(d);
  return PrivateKey(algorithm, std::move(pub), std::move(fields), std::move(comment));
}

std::optional<PrivateKey> make_ed25519_key(Bytes seed, Bytes pub_key, std::string comment) {
  if (seed.size() != 32 || pub_key.size() != 32 || !ed25519_public_matches(seed, pub_key)) return std::nullopt;
  std::vector<std::uint8_t> pub;
  WireWriter pw(pub);
  pw.string("ssh-ed25519");
  pw.string(pub_key);
  SecretBytes secret(64);
  std::memcpy(secret.data(), seed.data(), 32);
  std::memcpy(secret.data() + 32, pub_key.data(), 32);
  SecretBytes fields;
  WireWriter fw(fields);
  fw.string("ssh-ed25519");
  fw.string(pub_key);
  fw.string(Bytes(secret.data(), secret.size()));
  return PrivateKey("ssh-ed25519", std::move(pub), std::move(fields), std::move(comment));
}

ReadOutcome read_openssh_fields(std::string_view algorithm, WireReader& r, std::string comment) {
  std::optional<PrivateKey> key;
  switch (key_family(algorithm)) {
    case KeyFamily::Rsa: {
      auto n = r.mpint();
      auto e = r.mpint();
      auto d = r.mpint();
      auto iqmp = r.mpint();
      auto p = r.mpint();
      auto q = r.mpint();
      if (n && e && d && iqmp && p && q) key = make_rsa_key(*n, *e, *d, *iqmp, *p, *q, comment);
      break;
    }
    case KeyFamily::Ecdsa: {
      auto curve = r.text();
      auto point = r.string();
      auto d = r.mpint();
      if (curve && point && d && *curve == algorithm.substr(kEcdsaPrefix.size()))
        key = make_ecdsa_key(*curve, *point, *d, comment);
      break;
    }
    case KeyFamily::Ed25519: {
      auto pub = r.string();
      auto secret = r.string();
      if (pub && secret && secret->size() == 64 && bytes_equal(secret->subspan(32), *pub))
        key = make_ed25519_key(secret->subspan(0, 32), *pub, comment);
      break;
    }
    default: return ReadOutcome::family(std::string(algorithm));
  }
  if (!key) return ReadOutcome::damaged();
  return ReadOutcome::of(std::move(*key));
}

}  // namespace keys_detail

}  // namespace zevrol
