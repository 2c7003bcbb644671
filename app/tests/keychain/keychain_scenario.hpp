#pragma once
// The keychain tests need a session bus in a given state, which a plain
// ctest run does not have. scripts/test-steps/25-keychain.sh runs this
// program once per state, naming it in ZEVROL_KEYCHAIN_SCENARIO:
//   unlocked       gnome-keyring's secrets component, its login collection unlocked
//   no-collection  a bus whose Secret Service has no collection
//   silent         a bus where org.freedesktop.secrets never answers
//   no-bus         no session bus at all
// Tests of another state skip.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace zevrol::test {

inline bool keychain_scenario_is(std::string_view name) {
  const char* scenario = std::getenv("ZEVROL_KEYCHAIN_SCENARIO");
  return scenario != nullptr && name == scenario;
}

}  // namespace zevrol::test

#define REQUIRE_KEYCHAIN_SCENARIO(name)                                                            \
  do {                                                                                             \
    if (!::zevrol::test::keychain_scenario_is(name))                                               \
      GTEST_SKIP() << "needs the keychain state \"" name "\" (scripts/test-steps/25-keychain.sh)"; \
  } while (0)
