#include "bench_ssh.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "bench_cpu.hpp"
#include "bench_memory.hpp"
#include "bench_results.hpp"

#include "core/core.hpp"
#include "ssh/auth/password_cache.hpp"
#include "ssh/connection/channel.hpp"
#include "ssh/connection/connection.hpp"
#include "ssh/libssh/sign_in_key.hpp"
#include "ssh/prompter.hpp"
#include "ssh/route/route.hpp"
#include "store/store.hpp"
#include "support/scripted_prompter.hpp"
#include "support/sshd_server.hpp"
#include "support/temp_dir.hpp"
#include "vault/vault.hpp"

extern char** environ;

namespace zevrol::bench {
namespace {

using namespace std::chrono_literals;
using test::KeyPairFiles;
using test::SshdServer;
using test::TempDir;

constexpr double kMB = 1000.0 * 1000.0;
constexpr std::uint64_t kBulkBytes = 128ull << 20;
constexpr std::size_t kIdleConnections = 200;

// ZEVROL_BENCH_SSH_ONLY=text runs only the figures whose name holds the text
// (e.g. "output_chacha20", "transfer" for every output and input figure).
bool wanted(const std::string& name) {
  const char* only = std::getenv("ZEVROL_BENCH_SSH_ONLY");
  if (only == nullptr || *only == '\0') return true;
  const std::string text(only);
  if (text == "transfer") return name.find("put_") != std::string::npos;
  return name.find(text) != std::string::npos;
}

template <class Body>
void section(Report& report, const std::string& name, Body&& body) {
  if (wanted(name)) report.section(name, body);
}

// CPU time (user and system, in clock ticks) of every sshd process under the
// servers this process started: the listeners and each connection's.
std::map<pid_t, double> sshd_ticks() {
  std::map<pid_t, double> ticks;
  std::vector<pid_t> pending;
  const auto add_children = [&](const std::filesystem::path& children_file) {
    std::ifstream in(children_file);
    for (pid_t child = 0; in >> child;) pending.push_back(child);
  };
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    add_children(task.path() / "children");
  }
  while (!pending.empty()) {
    const pid_t pid = pending.back();
    pending.pop_back();
    const auto times = read_stat_times(pid);
    if (!times || times->name != "sshd") continue;  // ended, a client, or the command
    ticks[pid] = times->ticks;
    add_children(fmt::format("/proc/{}/task/{}/children", pid, pid));
  }
  return ticks;
}

// Milliseconds of sshd CPU between two snapshots; a process that is new in
// `after` counts from zero.
double sshd_ms_between(const std::map<pid_t, double>& before, const std::map<pid_t, double>& after) {
  double ticks = 0;
  for (const auto& [pid, value] : after) {
    const auto it = before.find(pid);
    ticks += value - (it == before.end() ? 0 : std::min(it->second, value));
  }
  return ticks_to_ms(ticks);
}

// The servers' CPU while an OpenSSH client runs: its connection's sshd
// processes end with it (and their time is not handed to a waiting parent),
// so they are sampled while they live; at most one sample period is lost.
class SshdMeter {
 public:
  SshdMeter() : first_(sshd_ticks()), last_(first_) {
    thread_ = std::thread([this] {
      std::unique_lock lock(mutex_);
      while (!stop_) {
        lock.unlock();
        auto now = sshd_ticks();
        lock.lock();
        for (const auto& [pid, value] : now) last_[pid] = std::max(last_[pid], value);
        stopped_.wait_for(lock, 2ms, [&] { return stop_; });
      }
    });
  }
  ~SshdMeter() { stop(); }
  double stop() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
      stopped_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
    for (const auto& [pid, value] : sshd_ticks()) last_[pid] = std::max(last_[pid], value);
    return sshd_ms_between(first_, last_);
  }

 private:
  std::map<pid_t, double> first_;
  std::map<pid_t, double> last_;
  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stop_ = false;
  std::thread thread_;
};

