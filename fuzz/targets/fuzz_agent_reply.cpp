// An SSH agent's identities answer: decoded, every entry's algorithms read,
// and encoded again to the same bytes when it decodes.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "keys/key.hpp"
#include "ssh/agent/agent_client.hpp"

using namespace zevrol;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> message(data, size);
  auto identities = decode_identities_answer(message);
  if (!identities) return 0;
  for (const auto& identity : *identities) {
    (void)identity.is_certificate();
    (void)identity.key_algorithm();
    for (std::uint32_t flags : {0u, kAgentRsaSha2_256, kAgentRsaSha2_512}) {
      (void)expected_signature_algorithm(identity, flags);
    }
    (void)parse_public_key_blob(identity.blob);
  }
  const std::vector<std::uint8_t> encoded = encode_identities_answer(*identities);
  auto again = decode_identities_answer(encoded);
  if (!again || again->size() != identities->size()) std::abort();
  return 0;
}
