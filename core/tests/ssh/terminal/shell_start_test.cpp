// The parts of a shell's start that need no server: the signal texts, the
// start-up command's keys, the environment lines and the marker.

#include <gtest/gtest.h>

#include "error/core_error.hpp"
#include "ssh/terminal/environment.hpp"
#include "ssh/terminal/exit_signal.hpp"
#include "ssh/terminal/startup_command.hpp"

namespace zevrol::test {
namespace {

TEST(ExitSignal, TheTwelveNamesStandAloneOthersAreCustom) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ABRT", "ABRT"},
      {"ALRM", "ALRM"},
      {"FPE", "FPE"},
      {"HUP", "HUP"},
      {"ILL", "ILL"},
      {"INT", "INT"},
      {"KILL", "KILL"},
      {"PIPE", "PIPE"},
      {"QUIT", "QUIT"},
      {"SEGV", "SEGV"},
      {"TERM", "TERM"},
      {"USR1", "USR1"},
      {"USR2", "Custom(\"USR2\")"},
      {"SIGKILL", "Custom(\"SIGKILL\")"},
      {"kill", "Custom(\"kill\")"},
      {"", "Custom(\"\")"},
      {"A\"B\\C", "Custom(\"A\\\"B\\\\C\")"},
      {"X\nY\x1b", "Custom(\"X\\u{a}Y\\u{1b}\")"},
  };
  for (const auto& [name, text] : cases) EXPECT_EQ(exit_signal_text(name), text) << name;
}

TEST(StartupCommand, WhichCommandIsTyped) {
  const std::string host = "uptime";
  const std::string blank_host = " \t ";
  struct Case {
    std::optional<std::string> first;
    const std::string* host;
    std::optional<std::string> chosen;
  };
  const std::vector<Case> cases = {
      {std::nullopt, nullptr, std::nullopt},  // quick target, nothing asked
      {std::nullopt, &host, "uptime"},        // the host's own
      {"  ls -l", &host, "  ls -l"},          // the first command wins, unchanged
      {"   ", &host, std::nullopt},           // a blank first command means none
      {std::nullopt, &blank_host, std::nullopt},
      {"\u3000\u00A0", nullptr, std::nullopt},  // Unicode white space is blank too
  };
  for (const auto& c : cases) EXPECT_EQ(choose_startup_command(c.first, c.host), c.chosen);
}

TEST(StartupCommand, KeysEndWithOneCarriageReturn) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ls", "ls\r"},
      {"cd /tmp\nls -l  \n", "cd /tmp\rls -l\r"},
      {"  indented", "  indented\r"},
      {"echo done\u00A0\u2003\t\r\n", "echo done\r"},
      {"a\n\nb", "a\r\rb\r"},
  };
  for (const auto& [command, keys] : cases) EXPECT_EQ(startup_command_keys(command), keys);
}

TEST(EnvironmentWrapper, MarkerIsFoundAnywhereAndWhatFollowsIsKept) {
  const std::string marker(kEnvironmentMarker);
  struct Case {
    std::string buffer;
    bool found;
    std::string rest;
  };
  const std::vector<Case> cases = {
      {"", false, ""},
      {"motd\r\n\x01zevrol-env", false, "motd\r\n\x01zevrol-env"},  // not yet complete
      {marker, true, ""},
      {"motd\r\n" + marker + "$ ", true, "$ "},
      {"x" + marker + "y" + marker, true, "y" + marker},  // the first occurrence
  };
  for (const auto& c : cases) {
    std::string buffer = c.buffer;
    EXPECT_EQ(take_through_marker(buffer), c.found);
    EXPECT_EQ(buffer, c.rest);
  }
}

std::vector<EnvVar> vars(std::vector<std::pair<std::string, std::string>> list) {
  std::vector<EnvVar> out;
  for (auto& [name, value] : list) out.push_back({name, SecretString(value)});
  return out;
}

TEST(EnvironmentWrapper, LinesAreSentLiterallyAndEndWithAnEmptyLine) {
  auto lines = environment_lines("web", vars({{"A", "it's \"$HOME\" \\n  x"}, {"_B2", ""}}));
  ASSERT_TRUE(lines.ok());
  EXPECT_EQ(lines->view(), "A=it's \"$HOME\" \\n  x\n_B2=\n\n");
  auto none = environment_lines("web", {});
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(none->view(), "\n");
}

TEST(EnvironmentWrapper, VariablesThatWouldBreakTheWrapperAreRefused) {
  const std::string longest(kMaxEnvironmentLine - 4, 'v');  // "AB=" + value + LF
  struct Case {
    std::string name, value;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"A", "one\ntwo", false},  // would end the read loop and run "two"
      {"A", "one\rtwo", false},  // the terminal turns CR into a line feed
      {"A", "stop\x03", false},  // interrupt
      {"A", "end\x04", false},   // end of input
      {"A", "del\x7F", false},   // erase
      {"1A", "x", false},        // export fails and ends the wrapper
      {"A B", "x", false},
      {"", "x", false},
      {"AB", longest, true},
      {"AB", longest + "v", false},  // the terminal would cut the line
      {"A", "caf\xC3\xA9 \xE2\x82\xAC", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + "=" + c.value.substr(0, 20));
    auto lines = environment_lines("web", vars({{"OK", "1"}, {c.name, c.value}}));
    EXPECT_EQ(lines.ok(), c.ok);
    if (!lines.ok()) {
      EXPECT_EQ(error_code(lines.error()), "invalid");
      EXPECT_NE(error_message(lines.error()).find("of web can't be sent"), std::string::npos)
          << error_message(lines.error());
    }
  }
}

}  // namespace
}  // namespace zevrol::test
