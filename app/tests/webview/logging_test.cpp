/*
 * Asks log filters, the default one and those parsed from text, which level they give a target,
 * and checks that malformed text gives no filter at all.
 */
#include "app/src/main/logging.hpp"

#include <gtest/gtest.h>

namespace zevrol::logging {
namespace {

using L = spdlog::level::level_enum;

TEST(LogFilter, DefaultIsInfoWithLibsshAtWarn) {
  const auto f = default_filter();
  EXPECT_EQ(f.level_for("zevrol"), L::info);
  EXPECT_EQ(f.level_for("zevrol_app_lib::state"), L::info);
  EXPECT_EQ(f.level_for("libssh"), L::warn);
  EXPECT_EQ(f.level_for("anything"), L::info);
}

TEST(LogFilter, ParsesLevelsAndTargetsAndRefusesTheRest) {
  // A name also covers longer targets that begin with it, and the closer name wins: with
  // zevrol=info,zevrol_app_lib::state=error the state target gets error, while
  // zevrol_app_lib::keychain falls back to zevrol's info. In refused cases target and level go
  // unused.
  struct Case {
    const char* text;
    bool valid;
    const char* target;
    L level;
  } cases[] = {
      {"debug", true, "zevrol", L::debug},
      {"debug", true, "libssh", L::warn},  // libssh stays quiet unless named
      {"warn,zevrol=trace", true, "zevrol_app_lib::state", L::trace},
      {"warn,zevrol=trace", true, "other", L::warn},
      {"zevrol=info,zevrol_app_lib::state=error", true, "zevrol_app_lib::state", L::err},
      {"zevrol=info,zevrol_app_lib::state=error", true, "zevrol_app_lib::keychain", L::info},
      {"libssh=debug", true, "libssh", L::debug},
      {" INFO , zevrol = off ", true, "zevrol", L::off},
      {"verbose", false, "", L::info},
      {"zevrol=", false, "", L::info},
      {"=info", false, "", L::info},
      {"info,,debug", false, "", L::info},
      {"zev rol=info", false, "", L::info},
      {"", false, "", L::info},
  };
  for (const auto& c : cases) {
    const auto f = parse_filter(c.text);
    ASSERT_EQ(f.has_value(), c.valid) << c.text;
    if (f) {
      EXPECT_EQ(f->level_for(c.target), c.level) << c.text << " for " << c.target;
    }
  }
}

}  // namespace
}  // namespace zevrol::logging
