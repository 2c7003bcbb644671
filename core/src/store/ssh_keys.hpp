#pragma once
// The private keys kept for signing in (table ssh_keys), each sealed under
// the vault's data key as OpenSSH private text.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error/result.hpp"
#include "keys/key.hpp"
#include "store/statement.hpp"

namespace zevrol {

class SecretSealer;

struct SshKey {
  std::string id;
  std::string name;
  std::string algorithm;
  std::uint32_t bits = 0;
  std::string public_key;            // the OpenSSH public-key line
  std::string fingerprint;           // "SHA256:..."
  std::vector<std::string> used_by;  // labels of the hosts signing in with the key
  std::int64_t created_at = 0;
  bool operator==(const SshKey&) const = default;
};

// Every key with its hosts, ordered by name (NOCASE), then id.
Result<std::vector<SshKey>> list_ssh_keys(const StoreGuard& guard);
// NotFound "key" when no key has that id.
Result<SshKey> get_ssh_key(const StoreGuard& guard, std::string_view id);
// Refused while hosts sign in with the key.
Status delete_ssh_key(StoreGuard& guard, std::string_view id);
Result<SshKey> rename_ssh_key(StoreGuard& guard, std::string_view id, std::string_view name);
// Seals and stores the key. A blank name falls back on the key's comment,
// then on "Unnamed key"; a key without comment takes the name as comment.
Result<SshKey> add_ssh_key(StoreGuard& guard, const SecretSealer& sealer, std::string_view name, PrivateKey key);
// Inserts a row inside the caller's write transaction.
Status insert_ssh_key_row(StoreGuard& guard, std::string_view id, std::string_view name, std::string_view algorithm,
                          std::uint32_t bits, std::string_view public_key, std::string_view fingerprint,
                          std::span<const std::uint8_t> sealed_private_key);
// Opens and parses the stored private key.
Result<PrivateKey> load_private_key(const StoreGuard& guard, const SecretSealer& sealer, std::string_view id);

// Columns 0 id, 1 name, 2 algorithm, 3 bits, 4 public_key, 5 fingerprint,
// 6 created_at; `used_by` stays empty.
Result<SshKey> next_ssh_key_row(const Statement& row);

// {"id","name","algorithm","bits","publicKey","fingerprint","usedBy","createdAt"}, compact.
void serialize_ssh_key(const SshKey& key, std::string& out);
std::string serialize_ssh_key(const SshKey& key);

}  // namespace zevrol
