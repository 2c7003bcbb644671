/*
 * Starts a real ssh-agent for a test, loads keys into it through ssh-add, and plays the user who
 * confirms their use. The agent runs an askpass script that either refuses or waits for the test,
 * depending on the mode. Script and test talk through two files in the folder: the script creates
 * "asked", and the test answers with "touched". A test therefore starts a signature on a key added
 * with confirm, calls wait_asked and then touch.
 */
#include "agent_test_peers.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/process.hpp"

namespace zevrol::test {

namespace fs = std::filesystem;

namespace {

// Connecting proves that the agent is already listening, which the mere presence of the socket
// file would not.
bool can_connect_unix(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

}  // namespace

AgentProcess::AgentProcess(const fs::path& folder, bool deny_confirmations)
    : AgentProcess(folder, deny_confirmations ? Confirm::Deny : Confirm::Allow) {}

AgentProcess::AgentProcess(const fs::path& folder, Confirm confirm)
    : folder_(folder), socket_((folder / "agent.sock").string()) {
  ProcessOptions options;
  if (confirm != Confirm::Allow) {
    const fs::path askpass = folder / "askpass";
    if (confirm == Confirm::Deny) {
      std::ofstream(askpass) << "#!/bin/sh\nexit 1\n";
    } else {
      // Polls every 20 ms and gives up once the folder is gone. Both files are removed before it
      // confirms, since a "touched" left behind would confirm the next prompt at once.
      std::ofstream(askpass) << "#!/bin/sh\ntouch '" << (folder / "asked").string() << "'\nwhile [ ! -e '"
                             << (folder / "touched").string() << "' ]; do [ -d '" << folder.string()
                             << "' ] || exit 1; sleep 0.02; done\nrm -f '" << (folder / "touched").string() << "' '"
                             << (folder / "asked").string() << "'\nexit 0\n";
    }
    fs::permissions(askpass, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    // These go to the agent and not to ssh-add, because the agent is what runs the askpass.
    // "force" makes it do so with or without a terminal.
    options.env = {{"SSH_ASKPASS", askpass.string()}, {"SSH_ASKPASS_REQUIRE", "force"}, {"DISPLAY", ":0"}};
  }
  // -D keeps the agent in the foreground, so pid_ is the agent itself and can be stopped later.
  pid_ = start_process({"/usr/bin/ssh-agent", "-D", "-a", socket_}, options);
  // Ready once its socket takes connections (bounded, for slow machines).
  for (int i = 0; i < 1000 && still_running(pid_); ++i) {
    if (can_connect_unix(socket_)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The destructor does not run when the constructor throws, so the process has to be stopped
  // here.
  if (still_running(pid_)) stop_process(pid_);
  throw std::runtime_error("ssh-agent did not start");
}

AgentProcess::~AgentProcess() {
  touch();  // an askpass still waiting ends (or once the folder is gone)
  stop_process(pid_);
}

// Waits up to 3000 * 10 ms = 30 s. The script deletes the file after a touch, so this has to be
// called before touch().
bool AgentProcess::wait_asked() const {
  for (int i = 0; i < 3000; ++i) {
    if (fs::exists(folder_ / "asked")) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Only the file's existence counts. Written with no prompt open, it stays and confirms the next
// one.
void AgentProcess::touch() const { std::ofstream(folder_ / "touched") << "yes\n"; }

bool AgentProcess::add(const KeyPairFiles& key, bool confirm) const {
  std::vector<std::string> argv = {"/usr/bin/ssh-add", "-q"};
  if (confirm) argv.push_back("-c");
  argv.push_back(key.private_path.string());
  ProcessOptions options;
  options.env = {{"SSH_AUTH_SOCK", socket_}};
  return run_process(argv, options).ok();
}

}  // namespace zevrol::test