// ----- OpenSSH's client -----

// Starts a program with standard input from `input` (or /dev/null) and its
// output thrown away; gives its pid.
pid_t spawn_quiet(const std::vector<std::string>& argv, const std::string& input = "/dev/null",
                  int* out_pipe = nullptr) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  int pipe_fds[2] = {-1, -1};
  if (out_pipe != nullptr) {
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (out_pipe != nullptr) {
    ::close(pipe_fds[1]);
    *out_pipe = pipe_fds[0];
  }
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
  return pid;
}

int wait_exit(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Counts what a channel delivers and lets the benchmark wait for a count or the close.
class CountingSink final : public ChannelEvents {
 public:
  void on_data(std::string_view bytes, bool is_stderr) override {
    std::lock_guard lock(mutex_);
    if (!is_stderr) received_ += bytes.size();
    if (received_ >= wanted_) changed_.notify_all();
  }
  void on_exit_status(int status) override {
    std::lock_guard lock(mutex_);
    exit_status_ = status;
  }
  void on_closed(std::string) override {
    std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }
  // Whether `count` bytes arrived within `limit`.
  bool wait_for_bytes(std::uint64_t count, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    wanted_ = count;
    return changed_.wait_for(lock, limit, [&] { return received_ >= count || closed_; }) && received_ >= count;
  }
  bool wait_closed(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return closed_; });
  }
  std::uint64_t received() {
    std::lock_guard lock(mutex_);
    return received_;
  }
  std::optional<int> exit_status() {
    std::lock_guard lock(mutex_);
    return exit_status_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t received_ = 0;
  std::uint64_t wanted_ = 0;
  std::optional<int> exit_status_;
  bool closed_ = false;
};

// Servers with one cipher each: [0] the target, [1..] jump hosts.
struct Lab {
  Lab(const KeyPairFiles& key, const std::string& cipher_line, int servers_wanted) {
    test::SshdOptions options;
    options.authorized_keys = {key.public_line};
    if (!cipher_line.empty()) options.extra_lines = {cipher_line};
    for (int i = 0; i < servers_wanted; ++i) servers.push_back(std::make_unique<SshdServer>(options));
  }
  std::vector<std::unique_ptr<SshdServer>> servers;
};

struct SshBench {
  SshBench()
      : user_key(test::make_key_pair(dir.path(), "bench-key")),
        sign_in_key(must(SignInKey::from_file(user_key.private_path))),
        chacha(user_key, "", 9),
        aes(user_key, "Ciphers aes256-gcm@openssh.com", 4) {
    core = std::make_shared<Core>(must(open_store(dir / "zevrol.db")), kDefaultKdfParams);
    set_data_key(core->vault(), must(random_data_key()));
    // OpenSSH's client: our key, no known hosts, no agent, nothing of the
    // user's own configuration; jump hosts get the same file.
    const auto config = dir / "ssh_config";
    std::ofstream(config) << fmt::format(
        "Host *\n  IdentityFile {}\n  IdentitiesOnly yes\n  IdentityAgent none\n  BatchMode yes\n"
        "  StrictHostKeyChecking no\n  UserKnownHostsFile /dev/null\n  GlobalKnownHostsFile /dev/null\n"
        "  LogLevel ERROR\n  User {}\n",
        user_key.private_path.string(), test::test_user().name);
    ssh_config = config.string();
  }

  Hop hop(const Lab& lab, std::size_t server) const {
    Hop h;
    h.label = server == 0 ? "target" : fmt::format("jump{}", server);
    h.address = "127.0.0.1";
    h.port = lab.servers[server]->port();
    h.username = test::test_user().name;
    h.keepalive_secs = 0;
    h.credentials = credentials::Key{"bench-key", sign_in_key};
    return h;
  }

