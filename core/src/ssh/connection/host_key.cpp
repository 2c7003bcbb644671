#include "ssh/connection/host_key.hpp"

#include <libssh/libssh.h>
#include <openssl/evp.h>
#include <openssl/sha.h>


namespace zevrol {

std::string host_key_fingerprint(std::span<const std::uint8_t> blob) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(blob.data(), blob.size(), digest);
  unsigned char encoded[64] = {};
  const int n = EVP_EncodeBlock(encoded, digest, sizeof digest);
  std::string text(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(n));
  while (!text.empty() && text.back() == '=') text.pop_back();
  return "SHA256:" + text;
}

Result<PresentedHostKey> presented_host_key(ssh_key key) {
  PresentedHostKey out;
  const enum ssh_keytypes_e type = ssh_key_type(key);
  switch (type) {
    case SSH_KEYTYPE_RSA:
      out.key_type = "ssh-rsa";
      break;
    case SSH_KEYTYPE_ECDSA_P256:
    case SSH_KEYTYPE_ECDSA_P384:
    case SSH_KEYTYPE_ECDSA_P521: {
      const char* name = ssh_pki_key_ecdsa_name(key);
      out.key_type = name ? name : "";
      break;
    }
    default: {
      const char* name = ssh_key_type_to_char(type);
      out.key_type = name ? name : "";
      break;
    }
  }
  // libssh 0.10 gives the wire encoding only in base64.
  char* base64 = nullptr;
  if (ssh_pki_export_pubkey_base64(key, &base64) != SSH_OK || base64 == nullptr) {
    return invalid("The server sent a host key Zevrol can't store.");
  }
  const std::string text(base64);
  ssh_string_free_char(base64);
  std::size_t padding = 0;
  for (auto it = text.rbegin(); it != text.rend() && *it == '='; ++it) ++padding;
  out.blob.resize(text.size() / 4 * 3 + 3);
  const int n = EVP_DecodeBlock(out.blob.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0 || static_cast<std::size_t>(n) < padding || text.size() % 4 != 0) {
    return invalid("The server sent a host key Zevrol can't store.");
  }
  out.blob.resize(static_cast<std::size_t>(n) - padding);
  out.fingerprint = host_key_fingerprint(out.blob);
  return out;
}

Result<KnownHostLookup> lookup_known_host(KnownHostsAccess& known_hosts, std::string_view address,
                                          std::uint16_t port, const PresentedHostKey& key) {
  const std::string wanted = known_host_address(address);
  ZV_TRY_ASSIGN(auto all, known_hosts.list());
  std::vector<KnownHost> kept;
  for (auto& row : all) {
    if (row.address == wanted && row.port == port) kept.push_back(std::move(row));
  }
  if (kept.empty()) return KnownHostLookup{known_host_lookup::Unknown{}};
  for (const auto& row : kept) {
    if (row.fingerprint == key.fingerprint) return KnownHostLookup{known_host_lookup::Match{}};
  }
  return KnownHostLookup{known_host_lookup::Changed{std::move(kept)}};
}

}  // namespace zevrol
