/*
 * Runs real sshd processes and the account and keys they need. The constructor makes sure the
 * account exists, writes the key files, then tries ports until a server reports in its log that it
 * listens. Each server is a direct child of the test, and its connections are found as descendants
 * of that child through /proc, which is how they are frozen, thawed or killed. Stopping depends on
 * order: the connections go first, then the listener, which is reaped before its pid is forgotten.
 */
#include "support/sshd_server.hpp"

#include "support/files.hpp"
#include "support/process.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace zevrol::test {

namespace fs = std::filesystem;

namespace {

constexpr const char* kUserName = "zvtest";
constexpr const char* kUserPassword = "Zevrol-test-pw-4711";

void run_checked(const std::vector<std::string>& argv, const std::string& input = {}) {
  ProcessOptions options;
  options.input = input;
  const ProcessResult result = run_process(argv, options);
  // The exception carries both output streams, as the tool's own message is often the sole clue to
  // the failure.
  if (!result.ok()) throw std::runtime_error(argv[0] + " failed: " + result.out + result.err);
}

void write_file(const fs::path& path, const std::string& text, fs::perms perms) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path.string());
  }
  fs::permissions(path, perms);
}

std::uint16_t free_port() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    throw std::runtime_error("no free port");
  }
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  // The port is free again from here, so another process may take it before sshd binds; the
  // constructor's retries cover that.
  close(fd);
  return ntohs(addr.sin_port);
}

// Every process below `root` (children first in the list, then theirs).
std::vector<pid_t> descendants(pid_t root) {
  std::vector<std::pair<pid_t, pid_t>> table;  // pid, ppid
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat = read_file(entry.path() / "stat");
    // The line reads "pid (name) state ppid ...", and the name may itself hold spaces or
    // parentheses, so the search is for the last ')'. From "812 (a) b) S 790" the text two
    // characters further on is "S 790", which gives state S and parent 790.
    auto close_paren = stat.rfind(')');
    if (close_paren == std::string::npos) continue;
    std::istringstream rest(stat.substr(close_paren + 2));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    table.emplace_back(static_cast<pid_t>(std::stoi(name)), ppid);
  }
  std::vector<pid_t> out;
  std::vector<pid_t> frontier{root};
  // Goes down one generation per round. If 10 has children 11 and 12, and 11 has child 13, the
  // result is 11, 12, 13; the root is not in it.
  while (!frontier.empty()) {
    std::vector<pid_t> next;
    for (pid_t parent : frontier) {
      for (const auto& [pid, ppid] : table) {
        if (ppid == parent) next.push_back(pid);
      }
    }
    out.insert(out.end(), next.begin(), next.end());
    frontier = std::move(next);
  }
  return out;
}

}  // namespace

