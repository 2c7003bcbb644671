// Terminal sessions against real sshd instances: the shell's start and end,
// input and resizes, environment variables, refusals, reconnects and flow
// control.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>

#include <algorithm>
#include <cctype>
#include <sstream>
#include <thread>

#include "ssh/connections/connection_registry.hpp"
#include "ssh/terminal/session_rig.hpp"
#include "store/hosts.hpp"
#include "store/settings.hpp"
#include "support/files.hpp"

namespace zevrol::test {
namespace {

template <class T>
std::optional<T> status_as(const std::optional<TerminalStatus>& status) {
  if (!status || !std::holds_alternative<T>(*status)) return std::nullopt;
  return std::get<T>(*status);
}

class SessionTest : public ::testing::Test {
 protected:
  SessionRig rig_;
};

TEST_F(SessionTest, ConnectsEchoesAndEndsWithTheExitStatus) {
  SshdServer server(rig_.server_options());
  const auto host = rig_.store_host(rig_.host_input("web 1", server.port()));
  auto term = rig_.open("t1", host);
  ASSERT_TRUE(term.sink->wait_state("connected"));
  EXPECT_EQ(term.sink->states(), (std::vector<std::string>{"connecting", "connected"}));

  ASSERT_TRUE(rig_.type(term, "echo round-$((40+2))-trip\r"));
  ASSERT_TRUE(term.sink->wait_output("round-42-trip"));
  ASSERT_TRUE(rig_.type(term, "exit 3\r"));
  const auto ended = term.sink->wait_state("ended");
  const auto end = status_as<terminal_status::Ended>(ended);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->exit_status, std::optional<std::uint32_t>(3));
  EXPECT_EQ(end->signal, std::nullopt);
  EXPECT_FALSE(rig_.type(term, "ls\r"));  // no shell takes input any more
}

TEST_F(SessionTest, ClosingAConnectedTerminalReleasesItsConnection) {
  SshdServer server(rig_.server_options());
  const auto host = rig_.store_host(rig_.host_input("web 1", server.port()));
  auto term = rig_.open("t1", host);
  ASSERT_TRUE(term.sink->wait_state("connected"));
  auto slot = rig_.manager->connections()->connection_slot(host);
  ASSERT_NE(slot->live_connection(), nullptr);  // recorded for the key installer
  rig_.manager->close_terminal("t1");
  const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
  while (slot->live_connection() != nullptr && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  EXPECT_EQ(slot->live_connection(), nullptr);
  EXPECT_FALSE(rig_.type(term, "ls\r"));
}

TEST_F(SessionTest, AKilledShellEndsWithItsSignal) {
  SshdServer server(rig_.server_options());
  const auto host = rig_.store_host(rig_.host_input("web 1", server.port()));
  auto term = rig_.open("t1", host, "kill -KILL $$");
  const auto end = status_as<terminal_status::Ended>(term.sink->wait_state("ended"));
  ASSERT_TRUE(end);
  EXPECT_EQ(end->signal, std::optional<std::string>("KILL"));
  EXPECT_EQ(end->exit_status, std::nullopt);
}

TEST_F(SessionTest, EnvironmentVariablesArriveLiterallyAndTheMarkerStaysHidden) {
  SshdServer server(rig_.server_options());
  auto input = rig_.host_input("env host", server.port());
  const std::vector<std::pair<std::string, std::string>> vars = {
      {"ZQ", "it's \"quoted\""},
      {"ZD", "$HOME $(id) `id` ${X:-y}"},
      {"ZB", "back\\slash \\n"},
      {"ZS", "  two  spaces  "},
      {"ZE", ""},
  };
  input.env.emplace();
  for (const auto& [name, value] : vars) input.env->push_back({name, SecretString(value)});
  const auto host = rig_.store_host(std::move(input));
  // printenv prints each value between markers of its own.
  std::string command = "for v in ZQ ZD ZB ZS ZE; do printf '<%s>' \"$(printenv $v)\"; done; echo";
  auto term = rig_.open("t1", host, command);
  ASSERT_TRUE(term.sink->wait_state("connected"));
  std::string expected;
  for (const auto& [name, value] : vars) expected += "<" + value + ">";
  ASSERT_TRUE(term.sink->wait_output(expected + "\r\n")) << term.sink->output();
  EXPECT_EQ(term.sink->output().find('\x01'), std::string::npos);
  EXPECT_EQ(term.sink->output().find("zevrol-env"), std::string::npos);
}

TEST_F(SessionTest, OutputAfterTheMarkerInTheSameChunkComesFirst) {
  // A server whose forced command plays the wrapper's part in one write.
  SshdServer server(
      rig_.server_options({"ForceCommand printf 'before\\001zevrol-env\\001after-marker'; read -r l; read -r e; "
                           "printf '|got %s|' \"$l\"; sleep 30"}));
  auto input = rig_.host_input("env host", server.port());
  input.env = std::vector<EnvVar>{{"ZA", SecretString("1")}};
  auto term = rig_.open("t1", rig_.store_host(std::move(input)));
  ASSERT_TRUE(term.sink->wait_output("|got ZA=1|")) << term.sink->output();
  EXPECT_EQ(term.sink->output().rfind("after-marker", 0), 0u) << term.sink->output();
  EXPECT_EQ(term.sink->output().find("before"), std::string::npos);
}

TEST_F(SessionTest, AWrapperThatNeverShowsItsMarkerFails) {
  SshdServer server(rig_.server_options({"ForceCommand sleep 15"}));
  auto input = rig_.host_input("quiet host", server.port());
  input.env = std::vector<EnvVar>{{"ZA", SecretString("1")}};
  auto term = rig_.open("t1", rig_.store_host(std::move(input)));
  const auto start = std::chrono::steady_clock::now();
  const auto failed = status_as<terminal_status::Failed>(term.sink->wait_state("failed"));
  ASSERT_TRUE(failed);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(14));
  EXPECT_EQ(failed->code, "remote");
  EXPECT_EQ(failed->message,
            "The shell of quiet host could not be started with the environment variables. Remove "
            "them from the host to connect without.");
}

TEST_F(SessionTest, AValueWithALineFeedIsRefusedBeforeAnythingRuns) {
  const auto ran = std::filesystem::temp_directory_path() / ("zevrol-ran-" + std::to_string(::getpid()));
  std::filesystem::remove(ran);
  SshdServer server(rig_.server_options({"ForceCommand touch " + ran.string() + "; sleep 30"}));
  const auto host = rig_.store_host(rig_.host_input("env host", server.port()));
  rig_.store_raw_env(host, {{"ZA", SecretString("x\ntouch /tmp/owned")}});
  auto term = rig_.open("t1", host);
  const auto failed = status_as<terminal_status::Failed>(term.sink->wait_state("failed"));
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->code, "invalid");
  EXPECT_EQ(failed->message,
            "The environment variable ZA of env host can't be sent: its value holds a line break "
            "or another control character. Edit the host's variables to connect.");
  EXPECT_FALSE(std::filesystem::exists(ran));
}

