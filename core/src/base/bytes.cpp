/*
 * Compares the sizes first, because sodium_memcmp takes one length for both.
 */
#include "base/bytes.hpp"

#include <sodium.h>

namespace zevrol {

bool bytes_equal(Bytes a, Bytes b) {
  return a.size() == b.size() && (a.empty() || sodium_memcmp(a.data(), b.data(), a.size()) == 0);
}

}  // namespace zevrol
