#include "keys/kdf_limits.hpp"

#include <fmt/format.h>

namespace zevrol::keys_detail {

std::string kdf_cap_sentence(std::string_view what, std::uint64_t value, std::uint64_t cap) {
  return fmt::format(
      "This key asks for {} {} to derive its passphrase key; Zevrol opens keys of up to {}. Save a "
      "copy with lighter settings and import that.",
      value, what, cap);
}

}  // namespace zevrol::keys_detail
