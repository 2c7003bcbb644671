#pragma once
// How long a test waits for an event before it fails. Tests wait for events,
// never for time; this only bounds a wait that would otherwise hang.

#include <chrono>

namespace zevrol::test {

inline constexpr std::chrono::seconds kWaitLimit{20};

}  // namespace zevrol::test