TEST_F(SessionTest, AServerWithoutTerminalsIsRefusedButTheTimeIsRecorded) {
  SshdServer server(rig_.server_options({"PermitTTY no"}));
  const auto host = rig_.store_host(rig_.host_input("sftp only", server.port()));
  auto term = rig_.open("t1", host);
  const auto failed = status_as<terminal_status::Failed>(term.sink->wait_state("failed"));
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->code, "remote");
  EXPECT_EQ(failed->message, "sftp only does not allow terminals. This account may be limited to file transfer.");
  auto guard = rig_.core->lock_store();
  auto stored = get_host(guard, host);
  ASSERT_TRUE(stored.ok());
  EXPECT_TRUE(stored->last_connected_at.has_value());
}

TEST_F(SessionTest, TheShellSeesTheSizeAndEveryResize) {
  SshdServer server(rig_.server_options());
  const auto host = rig_.store_host(rig_.host_input("web 1", server.port()));
  auto term = rig_.open("t1", host, "stty size", {91, 27});
  auto at = term.sink->wait_output("27 91\r\n");
  ASSERT_TRUE(at) << term.sink->output();
  resize_terminal(*term.handle, {0, 50});  // ignored
  resize_terminal(*term.handle, {120, 40});
  ASSERT_TRUE(rig_.type(term, "stty size\r"));
  EXPECT_TRUE(term.sink->wait_output("40 120\r\n", *at)) << term.sink->output();
}

TEST_F(SessionTest, TheTerminalRunsWithIutf8SoBackspaceRemovesAWholeCharacter) {
  SshdServer server(rig_.server_options());
  const auto host = rig_.store_host(rig_.host_input("web 1", server.port()));
  auto term = rig_.open("t1", host);
  ASSERT_TRUE(term.sink->wait_state("connected"));
  ASSERT_TRUE(rig_.type(term,
                        "stty -a | tr ' ' '\\n' | grep -x -e iutf8 -e -iutf8 | "
                        "sed 's/^/mode:/'\r"));
  const auto mode = term.sink->wait_output("mode:iutf8\r\n");
  ASSERT_TRUE(mode) << term.sink->output();
  // A canonical-mode read takes the line once the shell has said it reads
  // (the terminal is in line mode by then): the line discipline itself
  // applies the Backspace, over the two bytes of "\u00e9".
  ASSERT_TRUE(rig_.type(term,
                        "printf 'rea''dy\\n'; read -r line; "
                        "printf '%s' \"$line\" | od -An -tx1 | sed 's/^/line:/'\r"));
  const auto ready = term.sink->wait_output("ready\r\n", *mode);
  ASSERT_TRUE(ready) << term.sink->output();
  ASSERT_TRUE(rig_.type(term, "a\xC3\xA9\x7F\r"));
  EXPECT_TRUE(term.sink->wait_output("line: 61\r\n", *ready)) << term.sink->output();
}

