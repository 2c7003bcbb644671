/*
 * Starts and stops the real programs the agent tests talk to, and opens a libssh session to one of
 * them. The helpers at the top build on a common spawn step that merges environments and returns a
 * pid; the process classes poll a socket until their program answers, so a constructor that
 * returns leaves a peer ready for connections. State shared between the programs lives in files
 * under the caller's folder: the agent socket, the server configuration, the authorized keys and
 * the log. Destructors send SIGTERM and reap the process, so that folder has to outlive the
 * objects.
 */
#include "agent_test_peers.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace zevrol::test {

namespace fs = std::filesystem;

namespace {

// Keyed by variable name, so an extra entry replaces the inherited one instead of sitting beside
// it: with SSH_AUTH_SOCK=/a inherited and SSH_AUTH_SOCK=/b passed in, the child gets just /b.
std::vector<std::string> merged_environment(const std::vector<std::string>& extra) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    auto eq = entry.find('=');
    if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry;
  }
  for (const auto& entry : extra) vars[entry.substr(0, entry.find('='))] = entry;
  std::vector<std::string> out;
  for (auto& [name, entry] : vars) out.push_back(std::move(entry));
  return out;
}

// Starts a program; its standard output goes to `stdout_fd` (or /dev/null).
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            int stdout_fd = -1) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  auto envs = merged_environment(env);
  std::vector<char*> envp;
  // These pointers refer into the strings of `envs`, which therefore must not change or go away
  // before the spawn call.
  for (auto& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdout_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = -1;
  int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn hands back an error number rather than setting errno, so anything but 0 means
  // there is no child to wait for.
  return rc == 0 ? pid : -1;
}

