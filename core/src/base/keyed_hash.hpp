#pragma once
// The hash of the maps whose keys come from outside (host ids, terminal ids):
// SipHash keyed from the system's random source, so nobody can choose keys
// that pile up in one bucket.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace zevrol {

struct KeyedStringHash {
  std::array<std::uint8_t, 16> key{};
  std::size_t operator()(const std::string& text) const;
  // A failing random source leaves the key zero: the map still works, only
  // its keys are predictable.
  static KeyedStringHash random();
};

}  // namespace zevrol
