/*
 * Hashes a text with SipHash under the object's own key. Two objects agree on a text only when
 * their keys are equal, so a key must not change while a map uses it.
 */
#include "base/keyed_hash.hpp"

#include <sodium.h>

#include "base/random.hpp"

namespace zevrol {

static_assert(crypto_shorthash_KEYBYTES == 16);

std::size_t KeyedStringHash::operator()(std::string_view text) const {
  std::uint8_t out[crypto_shorthash_BYTES];
  crypto_shorthash(out, reinterpret_cast<const unsigned char*>(text.data()), text.size(), key.data());
  std::size_t h = 0;
  // The first output byte ends up as the highest one.
  for (std::size_t i = 0; i < sizeof h; ++i) h = (h << 8) | out[i];
  return h;
}

KeyedStringHash KeyedStringHash::random() {
  KeyedStringHash hash;
  (void)fill_random(hash.key);
  return hash;
}

}  // namespace zevrol
