/*
 * Starts the real programs and scripted prompts that the password tests talk to. External programs
 * go through spawn(); run_program() adds an input pipe and waits for the exit, while SshdProcess
 * keeps its child running until its destructor calls stop_process(). Constructing SshdProcess also
 * prepares the account; its port then goes to TestSession, which stays blocking until the "none"
 * request is refused. ScriptedPrompter works apart from these: it takes replies from a queue under
 * a mutex and shares a withdrawal counter with its tickets.
 */
#include "password_test_peers.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "ssh/agent/agent_proxy.hpp"

extern char** environ;

namespace zevrol::test {

namespace fs = std::filesystem;

namespace {

// Starts a program; `stdin_fd` (or /dev/null) becomes its standard input,
// its standard output goes to /dev/null.
pid_t spawn(const std::vector<std::string>& argv, int stdin_fd = -1) {
  // The pointers borrow from argv, which outlives the call, and the list must end with a null
  // pointer. posix_spawn does no PATH search, so argv[0] has to be a path.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdin_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, stdin_fd, STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

int wait_exit(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool can_connect_tcp(std::uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

// Binding to port 0 lets the kernel choose a free port, and getsockname reads it back. The socket
// closes before returning, so another process can take the port; SshdProcess retries for that
// reason. Gives 0 when bind or getsockname fails.
std::uint16_t free_port() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  std::uint16_t port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  close(fd);
  return port;
}

bool alive(pid_t pid) {
  int status = 0;
  // With WNOHANG, 0 means the child is still running; an exited child gives its pid and an unknown
  // one -1, and both count as dead.
  return waitpid(pid, &status, WNOHANG) == 0;
}

// Waits (bounded, for slow machines) until the port answers or the process died.
bool wait_listening(pid_t pid, std::uint16_t port) {
  for (int i = 0; i < 1000; ++i) {
    if (can_connect_tcp(port)) return true;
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
    if (!std::getline(stat, line)) continue;
    // The program name in parentheses may itself hold spaces or ')', so the fields are read from
    // behind the last one: "71 (a) b) S 42 ..." leaves "S 42 ...", giving state S and parent 42.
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
  // Children go first: once the parent is dead they get a new parent and can no longer be found
  // through its pid. The wait at the end reaps the process, so no zombie is left.
  for (pid_t child : children_of(pid)) kill(child, SIGTERM);
  kill(pid, SIGTERM);
  wait_exit(pid);
}

// Ticket of a scripted question: releasing it before the reply counts as a withdrawal.
class ScriptedTicket final : public PromptTicket {
 public:
  ScriptedTicket(bool answered, std::shared_ptr<std::atomic<int>> withdrawn)
      : answered_(answered), withdrawn_(std::move(withdrawn)) {}
  ~ScriptedTicket() override {
    if (!answered_) ++*withdrawn_;
  }

 private:
  bool answered_;
  // Shared with the prompter, so a ticket may be released after the prompter is gone.
  std::shared_ptr<std::atomic<int>> withdrawn_;
};

}  // namespace

int run_program(const std::vector<std::string>& argv, const std::string& input) {
  int fds[2];
  // Close-on-exec keeps the write end out of the child; if it held a copy, its standard input
  // would never reach end of file.
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  pid_t pid = spawn(argv, fds[0]);
  close(fds[0]);
  if (!input.empty() && write(fds[1], input.data(), input.size()) < 0) {
    // the program reads nothing more; its exit status tells
  }
  // Closing the last write end signals end of input. It must come before the wait, or a program
  // that reads to the end and this one would wait for each other.
  close(fds[1]);
  return pid > 0 ? wait_exit(pid) : -1;
}

const PasswordUser& password_test_user() {
  // The static runs once per process; the file lock orders the separate processes, so the check
  // for the account and its creation act as one step.
  static const PasswordUser user = [] {
    PasswordUser u{"zvpass", "Zv pass-4711"};
    // Test processes run in parallel: one adds the user, the others wait.
    int lock = open("/tmp/zevrol-password-test-user.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    flock(lock, LOCK_EX);
    if (!getpwnam(u.name.c_str())) {
      run_program({"/usr/sbin/useradd", "-m", "-s", "/bin/sh", u.name});
    }
    // Set every time: the password is the test's to know.
    run_program({"/usr/sbin/chpasswd"}, u.name + ":" + u.password + "\n");
    flock(lock, LOCK_UN);
    close(lock);
    return u;
  }();
  return user;
}

fs::path make_key(const fs::path& path) {
  if (run_program({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "test", "-f",
                   path.string()}) != 0) {
    throw std::runtime_error("ssh-keygen failed for " + path.string());
  }
  return path;
}

SshdProcess::SshdProcess(const fs::path& folder, const std::vector<std::string>& extra_config)
    : folder_(folder) {
  const std::string& user = password_test_user().name;
  // sshd reads the authorized keys as the test user.
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  ::mkdir("/run/sshd", 0755);
  ::chmod("/run/sshd", 0755);
  fs::path host_key = make_key(folder / "host_ed25519");
  std::ofstream(folder / "authorized_keys").flush();
  fs::path config = folder / "sshd_config";
  // A port can be lost between free_port() and sshd's bind, so up to five ports are tried, each
  // with a rewritten configuration. pid_ is set once the port answers.
  for (int tries = 0; tries < 5 && pid_ <= 0; ++tries) {
    port_ = free_port();
    {
      std::ofstream c(config);
      for (const auto& line : extra_config) c << line << "\n";
      c << "Port " << port_ << "\n"
        << "ListenAddress 127.0.0.1\n"
        << "HostKey " << host_key.string() << "\n"
        << "PidFile " << (folder / "sshd.pid").string() << "\n"
        << "AuthorizedKeysFile " << (folder / "authorized_keys").string() << "\n"
        << "StrictModes no\n"
        << "UsePAM no\n"
        << "LogLevel VERBOSE\n"
        << "PasswordAuthentication yes\n"
        << "KbdInteractiveAuthentication no\n"
        << "AllowUsers " << user << "\n";
    }
    if (run_program({"/usr/sbin/sshd", "-t", "-f", config.string()}) != 0) {
      throw std::runtime_error("sshd -t refused the configuration");
    }
    // -D keeps sshd in the foreground, so this pid is the listening server and stop_process() can
    // end it.
    pid_t pid = spawn({"/usr/sbin/sshd", "-D", "-f", config.string(), "-E",
                       (folder / "sshd.log").string()});
    if (pid > 0 && wait_listening(pid, port_)) {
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
  std::ofstream out(folder_ / "authorized_keys", std::ios::app);
  out << in.rdbuf();
}

std::string SshdProcess::log() const {
  std::ifstream in(folder_ / "sshd.log");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TestSession::TestSession(std::uint16_t port) {
  session_ = ssh_new();
  if (!session_) return;
  int off = 0;
  unsigned int port_option = port;
  // Keeps the machine's ssh configuration files from changing the test session.
  ssh_options_set(session_, SSH_OPTIONS_PROCESS_CONFIG, &off);
  ssh_options_set(session_, SSH_OPTIONS_HOST, "127.0.0.1");
  ssh_options_set(session_, SSH_OPTIONS_PORT, &port_option);
  ssh_options_set(session_, SSH_OPTIONS_KNOWNHOSTS, "/dev/null");
  ssh_options_set(session_, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null");
  if (ssh_connect(session_) != SSH_OK) return;
  // The server's list of methods arrives with the refusal, so this request has to precede
  // ssh_userauth_list(). An early return leaves ok_ false.
  if (ssh_userauth_none(session_, password_test_user().name.c_str()) != SSH_AUTH_DENIED) return;
  methods_ = auth_method_names(ssh_userauth_list(session_, nullptr));
  ssh_set_blocking(session_, 0);
  ok_ = true;
}

TestSession::~TestSession() {
  if (!session_) return;
  ssh_disconnect(session_);
  ssh_free(session_);
}

std::unique_ptr<PromptTicket> ScriptedPrompter::ask_secrets(SecretsRequest request,
                                                            SecretsReply reply) {
  Reply next;
  {
    // The lock covers the request list and the script and is released before reply or on_hold
    // runs, so these may call requests() or ask again without deadlock.
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(request));
    if (!script_.empty()) {
      next = std::move(script_.front());
      script_.pop_front();
    } else {
      next = dismiss();  // an unscripted question: the user walks away
    }
  }
  switch (next.kind) {
    case Reply::Kind::Answer: {
      SecretAnswer answer;
      for (const auto& text : next.texts) answer.answers.emplace_back(text);
      answer.save = next.save;
      reply(std::optional<SecretAnswer>(std::move(answer)));
      break;
    }
    case Reply::Kind::Dismiss:
      reply(std::optional<SecretAnswer>());
      break;
    case Reply::Kind::Fail:
      reply(errors::Invalid{"the prompt broke"});
      break;
    case Reply::Kind::Hold:
      // Stored before on_hold runs, so the hook can already use it. The ticket is made as
      // unanswered, and its release adds one to withdrawn().
      held_reply = std::move(reply);
      if (on_hold) on_hold();
      return std::make_unique<ScriptedTicket>(false, withdrawn_);
  }
  return std::make_unique<ScriptedTicket>(true, withdrawn_);
}

std::vector<SecretsRequest> ScriptedPrompter::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

int ScriptedPrompter::withdrawn() const { return withdrawn_->load(); }

}  // namespace zevrol::test