  // The target through the first `jumps` jump hosts.
  Route route(const Lab& lab, std::size_t jumps) const {
    Route r;
    for (std::size_t i = 1; i <= jumps; ++i) r.hops.push_back(hop(lab, i));
    r.hops.push_back(hop(lab, 0));
    return r;
  }

  std::shared_ptr<Connection> connect(const Lab& lab, std::size_t jumps) {
    ConnectLimits limits;
    limits.step = 10s;
    return must(connect_route(core, route(lab, jumps), prompter, passwords, CancelToken(), limits));
  }

  // `ssh` to the target through the first `jumps` jump hosts, running `command`.
  std::vector<std::string> ssh_argv(const Lab& lab, std::size_t jumps, const std::string& command) const {
    std::vector<std::string> argv = {"ssh", "-F", ssh_config, "-p", std::to_string(lab.servers[0]->port())};
    if (jumps > 0) {
      std::string chain;
      for (std::size_t i = 1; i <= jumps; ++i) {
        if (!chain.empty()) chain += ",";
        chain += fmt::format("127.0.0.1:{}", lab.servers[i]->port());
      }
      argv.insert(argv.end(), {"-J", chain});
    }
    argv.insert(argv.end(), {"127.0.0.1", command});
    return argv;
  }

  // Wall time of one `ssh` run, in milliseconds.
  double time_ssh(const Lab& lab, std::size_t jumps, const std::string& command,
                  const std::string& input = "/dev/null") const {
    const auto start = Clock::now();
    const int code = wait_exit(spawn_quiet(ssh_argv(lab, jumps, command), input));
    const double ms = elapsed_ms(start);
    if (code != 0) throw std::runtime_error(fmt::format("ssh ended with {}", code));
    return ms;
  }

  TempDir dir;
  KeyPairFiles user_key;
  std::shared_ptr<const SignInKey> sign_in_key;
  std::shared_ptr<Core> core;
  // Accepts every host key: the servers are our own, just started on 127.0.0.1.
  std::shared_ptr<Prompter> prompter = std::make_shared<test::ScriptedPrompter>();
  std::shared_ptr<PasswordCache> passwords = std::make_shared<PasswordCache>();
  std::string ssh_config;
  Lab chacha;
  Lab aes;
};

std::shared_ptr<RemoteChannel> open_exec(const std::shared_ptr<Connection>& connection,
                                         std::shared_ptr<ChannelEvents> sink, const std::string& command) {
  Handover<Result<std::shared_ptr<RemoteChannel>>> opened;
  RemoteChannel::open_session(connection, std::move(sink),
                              [&](Result<std::shared_ptr<RemoteChannel>> r) { opened.put(std::move(r)); });
  std::shared_ptr<RemoteChannel> channel = must(opened.take(10s, "session channel"));
  Handover<Status> started;
  channel->request_exec(command, [&](Status s) { started.put(std::move(s)); });
  must(started.take(10s, "exec request"));
  return channel;
}

std::string route_name(std::size_t jumps) { return jumps == 0 ? "direct" : fmt::format("{}_jumps", jumps); }

// The median of `values` with the lowest and the highest beside it.
void spread_figures(Report& report, const std::string& name, std::vector<double> values, const std::string& unit) {
  std::sort(values.begin(), values.end());
  report.figure(name, median(values), unit);
  report.figure(name + "_low", values.front(), unit);
  report.figure(name + "_high", values.back(), unit);
}

