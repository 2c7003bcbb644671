/*
 * Starts programs through posix_spawnp with redirected standard streams. run_process feeds the
 * input and collects both outputs in one poll loop, then waits for the child and turns its status
 * into an exit code. start_process returns as soon as the child is started and leaves it to
 * still_running and stop_process, which reap it with waitpid.
 */
#include "support/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

extern char** environ;

namespace zevrol::test {

namespace {

// Owns both ends of a pipe; -1 marks an end that is closed or was never opened. Close-on-exec
// keeps these descriptors out of the child, where only the duplicates on 0, 1 and 2 survive.
struct Pipe {
  int fd[2] = {-1, -1};
  Pipe() {
    if (pipe2(fd, O_CLOEXEC) != 0) fd[0] = fd[1] = -1;
  }
  ~Pipe() {
    for (int f : fd)
      if (f >= 0) close(f);
  }
  void close_end(int i) {
    if (fd[i] >= 0) close(fd[i]);
    // Keeps the destructor from closing the number again, and takes this end out of the poll loop.
    fd[i] = -1;
  }
};

// The program's arguments and its environment (ours, with `options.env` set
// or replaced), kept alive for posix_spawnp.
class Command {
 public:
  Command(const std::vector<std::string>& argv, const ProcessOptions& options) : args_(argv) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string entry(*e);
      // Split at the first '=': "A=b=c" gives the name A and the value "b=c". An entry without '='
      // is dropped.
      auto eq = entry.find('=');
      if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [name, value] : options.env) env[name] = value;
    for (const auto& [name, value] : env) env_entries_.push_back(name + "=" + value);
    // Pointers are taken only once env_entries_ is complete, since a further push_back could move
    // the strings and leave them dangling.
    for (auto& entry : env_entries_) envp_.push_back(entry.data());
    envp_.push_back(nullptr);
    for (auto& a : args_) argp_.push_back(a.data());
    argp_.push_back(nullptr);
  }

  // Gives 0 or the error number itself, which is why the caller passes it to strerror instead of
  // errno.
  int spawn(pid_t& pid, const posix_spawn_file_actions_t& actions) {
    return posix_spawnp(&pid, argp_[0], &actions, nullptr, argp_.data(), envp_.data());
  }

 private:
  std::vector<std::string> args_;
  std::vector<std::string> env_entries_;
  // These point into the strings above, so a copied Command would still refer to the original's.
  std::vector<char*> envp_;
  std::vector<char*> argp_;
};

}  // namespace

ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options) {
  ProcessResult result;
  if (argv.empty()) return result;

  Command command(argv, options);
  Pipe in, out, err;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in.fd[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out.fd[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err.fd[1], 2);
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
  pid_t pid = -1;
  const int spawned = command.spawn(pid, actions);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    result.exit_code = 127;
    result.err = std::strerror(spawned);
    return result;
  }
  // The child has its own duplicates. If our write ends of out and err stayed open, reading them
  // would never reach end of file.
  in.close_end(0);
  out.close_end(1);
  err.close_end(1);

  // A child that stops reading must not kill the test with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  std::size_t written = 0;
  if (options.input.empty()) in.close_end(1);
  // Runs until both outputs reach end of file, not until the child exits: a background process
  // that inherited them keeps it going.
  while (out.fd[0] >= 0 || err.fd[0] >= 0) {
    pollfd fds[3];
    int n = 0;
    if (out.fd[0] >= 0) fds[n++] = {out.fd[0], POLLIN, 0};
    if (err.fd[0] >= 0) fds[n++] = {err.fd[0], POLLIN, 0};
    if (in.fd[1] >= 0) fds[n++] = {in.fd[1], POLLOUT, 0};
    if (poll(fds, static_cast<nfds_t>(n), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < n; ++i) {
      // Hang-ups and errors count as well as readiness; the write or read below then finds out
      // which it was.
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in.fd[1]) {
        ssize_t w = write(in.fd[1], options.input.data() + written, options.input.size() - written);
        if (w > 0) written += static_cast<std::size_t>(w);
        // A failed write, as when the child has stopped reading, ends the input without failing
        // the run.
        if (w < 0 || written == options.input.size()) in.close_end(1);
        continue;
      }
      char buf[4096];
      ssize_t r = read(fds[i].fd, buf, sizeof(buf));
      std::string& sink = fds[i].fd == out.fd[0] ? result.out : result.err;
      if (r > 0) {
        sink.append(buf, static_cast<std::size_t>(r));
      } else if (r == 0 || errno != EINTR) {
        (fds[i].fd == out.fd[0] ? out : err).close_end(0);
      }
    }
  }
  // A child may close its outputs and still read; without this it would wait for more input while
  // we wait for it to end.
  in.close_end(1);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by SIGKILL, signal 9, gives 128 + 9 = 137.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

ProcessResult run_shell(const std::string& script, const ProcessOptions& options) {
  return run_process({"sh", "-c", script}, options);
}

pid_t start_process(const std::vector<std::string>& argv, const ProcessOptions& options) {
  if (argv.empty()) return -1;
  Command command(argv, options);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
  pid_t pid = -1;
  const int spawned = command.spawn(pid, actions);
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : -1;
}

// With WNOHANG, waitpid gives 0 while the child runs. The call that finds it ended also reaps it,
// and later calls fail and so give false too.
bool still_running(pid_t pid) {
  int status = 0;
  return pid > 0 && waitpid(pid, &status, WNOHANG) == 0;
}

void stop_process(pid_t pid) {
  // start_process gives -1 on failure, and kill(-1) would signal every process it is allowed to
  // reach.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int status = 0;
  // There is no deadline: a child that ignores SIGTERM keeps the test waiting here.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace zevrol::test
