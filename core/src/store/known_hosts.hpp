#pragma once
// The host keys a person has confirmed, one per address and port (table
// known_hosts).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "error/result.hpp"
#include "keys/key.hpp"
#include "store/statement.hpp"

namespace zevrol {

struct KnownHost {
  std::string address;
  std::uint16_t port = 0;
  std::string key_type;
  std::string fingerprint;
  std::int64_t added_at = 0;
  bool operator==(const KnownHost&) const = default;
};

// Trimmed of white space, every trailing "." removed, full Unicode lower case:
// the one form an address is stored and looked up in.
std::string known_host_address(std::string_view address);

// Every row, ordered by address, port and key type.
Result<std::vector<KnownHost>> list_known_hosts(const StoreGuard& guard);
// Deletes every key of that address and port; deleting nothing is success.
Status forget_known_host(StoreGuard& guard, std::string_view address, std::uint16_t port);
// The key becomes the only one of that address and port.
Status save_known_host_key(StoreGuard& guard, std::string_view address, std::uint16_t port, const PublicKey& key);
// The key types stored for that address and port.
Result<std::vector<std::string>> known_host_key_types(const StoreGuard& guard, std::string_view address,
                                                      std::uint16_t port);

// Columns 0 address, 1 port, 2 key_type, 3 fingerprint, 4 added_at.
Result<KnownHost> next_known_host_row(const Statement& row);

}  // namespace zevrol