void bench_connect(Report& report, SshBench& bench) {
  for (const std::size_t jumps : {std::size_t{0}, std::size_t{1}, std::size_t{8}}) {
    const std::string name = "ssh.connect_" + route_name(jumps);
    section(report, name, [&] {
      bench.connect(bench.chacha, jumps);  // first contact: host keys accepted and saved, not timed
      const auto ours = sample(7, 20s, [&] {
        const auto start = Clock::now();
        auto connection = bench.connect(bench.chacha, jumps);
        return elapsed_ms(start);  // the teardown (the connection's release) is not counted
      });
      // The same with one command run, as `ssh host true` does, in pairs
      // with `ssh host true`: each pair shares the machine's load of the moment.
      std::vector<double> ours_true;
      std::vector<double> theirs;
      std::vector<double> ratios;
      const auto until = Clock::now() + 40s;
      while (ours_true.size() < 7 && Clock::now() < until) {
        const auto start = Clock::now();
        auto connection = bench.connect(bench.chacha, jumps);
        must(run_remote_command(connection, "true"));
        ours_true.push_back(elapsed_ms(start));
        connection.reset();
        theirs.push_back(bench.time_ssh(bench.chacha, jumps, "true"));
        ratios.push_back(ours_true.back() / theirs.back());
      }
      report.figure(name, median(ours), "ms");
      report.figure(name + "_and_true", median(ours_true), "ms");
      report.figure(name + "_openssh_true", median(theirs), "ms");
      spread_figures(report, name + "_ratio", ratios, "x openssh");
    });
  }
}

// OpenSSH's client on a master connection of its own (`ssh -M -S`): each
// request after it is one more `ssh -S` process, whose start is counted.
class OpenSshMaster {
 public:
  OpenSshMaster(const SshBench& bench, const Lab& lab, std::size_t jumps)
      : socket_((bench.dir / fmt::format("mux-{}", jumps)).string()),
        port_(std::to_string(lab.servers[0]->port())),
        config_(bench.ssh_config) {
    std::vector<std::string> argv = bench.ssh_argv(lab, jumps, "");
    argv.pop_back();  // no command: -N
    argv.insert(argv.begin() + 1, {"-M", "-S", socket_, "-N", "-o", "ControlPersist=no"});
    pid_ = spawn_quiet(argv);
    const auto until = Clock::now() + 10s;
    while (wait_exit(spawn_quiet({"ssh", "-F", config_, "-S", socket_, "-O", "check", "127.0.0.1"})) != 0) {
      if (Clock::now() > until) throw std::runtime_error("the ssh master did not come up");
      std::this_thread::sleep_for(20ms);
    }
  }
  ~OpenSshMaster() {
    kill(pid_, SIGTERM);
    wait_exit(pid_);
  }
  OpenSshMaster(const OpenSshMaster&) = delete;
  OpenSshMaster& operator=(const OpenSshMaster&) = delete;

  double time(const std::string& command) const {
    const auto start = Clock::now();
    const int code = wait_exit(spawn_quiet({"ssh", "-F", config_, "-S", socket_, "-p", port_, "127.0.0.1", command}));
    const double ms = elapsed_ms(start);
    if (code != 0) throw std::runtime_error(fmt::format("ssh -S ended with {}", code));
    return ms;
  }

 private:
  std::string socket_;
  std::string port_;
  std::string config_;
  pid_t pid_ = -1;
};

