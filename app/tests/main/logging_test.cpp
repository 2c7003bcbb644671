/*
 * Checks which log lines reach standard error for a given filter text. The first tests ask parsed
 * filters directly for the level of a target. The later ones set ZEVROL_LOG, run the real logging
 * set-up with standard error redirected to a temporary file, and search what was written. They
 * change the process's environment, its descriptor 2 and spdlog's global loggers, so they can't
 * run side by side in one process.
 */
#include "main/logging.hpp"

#include "base/log_target.hpp"

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace zevrol::logging {
namespace {

using L = spdlog::level::level_enum;

TEST(LogFilter, DefaultIsInfoWithLibsshOff) {
  const auto f = default_filter();
  EXPECT_EQ(f.level_for("zevrol"), L::info);
  EXPECT_EQ(f.level_for("zevrol_app_lib::state"), L::info);
  EXPECT_EQ(f.level_for("zevrol_core::ssh::terminal"), L::info);
  // The one target that differs: libssh is off by default, while an unknown name gets info.
  EXPECT_EQ(f.level_for("libssh"), L::off);
  EXPECT_EQ(f.level_for("anything"), L::info);
}

// Each row parses a text and asks for one target's level. A target's name selects longer names
// that begin with it, so "zevrol=trace" reaches zevrol_app_lib::state, and the more specific entry
// wins: with "zevrol=info,zevrol_app_lib::state=error" state gets error and keychain info. Case
// and outer spaces don't matter. One bad part refuses the whole text; the target and level of such
// rows are not looked at.
TEST(LogFilter, ParsesLevelsAndTargetsAndRefusesTheRest) {
  struct Case {
    const char* text;
    bool valid;
    const char* target;
    L level;
  } cases[] = {
      {"debug", true, "zevrol", L::debug},
      {"debug", true, "libssh", L::off},  // libssh stays quiet unless named
      {"info,libssh=warn", true, "libssh", L::warn},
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

namespace zevrol::logging {
namespace {

// Captures what is written to standard error while `fn` runs.
template <typename F>
std::string stderr_of(F fn) {
  // Text still buffered from before must go to the old standard error, not into the capture.
  std::fflush(stderr);
  char path[] = "/tmp/zevrol-log-XXXXXX";
  const int fd = mkstemp(path);
  // Keeps a second descriptor for the real standard error, so that it can be put back after the
  // call.
  const int saved = dup(2);
  dup2(fd, 2);
  fn();
  // Flushed again before the switch back, or the last lines could miss the file.
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  std::string out(4096, '\0');
  // Both descriptors share one file position, which stands at the end after the writing; without
  // the rewind the read would return nothing.
  lseek(fd, 0, SEEK_SET);
  // Returns at most 4096 bytes. A failed read gives -1, which max turns into an empty string
  // instead of a huge size.
  out.resize(static_cast<std::size_t>(std::max<ssize_t>(0, read(fd, out.data(), out.size()))));
  close(fd);
  unlink(path);
  return out;
}

TEST(Logging, LoggersMadeElsewhereFromTheDefaultSinksFollowTheFilterByName) {
  // Set before setup_logging runs inside the capture, which builds the filter from it.
  setenv("ZEVROL_LOG", "warn,zevrol_app_lib::state=debug", 1);
  setenv("NO_COLOR", "1", 1);
  const std::string out = stderr_of([] {
    setup_logging();
    // The way the command layer makes its loggers: the default's sinks and level.
    auto base = spdlog::default_logger();
    auto make = [&](const char* name) {
      auto l = std::make_shared<spdlog::logger>(name, base->sinks().begin(), base->sinks().end());
      // All loggers made here share level and sinks, so the name alone can decide that state's
      // debug line is shown and error's is not.
      l->set_level(base->level());
      return l;
    };
    make("zevrol_app_lib::state")->debug("state detail");
    make("zevrol_app_lib::error")->debug("error detail");
    make("zevrol_app_lib::error")->warn("error warning");
    spdlog::info("core info");
    spdlog::warn("core warning");
    // The filter does not name libssh, so its info line has to stay out.
    logger_for("libssh")->info("libssh info");
  });
  unsetenv("ZEVROL_LOG");
  unsetenv("NO_COLOR");
  EXPECT_NE(out.find("zevrol_app_lib::state: state detail"), std::string::npos) << out;
  EXPECT_EQ(out.find("error detail"), std::string::npos) << out;
  EXPECT_NE(out.find("error warning"), std::string::npos) << out;
  EXPECT_EQ(out.find("core info"), std::string::npos) << out;
  EXPECT_NE(out.find("zevrol: core warning"), std::string::npos) << out;
  EXPECT_EQ(out.find("libssh info"), std::string::npos) << out;
  // The escape character begins every terminal colour code.
  EXPECT_EQ(out.find('\x1b'), std::string::npos) << "NO_COLOR set: no colour codes";
  // UTC time stamp first: 2026-01-02T03:04:05.123456Z
  EXPECT_TRUE(out.size() > 27 && out[4] == '-' && out[10] == 'T' && out[26] == 'Z') << out;
}

// The general level is off and one core target is switched on. The three targets each log a
// warning, so only the name can make the difference.
TEST(Logging, AFilterForOneCoreTargetShowsItsLinesAndHidesAnothers) {
  setenv("ZEVROL_LOG", "off,zevrol_core::ssh::session_log=warn", 1);
  setenv("NO_COLOR", "1", 1);
  const std::string out = stderr_of([] {
    setup_logging();
    // Made afresh on this set-up's sinks.
    for (CoreLog target : {CoreLog::SessionLog, CoreLog::Terminal, CoreLog::Auth}) {
      // spdlog keeps loggers by name; one left from an earlier test would still write to that
      // test's sinks.
      spdlog::drop(core_log_name(target));
    }
    core_log(CoreLog::SessionLog)->warn("session log: disk full");
    core_log(CoreLog::Terminal)->warn("no session log: no folder");
    core_log(CoreLog::Auth)->warn("the password could not be saved: locked");
    spdlog::warn("a line of the rest");
  });
  unsetenv("ZEVROL_LOG");
  unsetenv("NO_COLOR");
  EXPECT_NE(out.find("zevrol_core::ssh::session_log: session log: disk full"), std::string::npos) << out;
  EXPECT_EQ(out.find("no session log"), std::string::npos) << out;
  EXPECT_EQ(out.find("could not be saved"), std::string::npos) << out;
  EXPECT_EQ(out.find("a line of the rest"), std::string::npos) << out;
}

// Users write these names in ZEVROL_LOG, so a renamed target would stop matching their filters.
TEST(Logging, TheCoresTargetsAreTheNamesTheFilterSelects) {
  const std::vector<std::pair<CoreLog, std::string>> names = {
      {CoreLog::Store, "zevrol_core::store"},
      {CoreLog::RunTime, "zevrol_core::runtime"},
      {CoreLog::Connection, "zevrol_core::ssh::connection"},
      {CoreLog::Auth, "zevrol_core::ssh::auth"},
      {CoreLog::Terminal, "zevrol_core::ssh::terminal"},
      {CoreLog::SessionLog, "zevrol_core::ssh::session_log"},
  };
  for (const auto& [target, name] : names) EXPECT_EQ(core_log_name(target), name);
}

}  // namespace
}  // namespace zevrol::logging