TEST_F(SessionTest, ALostConnectionIsMadeAgainAndTheCommandTypedAgain) {
  SshdServer server(rig_.server_options());
  auto input = rig_.host_input("web 1", server.port());
  input.startup_command = "echo started-$((6*7))";
  auto term = rig_.open("t1", rig_.store_host(std::move(input)));
  auto first = term.sink->wait_output("started-42");
  ASSERT_TRUE(first) << term.sink->output();
  server.kill_connections();
  const auto waiting = term.sink->wait_state("waiting");
  const auto wait = status_as<terminal_status::Waiting>(waiting);
  ASSERT_TRUE(wait);
  EXPECT_EQ(wait->attempt, 1u);
  EXPECT_EQ(wait->retry_in_secs, 1u);
  ASSERT_TRUE(term.sink->wait_state("connected", 3));
  EXPECT_TRUE(term.sink->wait_output("started-42", *first)) << term.sink->output();
  EXPECT_EQ(term.sink->states(),
            (std::vector<std::string>{"connecting", "connected", "waiting", "connecting", "connected"}));
}

void set_log_dir(SessionRig& rig, const std::string& folder) {
  auto guard = rig.core->lock_store();
  ASSERT_TRUE(set_setting(guard, "sessionLogDir", folder).ok());
}

TEST_F(SessionTest, ARecordingHostGetsAPlainTextLog) {
  SshdServer server(rig_.server_options());
  auto input = rig_.host_input("rec/host", server.port());
  input.record_log = true;
  const auto host = rig_.store_host(std::move(input));
  const auto folder = rig_.dir / "session logs";
  set_log_dir(rig_, folder.string());
  auto term = rig_.open("t1", host, "printf '\\033[1mbold\\033[0m-%s\\n' $((2+3))");
  ASSERT_TRUE(term.sink->wait_output("bold"));
  // The writer flushes within a second of quiet.
  std::filesystem::path log;
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
  while (text.find("bold-5\n") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) log = entry.path();
    if (!log.empty()) text = read_file(log);
    std::this_thread::yield();
  }
  EXPECT_EQ(log.filename().string().rfind("rec-host_", 0), 0u) << log;
  EXPECT_EQ(text.rfind("# rec/host \u00B7 ", 0), 0u) << text;
  EXPECT_NE(text.find("bold-5\n"), std::string::npos) << text;
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
}

TEST_F(SessionTest, ALogThatCannotBeOpenedIsShownAndTheSessionGoesOn) {
  SshdServer server(rig_.server_options());
  auto input = rig_.host_input("rec host", server.port());
  input.record_log = true;
  const auto host = rig_.store_host(std::move(input));
  std::ofstream(rig_.dir / "plain-file") << "x";
  set_log_dir(rig_, (rig_.dir / "plain-file" / "logs").string());
  auto term = rig_.open("t1", host);
  ASSERT_TRUE(term.sink->wait_state("connected"));
  EXPECT_EQ(term.sink->output().rfind("\r\n[Zevrol can't record this session: File error: Not a directory]\r\n", 0), 0u)
      << term.sink->output();
  EXPECT_TRUE(rig_.type(term, "echo still-$((1+1))\r"));
  EXPECT_TRUE(term.sink->wait_output("still-2"));
  // The notice is counted for the acknowledgements like the shell's output.
  const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
  while (term.handle->flow->unacked() != term.sink->output().size() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  EXPECT_EQ(term.handle->flow->unacked(), term.sink->output().size());
}

// The first number of `seq 1 N` that is missing or out of place in the
// output (0 when every one is there, each on its line, in order).
int first_missing(const std::string& output, int last) {
  // The first line follows the prompt or the echo of the typed command,
  // whichever the shell wrote last: anything but a digit.
  std::size_t start = output.find("1\n2\n3\n");
  while (start != std::string::npos && start > 0 && std::isdigit(static_cast<unsigned char>(output[start - 1]))) {
    start = output.find("1\n2\n3\n", start + 1);
  }
  if (start == std::string::npos) return 1;
  std::size_t at = start;
  for (int n = 1; n <= last; ++n) {
    const std::string line = std::to_string(n) + "\n";
    if (output.compare(at, line.size(), line) != 0) return n;
    at += line.size();
  }
  return 0;
}

TEST_F(SessionTest, TwentyMegabytesArriveCompleteAndInOrderWhenAcknowledged) {
  SshdServer server(rig_.server_options());
  const auto host = rig_.store_host(rig_.host_input("web 1", server.port()));
  constexpr int kLast = 2'700'000;  // about 20 MB of lines
  auto term = rig_.open("t1", host, "stty -echo -onlcr; seq 1 " + std::to_string(kLast) + "; echo seq-$((1+1))-done");
  term.sink->ack_with(term.handle);
  ASSERT_TRUE(term.sink->wait_output("seq-2-done", 0, std::chrono::seconds(60)));
  EXPECT_GT(term.sink->output_size(), 20'000'000u);
  const std::string output = term.sink->output();
  const int missing = first_missing(output, kLast);
  EXPECT_EQ(missing, 0);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

std::size_t resident_bytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6)) * 1024;
  }
  return 0;
}