// A request and its reply (`true` on a session channel of its own), direct
// and through 1 and 2 jump hosts: the first one on a connection just made
// (whose server may still be sending what follows the sign-in), then later
// ones in pairs with OpenSSH's client on its master connection. What a jump
// hop adds is the route's median less the direct one's.
void bench_request_reply(Report& report, SshBench& bench) {
  constexpr std::size_t kFresh = 7;
  constexpr std::size_t kPairs = 21;
  std::optional<double> first_direct;
  std::optional<double> ours_direct;
  std::optional<double> theirs_direct;
  for (const std::size_t jumps : {std::size_t{0}, std::size_t{1}, std::size_t{2}}) {
    const std::string name = "ssh.request_reply_" + route_name(jumps);
    section(report, name, [&] {
      bench.connect(bench.chacha, jumps);  // first contact: host keys accepted and saved
      std::vector<double> first;
      for (std::size_t i = 0; i < kFresh; ++i) {
        auto fresh = bench.connect(bench.chacha, jumps);
        const auto start = Clock::now();
        must(run_remote_command(fresh, "true"));
        first.push_back(elapsed_ms(start));
      }
      spread_figures(report, name + "_first", first, "ms");

      auto connection = bench.connect(bench.chacha, jumps);
      must(run_remote_command(connection, "true"));
      OpenSshMaster master(bench, bench.chacha, jumps);
      master.time("true");
      std::vector<double> ours;
      std::vector<double> theirs;
      std::vector<double> ratios;
      const auto until = Clock::now() + 30s;
      while (ours.size() < kPairs && Clock::now() < until) {
        const auto start = Clock::now();
        must(run_remote_command(connection, "true"));
        ours.push_back(elapsed_ms(start));
        theirs.push_back(master.time("true"));
        ratios.push_back(ours.back() / theirs.back());
      }
      spread_figures(report, name, ours, "ms");
      report.figure(name + "_openssh", median(theirs), "ms");
      spread_figures(report, name + "_ratio", ratios, "x openssh");
      const auto hops = static_cast<double>(jumps);
      if (jumps == 0) {
        first_direct = median(first);
        ours_direct = median(ours);
        theirs_direct = median(theirs);
      } else if (first_direct && ours_direct && theirs_direct) {
        report.figure(name + "_first_per_hop", (median(first) - *first_direct) / hops, "ms");
        report.figure(name + "_per_hop", (median(ours) - *ours_direct) / hops, "ms");
        report.figure(name + "_per_hop_openssh", (median(theirs) - *theirs_direct) / hops, "ms");
      }
    });
  }
}

struct Transfer {
  double mb_per_s;
  double cpu_ms_per_mib;
  double busy;                        // CPU time over wall time
  double servers_cpu_ms_per_mib = 0;  // the sshd processes of the route, and the command
};

// Output: `head -c N /dev/zero` on an exec channel, from the request to the last byte.
Transfer our_output(SshBench& bench, const Lab& lab, std::size_t jumps) {
  auto connection = bench.connect(lab, jumps);
  auto sink = std::make_shared<CountingSink>();
  const auto servers_before = sshd_ticks();
  const double cpu_before = own_cpu_ms();
  const auto start = Clock::now();
  auto channel = open_exec(connection, sink, fmt::format("head -c {} /dev/zero", kBulkBytes));
  const bool all = sink->wait_for_bytes(kBulkBytes, 60s);
  const double ms = elapsed_ms(start);
  const double cpu = own_cpu_ms() - cpu_before;
  const double servers = sshd_ms_between(servers_before, sshd_ticks());
  if (!all) throw std::runtime_error(fmt::format("{} of {} bytes arrived", sink->received(), kBulkBytes));
  sink->wait_closed(5s);
  return {kBulkBytes / kMB / (ms / 1000), cpu / (kBulkBytes >> 20), cpu / ms, servers / (kBulkBytes >> 20)};
}

// How the input is given: `total` bytes in writes of `chunk` bytes, with at
// most `most_queued` waiting in the channel.
struct InputShape {
  std::uint64_t total;
  std::size_t chunk;
  std::size_t most_queued;
};
constexpr InputShape kChunkedInput{kBulkBytes, 256 * 1024, 4 * 1024 * 1024};
constexpr InputShape kOneWriteInput{64ull << 20, 64u << 20, 64u << 20};

