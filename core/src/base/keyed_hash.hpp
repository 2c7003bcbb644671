#pragma once
// The hash of the maps whose keys come from outside (host ids, terminal ids,
// hop names): SipHash keyed from the system's random source, so nobody can
// choose keys that pile up in one bucket.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zevrol {

struct KeyedStringHash {
  using is_transparent = void;  // a map whose equality is transparent too looks up by view
  std::array<std::uint8_t, 16> key{};
  std::size_t operator()(std::string_view text) const;
  // A failing random source leaves the key zero: the map still works, only
  // its keys are predictable.
  static KeyedStringHash random();
};

}  // namespace zevrol
