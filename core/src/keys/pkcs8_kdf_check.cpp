// The key-derivation settings of an encrypted PKCS#8 key, read from its
// algorithm identifier before OpenSSL is asked to decrypt it: OpenSSL takes
// the iteration count and scrypt's parallelism as the file gives them.

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <fmt/format.h>

#include <memory>

#include "keys/kdf_limits.hpp"
#include "keys/key_parts.hpp"

namespace zevrol::keys_detail {

namespace {

struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
struct SigFree {
  void operator()(X509_SIG* s) const { X509_SIG_free(s); }
};
struct Pbe2Free {
  void operator()(PBE2PARAM* p) const { PBE2PARAM_free(p); }
};
struct Pbkdf2Free {
  void operator()(PBKDF2PARAM* p) const { PBKDF2PARAM_free(p); }
};
struct ScryptFree {
  void operator()(SCRYPT_PARAMS* p) const { SCRYPT_PARAMS_free(p); }
};
struct PbeFree {
  void operator()(PBEPARAM* p) const { PBEPARAM_free(p); }
};

template <class T>
T* unpack(const ASN1_TYPE* parameter, const ASN1_ITEM* item) {
  if (parameter == nullptr) return nullptr;
  return static_cast<T*>(ASN1_TYPE_unpack_sequence(item, parameter));
}

// A missing or negative number counts as too large: nothing sane lacks one.
std::uint64_t number(const ASN1_INTEGER* value) {
  std::uint64_t out = 0;
  if (value == nullptr || ASN1_INTEGER_get_uint64(&out, value) != 1) return UINT64_MAX;
  return out;
}

std::string object_name(const ASN1_OBJECT* object) {
  char text[128] = {};
  OBJ_obj2txt(text, sizeof(text), object, 0);
  return text;
}

std::optional<ReadOutcome> iterations_failure(std::uint64_t iterations) {
  if (iterations <= kMaxPbkdf2Iterations) return std::nullopt;
  return ReadOutcome::refused(kdf_cap_sentence("PBKDF2 iterations", iterations, kMaxPbkdf2Iterations));
}

std::optional<ReadOutcome> pbes2_failure(const X509_ALGOR& algorithm) {
  std::unique_ptr<PBE2PARAM, Pbe2Free> pbe2(unpack<PBE2PARAM>(algorithm.parameter, ASN1_ITEM_rptr(PBE2PARAM)));
  if (!pbe2 || !pbe2->keyfunc || !pbe2->encryption) return ReadOutcome::damaged();
  if (EVP_get_cipherbyobj(pbe2->encryption->algorithm) == nullptr) {
    return ReadOutcome::refused(
        fmt::format("This key is encrypted with {}, which Zevrol can't open. Convert a copy with \"ssh-keygen -p -f "
                    "<file>\", which rewrites it in the OpenSSH format, and import that.",
                    object_name(pbe2->encryption->algorithm)));
  }
  switch (OBJ_obj2nid(pbe2->keyfunc->algorithm)) {
    case NID_id_pbkdf2: {
      std::unique_ptr<PBKDF2PARAM, Pbkdf2Free> kdf(
          unpack<PBKDF2PARAM>(pbe2->keyfunc->parameter, ASN1_ITEM_rptr(PBKDF2PARAM)));
      if (!kdf) return ReadOutcome::damaged();
      return iterations_failure(number(kdf->iter));
    }
    case NID_id_scrypt: {
      std::unique_ptr<SCRYPT_PARAMS, ScryptFree> kdf(
          unpack<SCRYPT_PARAMS>(pbe2->keyfunc->parameter, ASN1_ITEM_rptr(SCRYPT_PARAMS)));
      if (!kdf) return ReadOutcome::damaged();
      const std::uint64_t n = number(kdf->costParameter);
      const std::uint64_t r = number(kdf->blockSize);
      const std::uint64_t p = number(kdf->parallelizationParameter);
      if (p > kMaxScryptParallelism)
        return ReadOutcome::refused(kdf_cap_sentence("scrypt lanes", p, kMaxScryptParallelism));
      // 128 * r * (N + p + 2) bytes, as OpenSSL counts it; checked without overflow.
      const std::uint64_t units = kMaxScryptMemoryBytes / 128;
      if (r == 0 || n > units || r > units / (n + p + 2)) {
        const std::uint64_t asked = n > units || r > units ? UINT64_MAX : 128 * r * (n + p + 2);
        return ReadOutcome::refused(kdf_cap_sentence("bytes of scrypt memory", asked, kMaxScryptMemoryBytes));
      }
      return std::nullopt;
    }
    default:
      return ReadOutcome::refused(
          fmt::format("This key's passphrase is derived with {}, which Zevrol can't do. Convert a copy with "
                      "\"ssh-keygen -p -f <file>\", which rewrites it in the OpenSSH format, and import that.",
                      object_name(pbe2->keyfunc->algorithm)));
  }
}

// Only the parameters are read here, nothing is decrypted: a block whose PEM
// headers ask for a passphrase gets none, never OpenSSL's own prompt on the
// terminal or standard input.
int no_passphrase(char*, int, int, void*) { return -1; }

}  // namespace

std::optional<ReadOutcome> pkcs8_kdf_failure(std::string_view text) {
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
  if (!bio) return ReadOutcome::damaged();
  std::unique_ptr<X509_SIG, SigFree> sig(PEM_read_bio_PKCS8(bio.get(), nullptr, no_passphrase, nullptr));
  ERR_clear_error();
  if (!sig) return std::nullopt;  // not an encrypted PKCS#8 text: the reader decides
  const X509_ALGOR* algorithm = nullptr;
  X509_SIG_get0(sig.get(), &algorithm, nullptr);
  if (algorithm == nullptr || algorithm->algorithm == nullptr) return ReadOutcome::damaged();
  std::optional<ReadOutcome> failure;
  if (OBJ_obj2nid(algorithm->algorithm) == NID_pbes2) {
    failure = pbes2_failure(*algorithm);
  } else {
    // PKCS#5 v1 and PKCS#12 schemes share one parameter form.
    std::unique_ptr<PBEPARAM, PbeFree> pbe(unpack<PBEPARAM>(algorithm->parameter, ASN1_ITEM_rptr(PBEPARAM)));
    failure = pbe ? iterations_failure(number(pbe->iter)) : ReadOutcome::damaged();
  }
  ERR_clear_error();
  return failure;
}

}  // namespace zevrol::keys_detail