const TestUser& test_user() {
  // The static runs this once per process; the file lock covers other processes, two of which
  // could otherwise both find the account missing and both run useradd.
  static const TestUser user = [] {
    int lock = open("/tmp/zevrol-test-user.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    if (lock < 0 || flock(lock, LOCK_EX) != 0) throw std::runtime_error("cannot lock the user file");
    if (getpwnam(kUserName) == nullptr) {
      run_checked({"/usr/sbin/useradd", "-m", "-s", "/bin/sh", kUserName});
    }
    // Done for an existing account too, so its password matches the one handed to the tests.
    // chpasswd reads "name:password" lines from its standard input.
    run_checked({"/usr/sbin/chpasswd"}, std::string(kUserName) + ":" + kUserPassword + "\n");
    // Looked up again because the account may have just been created. The home path is copied
    // below, as getpwnam returns storage that later calls reuse.
    const passwd* pw = getpwnam(kUserName);
    if (pw == nullptr) throw std::runtime_error("the test user is missing");
    TestUser u{kUserName, kUserPassword, pw->pw_dir};
    flock(lock, LOCK_UN);
    close(lock);
    return u;
  }();
  return user;
}

KeyPairFiles make_key_pair(const fs::path& dir, const std::string& name, const std::string& type,
                           const std::string& comment) {
  const fs::path key = dir / name;
  // ssh-keygen asks before it overwrites a key, which would stall or fail an unattended run.
  fs::remove(key);
  fs::remove(fs::path(key.string() + ".pub"));
  std::vector<std::string> argv{
      "/usr/bin/ssh-keygen", "-q", "-t", type, "-N", "", "-C", comment.empty() ? name + "@zevrol-test" : comment, "-f",
      key.string()};
  if (type == "rsa") {
    // Position 4 is just after the type, so the command reads "-t rsa -b 2048 -N ...".
    argv.insert(argv.begin() + 4, {"-b", "2048"});
  }
  run_checked(argv);
  // The line end is cut off because the server setup adds its own newline to each authorized key.
  std::string pub = read_file(fs::path(key.string() + ".pub"));
  while (!pub.empty() && (pub.back() == '\n' || pub.back() == '\r')) pub.pop_back();
  return {key, pub};
}

SshdServer::SshdServer(SshdOptions options) : options_(std::move(options)) {
  test_user();
  // sshd reads authorized_keys with the rights of the user who signs in, so that account must be
  // able to enter this folder.
  fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
  std::string keys;
  for (const auto& line : options_.authorized_keys) keys += line + "\n";
  write_file(dir_ / "authorized_keys", keys,
             fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  // Made once, before the loop, so a retry changes the port but keeps the host key.
  make_host_key();
  // A port taken between the probe and sshd's bind: try another one.
  for (int attempt = 0;; ++attempt) {
    port_ = free_port();
    write_config();
    try {
      start();
      return;
    } catch (const std::exception&) {
      // Attempts 0 to 4 make five tries, and the fifth failure is passed on. A start that fails
      // for another reason, such as a bad extra line, is retried as well.
      if (attempt >= 4) throw;
    }
  }
}

SshdServer::~SshdServer() { stop(); }

void SshdServer::make_host_key() {
  const fs::path key = dir_ / "host_key";
  fs::remove(key);
  fs::remove(dir_ / "host_key.pub");
  std::vector<std::string> argv{"/usr/bin/ssh-keygen", "-q", "-t", options_.host_key_type, "-N", "", "-f",
                                key.string()};
  run_checked(argv);
}

void SshdServer::write_config() {
  std::string config;
  // With "PasswordAuthentication no" here, the "yes" below has no effect. A Match block would be
  // different: it would take in the lines that follow it.
  for (const auto& line : options_.extra_lines) config += line + "\n";
  const std::string d = dir_.path().string();
  config += "ListenAddress 127.0.0.1:" + std::to_string(port_) + "\n";
  config += "HostKey " + d + "/host_key\n";
  config += "PidFile " + d + "/sshd.pid\n";
  config += "AuthorizedKeysFile " + d + "/authorized_keys\n";
  // Skips sshd's checks on the owner and mode of the key files and their folders, which lie in a
  // temporary directory.
  config += "StrictModes no\n";
  config += "UsePAM no\n";
  config += "PermitRootLogin no\n";
  config += "AllowUsers " + test_user().name + "\n";
  config += "PasswordAuthentication yes\n";
  config += "KbdInteractiveAuthentication no\n";
  // Allows many sign-ins at once: from 100 unauthenticated connections sshd drops 30 percent of
  // new ones, rising to all of them at 200.
  config += "MaxStartups 100:30:200\n";
  config += "LogLevel VERBOSE\n";
  write_file(dir_ / "sshd_config", config,
             fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

void SshdServer::start() {
  // sshd will not start without its privilege separation directory, which may be absent where no
  // system sshd has run.
  run_checked({"/usr/bin/install", "-d", "-m", "0755", "/run/sshd"});
  const std::string config = (dir_ / "sshd_config").string();
  const std::string log_path = (dir_ / "sshd.log").string();
  run_checked({"/usr/sbin/sshd", "-t", "-f", config});
  // A restart uses the same port, so an old log would already hold the ready line and end the wait
  // too early.
  fs::remove(log_path);

  // -D keeps sshd in the foreground, so this pid is the listener itself and waitpid can watch it.
  pid_ = start_process({"/usr/sbin/sshd", "-D", "-f", config, "-E", log_path});
  if (pid_ <= 0) throw std::runtime_error("cannot start sshd");
  // Ready once sshd reports that it listens (it writes the line after bind).
  const std::string ready = "Server listening on 127.0.0.1 port " + std::to_string(port_);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < give_up) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // The child is already reaped, so its pid may be reused; clearing it keeps stop() from
      // signalling a stranger.
      pid_ = -1;
      throw std::runtime_error("sshd ended at start: " + read_file(log_path));
    }
    if (read_file(log_path).find(ready) != std::string::npos) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Needed here because the destructor does not run when the constructor throws.
  stop();
  throw std::runtime_error("sshd did not start listening: " + read_file(log_path));
}

void SshdServer::stop() {
  if (pid_ <= 0) return;
  resume_connections();
  // Must come before the listener ends: orphaned processes get a new parent and could no longer be
  // found from pid_.
  for (pid_t child : descendants(pid_)) kill(child, SIGKILL);
  kill(pid_, SIGTERM);
  int status = 0;
  // Waits until the listener is gone, which frees the port for a restart; a signal that interrupts
  // the wait just repeats it.
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

void SshdServer::restart_with_new_host_key() {
  stop();
  make_host_key();
  // The port and config file are unchanged, and the config names the key by path, so the new key
  // is picked up. Unlike the constructor, this does not retry.
  start();
}

void SshdServer::pause_connections() {
  for (pid_t child : descendants(pid_)) {
    // Remembers the processes that were actually signalled, for resume_connections(). Connections
    // made after this call are not frozen.
    if (kill(child, SIGSTOP) == 0) paused_.push_back(child);
  }
}

void SshdServer::resume_connections() {
  for (pid_t child : paused_) kill(child, SIGCONT);
  // Emptied so that a second resume signals nobody.
  paused_.clear();
}

void SshdServer::kill_connections() {
  for (pid_t child : descendants(pid_)) kill(child, SIGKILL);
}

std::string key_fingerprint(const fs::path& public_key) {
  const ProcessResult result = run_process({"/usr/bin/ssh-keygen", "-l", "-E", "sha256", "-f", public_key.string()});
  std::istringstream in(result.out);
  std::string bits, fingerprint;
  in >> bits >> fingerprint;
  return fingerprint;
}

std::string SshdServer::host_key_fingerprint() const { return key_fingerprint(dir_ / "host_key.pub"); }

// Reaches back to the latest start, since start() removes the earlier log.
std::string SshdServer::log() const { return read_file(dir_ / "sshd.log"); }

}  // namespace zevrol::test