// Input: `cat > /dev/null` on an exec channel, given the bytes as `shape`
// says, until the command has ended.
Transfer our_input(SshBench& bench, const Lab& lab, std::size_t jumps, const InputShape& shape) {
  auto connection = bench.connect(lab, jumps);
  auto sink = std::make_shared<CountingSink>();
  auto channel = open_exec(connection, sink, "cat > /dev/null");
  // The writer's bytes are at hand before they are written (a paste, a
  // file's contents), as ssh's input file is.
  std::vector<std::string> buffers(shape.total / shape.chunk, std::string(shape.chunk, '\0'));
  std::mutex mutex;
  std::condition_variable moved;
  const auto servers_before = sshd_ticks();
  const double cpu_before = own_cpu_ms();
  const auto start = Clock::now();
  for (std::string& buffer : buffers) {
    {
      std::unique_lock lock(mutex);
      if (!moved.wait_for(lock, 30s, [&] { return channel->queued_bytes() < shape.most_queued; })) {
        throw std::runtime_error("the input stopped moving");
      }
    }
    channel->write(std::move(buffer), [&](Status) {
      std::lock_guard lock(mutex);
      moved.notify_all();
    });
  }
  channel->send_eof();
  if (!sink->wait_closed(60s)) throw std::runtime_error("cat did not end");
  const double ms = elapsed_ms(start);
  const double cpu = own_cpu_ms() - cpu_before;
  const double servers = sshd_ms_between(servers_before, sshd_ticks());
  if (sink->exit_status() != 0) throw std::runtime_error("cat failed");
  const auto mib = static_cast<double>(shape.total >> 20);
  return {shape.total / kMB / (ms / 1000), cpu / mib, cpu / ms, servers / mib};
}

// `ssh` moving the same bytes; the time of `ssh ... true` on the same route
// is taken off, so that only the transfer counts.
Transfer openssh_transfer(SshBench& bench, const Lab& lab, std::size_t jumps, bool output,
                          std::uint64_t bytes = kBulkBytes) {
  const std::string input_file = (bench.dir / fmt::format("input-{}.bin", bytes)).string();
  if (!output && !std::filesystem::exists(input_file)) {
    std::ofstream file(input_file, std::ios::binary);
    const std::string zeros(1 << 20, '\0');
    for (std::uint64_t i = 0; i < (bytes >> 20); ++i) file << zeros;
  }
  std::optional<SshdMeter> meter(std::in_place);
  const double children_before_setups = children_cpu_ms();
  const auto setups = sample(3, 10s, [&] { return bench.time_ssh(lab, jumps, "true"); });
  const double setup = median(setups);
  const auto setup_count = static_cast<double>(setups.size());
  // ssh's CPU for connecting and signing in is taken off too, as ours is not counted.
  const double cpu_setup = (children_cpu_ms() - children_before_setups) / setup_count;
  const double servers_setup = meter->stop() / setup_count;
  meter.emplace();
  const double children_before = children_cpu_ms();
  const double total = output ? bench.time_ssh(lab, jumps, fmt::format("head -c {} /dev/zero", bytes))
                              : bench.time_ssh(lab, jumps, "cat > /dev/null", input_file);
  const double cpu = std::max(children_cpu_ms() - children_before - cpu_setup, 0.0);
  const double servers_run = meter->stop();
  const double servers = std::max(servers_run - servers_setup, 0.0);
  const double ms = std::max(total - setup, 1.0);
  const auto mib = static_cast<double>(bytes >> 20);
  return {bytes / kMB / (ms / 1000), cpu / mib, cpu / total, servers / mib};
}

