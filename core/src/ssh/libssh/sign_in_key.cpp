/*
 * Opens private keys through libssh and owns the result. Both factories import with no passphrase,
 * turn every import failure into the same error, and pass the raw handle to a shared, immutable
 * object whose destructor frees it.
 */
#include "ssh/libssh/sign_in_key.hpp"

#include <libssh/libssh.h>

namespace zevrol {

namespace {

CoreError unreadable_key() {
  return invalid(
      "This is not a private key Zevrol can read. It reads OpenSSH, PEM (RSA, EC, PKCS#8) and "
      "PuTTY .ppk files.");
}

}  // namespace

Result<std::shared_ptr<const SignInKey>> SignInKey::from_text(const SecretString& text) {
  ssh_key key = nullptr;
  if (ssh_pki_import_privkey_base64(text.c_str(), nullptr, nullptr, nullptr, &key) != SSH_OK || key == nullptr) {
    return unreadable_key();
  }
  // A plain new, because make_shared cannot reach the private constructor.
  return std::shared_ptr<const SignInKey>(new SignInKey(key));
}

Result<std::shared_ptr<const SignInKey>> SignInKey::from_file(const std::filesystem::path& path) {
  ssh_key key = nullptr;
  if (ssh_pki_import_privkey_file(path.c_str(), nullptr, nullptr, nullptr, &key) != SSH_OK || key == nullptr) {
    return unreadable_key();
  }
  return std::shared_ptr<const SignInKey>(new SignInKey(key));
}

SignInKey::~SignInKey() { ssh_key_free(key_); }

std::string SignInKey::algorithm() const {
  const enum ssh_keytypes_e type = ssh_key_type(key_);
  // ECDSA keys are asked for their own name first; a null answer falls through to the name by
  // type.
  if (type == SSH_KEYTYPE_ECDSA_P256 || type == SSH_KEYTYPE_ECDSA_P384 || type == SSH_KEYTYPE_ECDSA_P521) {
    if (const char* name = ssh_pki_key_ecdsa_name(key_)) return name;
  }
  const char* name = ssh_key_type_to_char(type);
  return name ? name : "";
}

}  // namespace zevrol
