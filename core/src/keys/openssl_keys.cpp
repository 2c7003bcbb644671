// Keys through OpenSSL: PEM and PKCS#8 texts, key generation, and the
// checks on key material that need elliptic-curve or big-number arithmetic.

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/objects.h>
#include <openssl/pem.h>

#include <cstring>
#include <memory>

#include "base/random.hpp"
#include "keys/key_parts.hpp"

namespace zevrol::keys_detail {

namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
struct BnClearFree {
  void operator()(BIGNUM* b) const { BN_clear_free(b); }
};
struct BnCtxFree {
  void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
struct GroupFree {
  void operator()(EC_GROUP* g) const { EC_GROUP_free(g); }
};
struct PointFree {
  void operator()(EC_POINT* p) const { EC_POINT_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Bn = std::unique_ptr<BIGNUM, BnClearFree>;

int curve_nid(std::string_view curve) {
  if (curve == "nistp256") return NID_X9_62_prime256v1;
  if (curve == "nistp384") return NID_secp384r1;
  if (curve == "nistp521") return NID_secp521r1;
  return NID_undef;
}

SecretBytes bn_bytes(const BIGNUM* bn) {
  SecretBytes out(static_cast<std::size_t>(BN_num_bytes(bn)));
  if (!out.empty()) BN_bn2bin(bn, out.data());
  return out;
}

Bn bn_param(const EVP_PKEY* pkey, const char* name) {
  BIGNUM* bn = nullptr;
  if (EVP_PKEY_get_bn_param(pkey, name, &bn) != 1) return nullptr;
  return Bn(bn);
}

Bytes view(const SecretBytes& b) { return Bytes(b.data(), b.size()); }

// The uncompressed encoding of the public point of an EC key.
std::optional<std::vector<std::uint8_t>> ec_public_point(const EVP_PKEY* pkey, int nid) {
  std::size_t len = 0;
  if (EVP_PKEY_get_octet_string_param(pkey, OSSL_PKEY_PARAM_PUB_KEY, nullptr, 0, &len) != 1) return std::nullopt;
  std::vector<std::uint8_t> raw(len);
  if (EVP_PKEY_get_octet_string_param(pkey, OSSL_PKEY_PARAM_PUB_KEY, raw.data(), raw.size(), &len) != 1)
    return std::nullopt;
  std::unique_ptr<EC_GROUP, GroupFree> group(EC_GROUP_new_by_curve_name(nid));
  if (!group) return std::nullopt;
  std::unique_ptr<EC_POINT, PointFree> point(EC_POINT_new(group.get()));
  if (!point || EC_POINT_oct2point(group.get(), point.get(), raw.data(), len, nullptr) != 1) return std::nullopt;
  const std::size_t out_len =
      EC_POINT_point2oct(group.get(), point.get(), POINT_CONVERSION_UNCOMPRESSED, nullptr, 0, nullptr);
  std::vector<std::uint8_t> out(out_len);
  if (out_len == 0 || EC_POINT_point2oct(group.get(), point.get(), POINT_CONVERSION_UNCOMPRESSED, out.data(),
                                         out.size(), nullptr) != out_len)
    return std::nullopt;
  return out;
}

ReadOutcome from_evp(const EVP_PKEY* pkey, std::string comment) {
  switch (EVP_PKEY_get_base_id(pkey)) {
    case EVP_PKEY_RSA: {
      Bn n = bn_param(pkey, OSSL_PKEY_PARAM_RSA_N);
      Bn e = bn_param(pkey, OSSL_PKEY_PARAM_RSA_E);
      Bn d = bn_param(pkey, OSSL_PKEY_PARAM_RSA_D);
      Bn p = bn_param(pkey, OSSL_PKEY_PARAM_RSA_FACTOR1);
      Bn q = bn_param(pkey, OSSL_PKEY_PARAM_RSA_FACTOR2);
      Bn iqmp = bn_param(pkey, OSSL_PKEY_PARAM_RSA_COEFFICIENT1);
      if (!n || !e || !d || !p || !q || !iqmp) return ReadOutcome::damaged();
      auto key = make_rsa_key(view(bn_bytes(n.get())), view(bn_bytes(e.get())), view(bn_bytes(d.get())),
                              view(bn_bytes(iqmp.get())), view(bn_bytes(p.get())), view(bn_bytes(q.get())),
                              std::move(comment));
      if (!key) return ReadOutcome::damaged();
      return ReadOutcome::of(std::move(*key));
    }
    case EVP_PKEY_EC: {
      char group[80] = {};
      std::size_t group_len = 0;
      if (EVP_PKEY_get_utf8_string_param(pkey, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof(group), &group_len) != 1)
        return ReadOutcome::damaged();
      const int nid = OBJ_txt2nid(group);
      std::string_view curve;
      if (nid == NID_X9_62_prime256v1)
        curve = "nistp256";
      else if (nid == NID_secp384r1)
        curve = "nistp384";
      else if (nid == NID_secp521r1)
        curve = "nistp521";
      else
        return ReadOutcome::family("ecdsa-sha2-" + std::string(group, group_len));
      auto point = ec_public_point(pkey, nid);
      Bn d = bn_param(pkey, OSSL_PKEY_PARAM_PRIV_KEY);
      if (!point || !d) return ReadOutcome::damaged();
      auto key = make_ecdsa_key(curve, *point, view(bn_bytes(d.get())), std::move(comment));
      if (!key) return ReadOutcome::damaged();
      return ReadOutcome::of(std::move(*key));
    }
    case EVP_PKEY_ED25519: {
      SecretBytes seed(32);
      std::uint8_t pub[32];
      std::size_t seed_len = seed.size();
      std::size_t pub_len = sizeof(pub);
      if (EVP_PKEY_get_raw_private_key(pkey, seed.data(), &seed_len) != 1 || seed_len != 32 ||
          EVP_PKEY_get_raw_public_key(pkey, pub, &pub_len) != 1 || pub_len != 32)
        return ReadOutcome::damaged();
      auto key = make_ed25519_key(view(seed), Bytes(pub, 32), std::move(comment));
      if (!key) return ReadOutcome::damaged();
      return ReadOutcome::of(std::move(*key));
    }
    case EVP_PKEY_DSA: return ReadOutcome::family("ssh-dss");
    default: {
      const char* name = EVP_PKEY_get0_type_name(pkey);
      return ReadOutcome::family(name ? name : "unknown");
    }
  }
}

int passphrase_callback(char* buf, int size, int /*rwflag*/, void* user) {
  const auto* passphrase = static_cast<const SecretString*>(user);
  if (!passphrase || passphrase->empty() || passphrase->size() > static_cast<std::size_t>(size)) return -1;
  std::memcpy(buf, passphrase->data(), passphrase->size());
  return static_cast<int>(passphrase->size());
}

}  // namespace

bool ed25519_public_matches(Bytes seed, Bytes pub) {
  Pkey pkey(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
  std::uint8_t derived[32];
  std::size_t len = sizeof(derived);
  const bool ok = pkey && EVP_PKEY_get_raw_public_key(pkey.get(), derived, &len) == 1 && len == 32 &&
                  bytes_equal(Bytes(derived, len), pub);
  ERR_clear_error();
  return ok;
}

bool ec_point_valid(std::string_view curve, Bytes point) {
  const int nid = curve_nid(curve);
  if (nid == NID_undef || point.empty() || point[0] != 0x04) return false;
  std::unique_ptr<EC_GROUP, GroupFree> group(EC_GROUP_new_by_curve_name(nid));
  if (!group) return false;
  std::unique_ptr<EC_POINT, PointFree> p(EC_POINT_new(group.get()));
  // oct2point refuses points that are not on the curve.
  const bool ok = p && EC_POINT_oct2point(group.get(), p.get(), point.data(), point.size(), nullptr) == 1 &&
                  EC_POINT_is_at_infinity(group.get(), p.get()) == 0;
  ERR_clear_error();
  return ok;
}

std::optional<SecretBytes> rsa_crt_coefficient(Bytes p, Bytes q) {
  std::unique_ptr<BN_CTX, BnCtxFree> ctx(BN_CTX_secure_new());
  Bn bp(BN_bin2bn(p.data(), static_cast<int>(p.size()), nullptr));
  Bn bq(BN_bin2bn(q.data(), static_cast<int>(q.size()), nullptr));
  Bn inv(BN_new());
  if (!ctx || !bp || !bq || !inv || BN_is_zero(bp.get()) || !BN_mod_inverse(inv.get(), bq.get(), bp.get(), ctx.get())) {
    ERR_clear_error();
    return std::nullopt;
  }
  return bn_bytes(inv.get());
}

ReadOutcome read_pem_or_pkcs8(std::string_view text, const SecretString* passphrase) {
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
  if (!bio) return ReadOutcome::damaged();
  if (passphrase) {
    if (auto failure = pkcs8_kdf_failure(text)) return std::move(*failure);
  }
  // Always our own callback: without one OpenSSL asks on the terminal.
  Pkey pkey(PEM_read_bio_PrivateKey(bio.get(), nullptr, passphrase_callback, const_cast<SecretString*>(passphrase)));
  ERR_clear_error();
  if (!pkey) return ReadOutcome::damaged();
  return from_evp(pkey.get(), {});
}

std::optional<PrivateKey> generate_ed25519(std::string comment) {
  SecretBytes seed(32);
  if (!fill_random(std::span<std::uint8_t>(seed.data(), seed.size())).ok()) return std::nullopt;
  Pkey pkey(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
  ERR_clear_error();
  if (!pkey) return std::nullopt;
  ReadOutcome out = from_evp(pkey.get(), std::move(comment));
  return std::move(out.key);
}

std::optional<PrivateKey> generate_rsa4096(std::string comment) {
  constexpr unsigned kBits = 4096;
  // The generator sets the top bits of both primes, so the product has 4096
  // bits; a key of another size is drawn again all the same.
  for (int attempt = 0; attempt < 4; ++attempt) {
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    Bn e(BN_new());
    EVP_PKEY* raw = nullptr;
    const bool ok = ctx && e && BN_set_word(e.get(), 65537) == 1 && EVP_PKEY_keygen_init(ctx.get()) == 1 &&
                    EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), kBits) == 1 &&
                    EVP_PKEY_CTX_set_rsa_keygen_primes(ctx.get(), 2) == 1 &&
                    EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx.get(), e.get()) == 1 &&
                    EVP_PKEY_generate(ctx.get(), &raw) == 1;
    Pkey pkey(raw);
    ERR_clear_error();
    if (!ok || !pkey) return std::nullopt;
    if (EVP_PKEY_get_bits(pkey.get()) != static_cast<int>(kBits)) continue;
    ReadOutcome out = from_evp(pkey.get(), comment);
    return std::move(out.key);
  }
  return std::nullopt;
}

}  // namespace zevrol::keys_detail
