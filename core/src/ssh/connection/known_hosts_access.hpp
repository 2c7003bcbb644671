#pragma once
// What the SSH code needs of the confirmed host keys. Each call takes the
// store's lock for itself and releases it before returning, so no caller
// ever holds it across a question to the user or a network wait.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "error/result.hpp"
#include "store/known_hosts.hpp"

namespace zevrol {

// A host key as the server presented it.
struct PresentedHostKey {
  std::string key_type;            // "ssh-ed25519", "ecdsa-sha2-nistp256", "ssh-rsa", ...
  std::vector<std::uint8_t> blob;  // its SSH wire encoding
  std::string fingerprint;         // "SHA256:..."
};

class KnownHostsAccess {
 public:
  virtual ~KnownHostsAccess() = default;
  // Every confirmed key, ordered by address, port and key type.
  virtual Result<std::vector<KnownHost>> list() = 0;
  // The key becomes the only confirmed key of that address and port.
  virtual Status save(std::string_view address, std::uint16_t port, const PresentedHostKey& key) = 0;
  // The key types confirmed for that address and port.
  virtual Result<std::vector<std::string>> key_types(std::string_view address, std::uint16_t port) = 0;
};

}  // namespace zevrol