// Ours and ssh's in turn, `runs` pairs: each pair shares the machine's state
// of the moment (other work on it moves both), so a ratio is the median of
// the pairs' ratios, with the lowest and highest beside it.
void transfer_pairs(Report& report, const std::string& name, bool direct, const std::function<Transfer()>& ours_once,
                    const std::function<Transfer()>& theirs_once) {
  constexpr int kRuns = 5;
  std::vector<Transfer> ours;
  std::vector<Transfer> theirs;
  std::vector<double> ratios;
  std::vector<double> cpu_ratios;
  for (int run = 0; run < kRuns; ++run) {
    ours.push_back(ours_once());
    theirs.push_back(theirs_once());
    ratios.push_back(ours.back().mb_per_s / theirs.back().mb_per_s);
    cpu_ratios.push_back(ours.back().cpu_ms_per_mib / theirs.back().cpu_ms_per_mib);
  }
  const auto by_rate = [](const Transfer& a, const Transfer& b) { return a.mb_per_s < b.mb_per_s; };
  std::sort(ours.begin(), ours.end(), by_rate);
  std::sort(theirs.begin(), theirs.end(), by_rate);
  const Transfer& mine = ours[kRuns / 2];
  const Transfer& other = theirs[kRuns / 2];
  report.figure(name, mine.mb_per_s, "MB/s");
  report.figure(name + "_openssh", other.mb_per_s, "MB/s");
  spread_figures(report, name + "_ratio", ratios, "x openssh");
  report.figure(name + "_cpu", mine.cpu_ms_per_mib, "ms/MiB");
  // ssh's jump hops run as processes it does not wait for: their CPU is not seen.
  if (direct) {
    report.figure(name + "_openssh_cpu", other.cpu_ms_per_mib, "ms/MiB");
    spread_figures(report, name + "_cpu_ratio", cpu_ratios, "x openssh");
  }
  // Every thread of ours: through jump hosts each hop has its own.
  report.figure(name + "_busy", mine.busy * 100, "% of a core");
  // What the servers spend (sshd of every hop and the command): a
  // server that is busy longer for the same bytes is the limit.
  report.figure(name + "_servers_cpu", mine.servers_cpu_ms_per_mib, "ms/MiB");
  report.figure(name + "_servers_cpu_openssh", other.servers_cpu_ms_per_mib, "ms/MiB");
}

void bench_transfers(Report& report, SshBench& bench) {
  struct Cipher {
    const char* name;
    Lab* lab;
  };
  for (const Cipher cipher : {Cipher{"chacha20", &bench.chacha}, Cipher{"aes256gcm", &bench.aes}}) {
    for (const std::size_t jumps : {std::size_t{0}, std::size_t{3}}) {
      bool contacted = false;
      for (const bool output : {true, false}) {
        const std::string name =
            fmt::format("ssh.{}_{}_{}", output ? "output" : "input", cipher.name, route_name(jumps));
        if (!wanted(name)) continue;
        if (!std::exchange(contacted, true)) bench.connect(*cipher.lab, jumps);  // first contact
        section(report, name, [&] {
          transfer_pairs(
              report, name, jumps == 0,
              [&] {
                return output ? our_output(bench, *cipher.lab, jumps)
                              : our_input(bench, *cipher.lab, jumps, kChunkedInput);
              },
              [&] { return openssh_transfer(bench, *cipher.lab, jumps, output); });
        });
      }
    }
  }
  // 64 MiB given in one write, as a large paste or a file's contents would be.
  const std::string name = "ssh.input_one_write_chacha20_direct";
  if (!wanted(name)) return;
  section(report, name, [&] {
    bench.connect(bench.chacha, 0);  // first contact
    transfer_pairs(
        report, name, true, [&] { return our_input(bench, bench.chacha, 0, kOneWriteInput); },
        [&] { return openssh_transfer(bench, bench.chacha, 0, false, kOneWriteInput.total); });
  });
}

void bench_round_trip(Report& report, SshBench& bench) {
  section(report, "ssh.echo_round_trip", [&] {
    auto connection = bench.connect(bench.chacha, 0);
    auto sink = std::make_shared<CountingSink>();
    auto channel = open_exec(connection, sink, "cat");
    // One warm-up byte: cat has started and the window is open.
    channel->write("x");
    if (!sink->wait_for_bytes(1, 5s)) throw std::runtime_error("cat echoed nothing");
    std::uint64_t expected = 1;
    const auto runs = sample(200, 10s, [&] {
      const auto start = Clock::now();
      channel->write("x");
      if (!sink->wait_for_bytes(++expected, 2s)) return -1.0;
      return elapsed_ms(start);
    });
    if (runs.size() < 200 && sink->received() < expected) throw std::runtime_error("an echo did not come back");
    report.figure("ssh.echo_round_trip_count", static_cast<double>(runs.size()), "round trips");
    report.figure("ssh.echo_round_trip", median(runs) * 1000, "µs");
    channel->send_eof();
    sink->wait_closed(5s);
  });
}