// Reaps the child and gives its exit status; a child ended by a signal has none and yields -1.
int wait_exit(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string program_output(const std::vector<std::string>& argv) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  pid_t pid = spawn(argv, {}, fds[1]);
  // The parent's copy of the write end has to go before the loop: while it is open, read would
  // block instead of reporting end of file. Reading comes before waiting, because a child with a
  // full pipe could not exit.
  close(fds[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  if (pid > 0) wait_exit(pid);
  return out;
}

bool can_connect_unix(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

bool can_connect_tcp(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

// Binding to port 0 lets the kernel pick a port, which getsockname then reveals. The port is
// released again on return, so another process can grab it before sshd does; the sshd constructor
// retries for that reason. Gives 0 on failure.
int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  close(fd);
  return port;
}

// waitpid with WNOHANG gives 0 while the child still runs. If it has exited, this call reaps it
// and its status is lost to later waits.
bool alive(pid_t pid) {
  int status = 0;
  return waitpid(pid, &status, WNOHANG) == 0;
}

// Waits (bounded, for slow machines) until `ready` holds or the process died.
template <class F>
bool wait_until(pid_t pid, F ready) {
  // 1000 rounds of 10 ms: about ten seconds, plus the time the checks take.
  for (int i = 0; i < 1000; ++i) {
    if (ready()) return true;
    if (!alive(pid)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> out;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::string name = entry.path().filename();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    // A process can vanish between the directory listing and this read; it is then skipped.
    if (!std::getline(stat, line)) continue;
    // The program name stands in parentheses and may itself hold spaces or parentheses, so parsing
    // starts after the last one. From "42 (a) b) S 7 ..." the rest is "S 7 ...", giving state S
    // and parent 7.
    auto close_paren = line.rfind(')');
    if (close_paren == std::string::npos) continue;
    std::istringstream rest(line.substr(close_paren + 2));
    char state;
    pid_t ppid;
    if (rest >> state >> ppid && ppid == parent) out.push_back(std::stoi(name));
  }
  return out;
}

void stop_process(pid_t pid) {
  if (pid <= 0) return;
  // Children go first: once the parent has exited they get a new parent, and a search by parent
  // pid would no longer find them.
  for (pid_t child : children_of(pid)) kill(child, SIGTERM);
  kill(pid, SIGTERM);
  wait_exit(pid);
}

}  // namespace

int run_program(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  pid_t pid = spawn(argv, env);
  return pid > 0 ? wait_exit(pid) : -1;
}

fs::path make_key(const fs::path& path, const std::string& type, const std::string& comment) {
  std::vector<std::string> argv = {"/usr/bin/ssh-keygen", "-q", "-t", type, "-N", "", "-C", comment,
                                   "-f", path.string()};
  // Index 4 is just past the type, so the command becomes `-t rsa -b 2048 -N ...`.
  if (type == "rsa") argv.insert(argv.begin() + 4, {"-b", "2048"});
  if (run_program(argv) != 0) throw std::runtime_error("ssh-keygen failed for " + path.string());
  return path;
}

std::string fingerprint_of(const fs::path& public_key) {
  // ssh-keygen -l prints the bit count, then the fingerprint, as in "256 SHA256:... comment
  // (ED25519)"; the second word is kept. It is empty when the program printed nothing.
  std::istringstream out(program_output({"/usr/bin/ssh-keygen", "-l", "-f", public_key.string()}));
  std::string bits, fp;
  out >> bits >> fp;
  return fp;
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  // Copied at once, since setenv may invalidate the pointer getenv returned. `old_` stays unset
  // for a variable that did not exist, so the destructor removes it rather than leaving it empty.
  if (const char* old = std::getenv(name)) old_ = old;
  if (value) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
}

ScopedEnv::~ScopedEnv() {
  if (old_) {
    setenv(name_.c_str(), old_->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

AgentProcess::AgentProcess(const fs::path& folder, const std::vector<std::string>& env)
    : socket_((folder / "agent.sock").string()) {
  // -D keeps the agent in the foreground; otherwise it would fork and `pid_` would name a process
  // that has already exited.
  pid_ = spawn({"/usr/bin/ssh-agent", "-D", "-a", socket_}, env);
  if (pid_ <= 0 || !wait_until(pid_, [&] { return can_connect_unix(socket_); })) {
    throw std::runtime_error("ssh-agent did not start");
  }
}

AgentProcess::~AgentProcess() { stop_process(pid_); }

bool AgentProcess::add(const fs::path& key, bool confirm) const {
  std::vector<std::string> argv = {"/usr/bin/ssh-add", "-q"};
  if (confirm) argv.push_back("-c");
  argv.push_back(key.string());
  // Names this agent's socket explicitly, so keys land here whatever SSH_AUTH_SOCK the test itself
  // has set.
  return run_program(argv, {"SSH_AUTH_SOCK=" + socket_}) == 0;
}

const std::string& agent_test_user() {
  static const std::string name = [] {
    const std::string user = "zvagent";
    // Test processes run in parallel: one adds the user, the others wait.
    int lock = open("/tmp/zevrol-agent-test-user.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    flock(lock, LOCK_EX);
    // Looked up while holding the lock, so a process that had to wait finds the finished account
    // and skips useradd.
    if (!getpwnam(user.c_str())) {
      // "*": no password works, yet the account is not locked for key sign-in.
      run_program({"/usr/sbin/useradd", "-m", "-p", "*", "-s", "/bin/sh", user});
    }
    flock(lock, LOCK_UN);
    close(lock);
    return user;
  }();
  return name;
}

SshdProcess::SshdProcess(const fs::path& folder, const std::vector<std::string>& extra_config)
    : folder_(folder) {
  const std::string& user = agent_test_user();
  // sshd reads the authorized keys as the test user.
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  ::mkdir("/run/sshd", 0755);
  ::chmod("/run/sshd", 0755);
  fs::path host_key = folder / "host_ed25519";
  make_key(host_key, "ed25519", "host");
  std::ofstream(folder / "authorized_keys").flush();
  fs::path config = folder / "sshd_config";
  // Each try writes the configuration anew with a fresh port; `pid_` is set only once the server
  // accepts connections, which ends the loop.
  for (int tries = 0; tries < 5 && pid_ <= 0; ++tries) {
    port_ = free_port();
    {
      std::ofstream c(config);
      // Ahead of the defaults so they win: an extra "PasswordAuthentication yes" beats the "no"
      // written further down.
      for (const auto& line : extra_config) c << line << "\n";
      c << "Port " << port_ << "\n"
        << "ListenAddress 127.0.0.1\n"
        << "HostKey " << host_key.string() << "\n"
        << "PidFile " << (folder / "sshd.pid").string() << "\n"
        << "AuthorizedKeysFile " << (folder / "authorized_keys").string() << "\n"
        << "StrictModes no\n"
        << "UsePAM no\n"
        << "LogLevel VERBOSE\n"
        << "PasswordAuthentication no\n"
        << "KbdInteractiveAuthentication no\n"
        << "AllowUsers " << user << "\n";
    }
    // A rejected configuration throws at once, as another port would not cure it. The inner block
    // has closed the stream by now, so sshd reads the complete file.
    if (run_program({"/usr/sbin/sshd", "-t", "-f", config.string()}) != 0) {
      throw std::runtime_error("sshd -t refused the configuration");
    }
    pid_t pid = spawn({"/usr/sbin/sshd", "-D", "-f", config.string(), "-E",
                       (folder / "sshd.log").string()},
                      {});
    if (pid > 0 && wait_until(pid, [&] { return can_connect_tcp(port_); })) {
      pid_ = pid;
    } else if (pid > 0) {
      stop_process(pid);  // most likely the port was taken meanwhile: try another
    }
  }
  if (pid_ <= 0) throw std::runtime_error("sshd did not start");
}

SshdProcess::~SshdProcess() { stop_process(pid_); }

void SshdProcess::authorize(const fs::path& public_key) const {
  std::ifstream in(public_key);
  // Appends, so keys from several calls add up. sshd reads the file at each sign-in attempt, so a
  // running server picks up new keys without a restart.
  std::ofstream out(folder_ / "authorized_keys", std::ios::app);
  out << in.rdbuf();
}

// Reads the file afresh on each call. sshd only appends to it, so an offset found in one copy
// still fits a later one.
std::string SshdProcess::log() const {
  std::ifstream in(folder_ / "sshd.log");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TestSession::TestSession(int port) {
  session_ = ssh_new();
  if (!session_) return;
  int off = 0;
  // Keeps ssh_connect from reading the ssh configuration files of the machine, which could change
  // the host, port or keys in use.
  ssh_options_set(session_, SSH_OPTIONS_PROCESS_CONFIG, &off);
  ssh_options_set(session_, SSH_OPTIONS_HOST, "127.0.0.1");
  ssh_options_set(session_, SSH_OPTIONS_PORT, &port);
  ssh_options_set(session_, SSH_OPTIONS_KNOWNHOSTS, "/dev/null");
  ssh_options_set(session_, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null");
  if (ssh_connect(session_) != SSH_OK) return;
  // A refusal is the wanted answer: success would mean the server lets the user in without a key.
  // Any early return leaves `ok_` false.
  if (ssh_userauth_none(session_, agent_test_user().c_str()) != SSH_AUTH_DENIED) return;
  // Switched last, because in non-blocking mode the two calls above could return "try again"
  // instead of a final result.
  ssh_set_blocking(session_, 0);
  ok_ = true;
}

TestSession::~TestSession() {
  if (!session_) return;
  ssh_disconnect(session_);
  ssh_free(session_);
}

}  // namespace zevrol::test
