// Core errors become command errors with their code and sentence; storage
// errors, and only they, are logged on the way.

#include <gtest/gtest.h>

#include <spdlog/sinks/ringbuffer_sink.h>

#include "error/command_error.hpp"
#include "foundation/log.hpp"

namespace zevrol::app {
namespace {

TEST(CommandErrors, CodesSentencesAndTheStorageLog) {
  // Holds 16 lines, well above the two the cases log. In a full buffer the size would stop
  // growing, and the before and after counts below would no longer show a new line.
  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
  sink->set_pattern("%l %n %v");
  // The logger outlives this test, so the sink is taken off again at the end; pop_back relies on
  // it still being the last one.
  log_for(LogTarget::Error)->sinks().push_back(sink);

  // A null json skips the comparison of the written text; the Sftp case checks only that nothing
  // is logged, and its code is checked after the loop.
  struct Case {
    CoreError error;
    const char* json;
    bool logged;
  };
  const Case cases[] = {
      {errors::Migration{"step 2 failed"}, R"({"code":"storage","message":"Database upgrade failed: step 2 failed"})",
       true},
      {io_error(std::make_error_code(std::errc::io_error), "disk gone"),
       R"({"code":"storage","message":"File error: disk gone"})", true},
      {errors::Locked{},
       R"({"code":"locked","message":"Zevrol is locked. Unlock it with your master password first."})", false},
      {errors::Sftp{"x"}, nullptr, false},
      {not_found("terminal", "t1"),
       R"({"code":"not_found","message":"Terminal \"t1\" not found. It may have been deleted; reload the list."})",
       false},
  };
  for (const Case& c : cases) {
    const std::size_t before = sink->last_formatted().size();
    const CommandError error = to_command_error(c.error);
    if (c.json) {
      EXPECT_EQ(write_command_error(error), c.json);
    }
    const auto lines = sink->last_formatted();
    // The difference is what this one conversion logged.
    EXPECT_EQ(lines.size() - before, c.logged ? 1u : 0u) << error.code;
    if (c.logged) {
      EXPECT_TRUE(lines.back().starts_with("error zevrol_app_lib::error storage error: " + error.message))
          << lines.back();
    }
  }
  EXPECT_EQ(to_command_error(errors::Sftp{"x"}).code, "sftp");

  // Filtered out, the answer is the same.
  log_for(LogTarget::Error)->set_level(spdlog::level::off);
  // The conversion must not depend on the log line being written.
  EXPECT_EQ(to_command_error(errors::Migration{"m"}).code, "storage");
  log_for(LogTarget::Error)->set_level(spdlog::level::info);
  log_for(LogTarget::Error)->sinks().pop_back();
}

}  // namespace
}  // namespace zevrol::app