// Whether the process sleeps in a write to its terminal: the kernel's wait
// channel names it where it is shown, else the system call it sleeps in.
bool blocked_writing(const std::string& pid, std::string& seen) {
  seen = read_file("/proc/" + pid + "/wchan");
  if (seen.find("tty") != std::string::npos || seen == "wait_woken") return true;
  if (!seen.empty() && seen != "0") return false;
  seen = read_file("/proc/" + pid + "/syscall");
  return seen.rfind(std::to_string(SYS_write) + " ", 0) == 0;
}

TEST_F(SessionTest, WithoutAcknowledgementsTheSenderStallsAndMemoryStaysBounded) {
  SshdServer server(rig_.server_options());
  const auto host = rig_.store_host(rig_.host_input("web 1", server.port()));
  TempDir shared;
  std::filesystem::permissions(shared.path(), std::filesystem::perms::all);
  const auto pid_file = shared / "writer.pid";
  constexpr std::size_t kTotal = 20'000'000;
  auto term = rig_.open(
      "t1", host,
      "stty -echo; sh -c 'echo $$ > " + pid_file.string() + "; exec head -c " + std::to_string(kTotal) + " /dev/zero'");
  ASSERT_TRUE(term.sink->wait_state("connected"));
  const std::size_t base = resident_bytes();
  // The loop pauses once more than 2 MiB wait for acknowledgement.
  ASSERT_TRUE(term.sink->wait_until([](const std::string& out) { return out.size() > (2u << 20); }));
  // The writer ends up blocked on the terminal while nothing is acknowledged.
  // (Seen once is enough: a second look may land in one of the short wake-ups
  // the terminal's buffer still gives it.)
  std::string pid;
  std::string wchan;
  bool blocked = false;
  const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
  while (!blocked && std::chrono::steady_clock::now() < deadline) {
    pid = read_file(pid_file);
    while (!pid.empty() && pid.back() == '\n') pid.pop_back();
    blocked = !pid.empty() && blocked_writing(pid, wchan);
    if (!blocked) std::this_thread::yield();
  }
  ASSERT_FALSE(pid.empty());
  ASSERT_TRUE(blocked) << wchan;
  // What the writer got out so far: the pause, one SSH window and the buffers
  // of the terminal and the sockets, far from all of it.
  const std::string io = read_file("/proc/" + pid + "/io");
  const auto wchar = std::stoull(io.substr(io.find("wchar:") + 6));
  EXPECT_LT(wchar, kTotal / 2);
  const std::size_t held = term.sink->output_size();
  EXPECT_LE(held, (2u << 20) + 2 * 65536u);
  // A sanitizer's shadow memory grows with every byte touched: the figure
  // means something only in a plain build.
  if (!kSanitized) {
    EXPECT_LT(resident_bytes(), base + (6u << 20));
  }
  // Acknowledging everything lets the rest through.
  term.sink->ack_with(term.handle);
  ack_output(*term.handle, held);
  // Counted as the output grows: a scan of all of it per chunk, under the
  // sink's lock, would take longer than the transfer in a sanitized build.
  std::size_t counted = 0;
  std::size_t zeros = 0;
  EXPECT_TRUE(term.sink->wait_until(
      [&](const std::string& out) {
        zeros +=
            static_cast<std::size_t>(std::count(out.begin() + static_cast<std::ptrdiff_t>(counted), out.end(), '\0'));
        counted = out.size();
        return zeros >= kTotal;
      },
      std::chrono::seconds(60)));
}

}  // namespace
}  // namespace zevrol::test
