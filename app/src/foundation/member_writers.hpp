#pragma once
// The two member writers that the host, known-host and import records share.

#include <cstdint>
#include <optional>

#include "base/json_writer.hpp"

namespace zevrol::app {

// "port": the port in decimal.
inline void write_port_field(JsonObjectWriter& object, std::uint16_t port) { object.uint_field("port", port); }
// "lastConnectedAt": milliseconds in decimal, or null when never connected.
inline void write_last_connected_at_field(JsonObjectWriter& object, std::optional<std::int64_t> millis) {
  object.optional_int_field("lastConnectedAt", millis);
}

}  // namespace zevrol::app
