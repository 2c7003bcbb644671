/*
 * Turns a key presented by a server into its type name, wire bytes and fingerprint, and classifies
 * it against the confirmed keys. presented_host_key has to run first, because lookup_known_host
 * relies on the fingerprint it fills in.
 */
#include "ssh/connection/host_key.hpp"

#include <libssh/libssh.h>

#include "base/base64.hpp"
#include "base/fingerprint.hpp"

namespace zevrol {

Result<PresentedHostKey> presented_host_key(ssh_key key) {
  PresentedHostKey out;
  const enum ssh_keytypes_e type = ssh_key_type(key);
  switch (type) {
    case SSH_KEYTYPE_RSA: out.key_type = "ssh-rsa"; break;
    case SSH_KEYTYPE_ECDSA_P256:
    case SSH_KEYTYPE_ECDSA_P384:
    case SSH_KEYTYPE_ECDSA_P521: {
      const char* name = ssh_pki_key_ecdsa_name(key);
      // A null name leaves the type empty; a std::string can't be built from null.
      out.key_type = name ? name : "";
      break;
    }
    default: {
      const char* name = ssh_key_type_to_char(type);
      out.key_type = name ? name : "";
      break;
    }
  }
  // libssh 0.12 gives the wire encoding only in base64.
  char* base64 = nullptr;
  if (ssh_pki_export_pubkey_base64(key, &base64) != SSH_OK || base64 == nullptr) {
    return invalid("The server sent a host key Zevrol can't store.");
  }
  auto blob = base64_decode(base64);
  // Freed before the decoding result is checked, so both outcomes release it.
  ssh_string_free_char(base64);
  if (!blob) return invalid("The server sent a host key Zevrol can't store.");
  out.blob = std::move(*blob);
  out.fingerprint = sha256_fingerprint(out.blob);
  return out;
}

Result<KnownHostLookup> lookup_known_host(KnownHostsAccess& known_hosts, std::string_view address, std::uint16_t port,
                                          const PresentedHostKey& key) {
  const std::string wanted = known_host_address(address);
  ZV_TRY_ASSIGN(auto all, known_hosts.list());
  std::vector<KnownHost> kept;
  for (auto& row : all) {
    if (row.address == wanted && row.port == port) kept.push_back(std::move(row));
  }
  if (kept.empty()) return KnownHostLookup{known_host_lookup::Unknown{}};
  // One matching row is enough: with an Ed25519 and an RSA row kept, an RSA key equal to the
  // second is a Match, though the first differs.
  for (const auto& row : kept) {
    if (row.fingerprint == key.fingerprint) return KnownHostLookup{known_host_lookup::Match{}};
  }
  return KnownHostLookup{known_host_lookup::Changed{std::move(kept)}};
}

}  // namespace zevrol