// Idle connections, each with a command that prints nothing and runs on,
// as a quiet terminal would: the CPU they cost over a few seconds.
void bench_idle(Report& report, SshBench& bench) {
  constexpr auto kWindow = 5s;
  section(report, "ssh.idle_cpu_200", [&] {
    std::vector<std::shared_ptr<Connection>> connections;
    std::vector<std::shared_ptr<RemoteChannel>> channels;
    for (std::size_t i = 0; i < kIdleConnections; ++i) {
      Lab& lab = bench.chacha;
      ConnectLimits limits;
      limits.step = 10s;
      Route r;
      Hop h = bench.hop(lab, i % lab.servers.size());
      h.keepalive_secs = 60;
      r.hops.push_back(h);
      connections.push_back(must(connect_route(bench.core, r, bench.prompter, bench.passwords, CancelToken(), limits)));
      channels.push_back(open_exec(connections.back(), std::make_shared<CountingSink>(), "sleep 600"));
    }
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const double cpu_before = own_cpu_ms();
    const auto start = Clock::now();
    std::this_thread::sleep_for(kWindow);
    const double ms = elapsed_ms(start);
    const double cpu = own_cpu_ms() - cpu_before;
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    report.figure("ssh.idle_cpu_200", cpu / ms * 100, "% of a core");
    report.figure("ssh.idle_wakeups_200", (after.ru_nvcsw - before.ru_nvcsw) / (ms / 1000), "per s");
    channels.clear();
    connections.clear();

    // OpenSSH's client: one process per connection.
    std::vector<pid_t> clients;
    std::vector<int> pipes;
    for (std::size_t i = 0; i < kIdleConnections; ++i) {
      const Lab& lab = bench.chacha;
      std::vector<std::string> argv = {"ssh",
                                       "-F",
                                       bench.ssh_config,
                                       "-o",
                                       "ServerAliveInterval=60",
                                       "-p",
                                       std::to_string(lab.servers[i % lab.servers.size()]->port()),
                                       "127.0.0.1",
                                       "echo up; exec sleep 600"};
      int out = -1;
      clients.push_back(spawn_quiet(argv, "/dev/null", &out));
      pipes.push_back(out);
      char line[8];
      if (::read(out, line, sizeof line) <= 0) throw std::runtime_error("an ssh client did not connect");
    }
    double theirs_before = 0;
    for (pid_t pid : clients) theirs_before += process_cpu_ms(pid);
    const auto theirs_start = Clock::now();
    std::this_thread::sleep_for(kWindow);
    double theirs_after = 0;
    for (pid_t pid : clients) theirs_after += process_cpu_ms(pid);
    const double theirs_ms = elapsed_ms(theirs_start);
    for (pid_t pid : clients) kill(pid, SIGTERM);
    for (pid_t pid : clients) wait_exit(pid);
    for (int fd : pipes) ::close(fd);
    report.figure("ssh.idle_cpu_200_openssh", (theirs_after - theirs_before) / theirs_ms * 100, "% of a core");
  });
}

// The live heap over connect-and-close cycles of a connection alone.
void bench_heap(Report& report, SshBench& bench) {
  section(report, "ssh.heap_per_connect_close",
          [&] { heap_cycles(report, "ssh.heap_per_connect_close", 300, [&] { bench.connect(bench.chacha, 0); }); });
}

}  // namespace

void bench_ssh(Report& report) {
  SshBench bench;
  bench_connect(report, bench);
  bench_request_reply(report, bench);
  bench_transfers(report, bench);
  bench_round_trip(report, bench);
  bench_idle(report, bench);
  bench_heap(report, bench);
}

}  // namespace zevrol::bench
