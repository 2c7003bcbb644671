// What a server hands over for the known-hosts check: its host-key blob and
// the address it is stored under. A blob that parses must print as a key
// line that parses back to the same blob and fingerprint; an address's
// normal form is its own.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "keys/key.hpp"
#include "store/known_hosts.hpp"

using namespace zevrol;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Stored addresses are compared in their normal form, so it must be one.
  const std::string normal = known_host_address(text);
  if (known_host_address(normal) != normal) std::abort();

  auto key = parse_public_key_blob(std::span<const std::uint8_t>(data, size));
  if (key.ok()) {
    const std::string fingerprint = key_fingerprint(*key);
    (void)key_bits(*key);
    auto again = parse_public_key_line(public_key_line(*key));
    if (!again.ok() || again->blob != key->blob || key_fingerprint(*again) != fingerprint) std::abort();
  }
  return 0;
}
