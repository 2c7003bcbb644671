#include "base/secret.hpp"

#include <sodium.h>

namespace zevrol {

void secure_zero(void* data, std::size_t size) {
  if (data != nullptr && size != 0) sodium_memzero(data, size);
}

}  // namespace zevrol
