/*
 * Times terminals over a real sshd on this machine and sets them beside OpenSSH's own client:
 * output rate, CPU per MiB and echo round trips, then the memory, threads and heap our terminals
 * cost. Our side runs from Lab::open through the SshManager into a CountingSink, which counts and
 * acknowledges on arrival while the bench thread waits on its totals. The other side is a forked
 * `ssh` whose output the bench thread reads itself. One Lab, with its server, stored host and
 * manager, is shared by the sections, so each closes the terminals it opened. Output that stays
 * away past its limit ends a measurement with an exception instead of a figure.
 */
#include "bench_terminal.hpp"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench_cpu.hpp"
#include "bench_memory.hpp"
#include "bench_results.hpp"

#include "runtime/run_time.hpp"
#include "ssh/connection/channel.hpp"
#include "ssh/connection/connection.hpp"
#include "ssh/connections/connection_registry.hpp"
#include "ssh/manager/ssh_manager.hpp"
#include "ssh/prompter.hpp"
#include "ssh/route/route.hpp"
#include "ssh/terminal/session.hpp"
#include "support/scripted_prompter.hpp"
#include "support/ssh_lab.hpp"
#include "support/sshd_server.hpp"

namespace zevrol::bench {
namespace {

using namespace std::chrono_literals;
constexpr double kMB = 1000.0 * 1000.0;
// This is 67,108,864 bytes. Rates divide by kMB, so the run counts as 67.1 MB although its size is
// a round number of MiB.
constexpr std::size_t kOutputBytes = 64u << 20;
// Typed in blocks of 100, so this has to be a multiple of 100 or the remainder is dropped.
constexpr int kEchoes = 1000;
// Also the divisor of the idle figures. bench_idle waits for connections at multiples of ten, so
// another count would leave the last few unawaited when the second reading is taken.
constexpr int kIdleTerminals = 100;

// Counts the zeros of an output as they come, and notes when the first came.
class ZeroWatch {
 public:
  // Bytes other than zero, such as a prompt or a message, neither count nor start the clock. The
  // first time is taken once, when the chunk holding the first zero has been counted, and later
  // chunks leave it alone.
  void add(std::string_view bytes) {
    {
      std::lock_guard lock(mutex_);
      zeros_ += static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\0'));
      if (zeros_ > 0 && !first_) first_ = Clock::now();
    }
    // Notified after the lock is released, so a woken waiter does not run straight into a held
    // mutex.
    changed_.notify_all();
  }
  std::size_t count() {
    std::lock_guard lock(mutex_);
    return zeros_;
  }
  // The count is a total since construction, so a wait for bytes that already came returns at
  // once. False means the limit passed first.
  bool wait(std::size_t count, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return zeros_ >= count; });
  }
  // Now when none came yet.
  Clock::time_point first() {
    std::lock_guard lock(mutex_);
    return first_.value_or(Clock::now());
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t zeros_ = 0;
  std::optional<Clock::time_point> first_;
};

// Counts the output and acknowledges it at once, like a page that keeps up.
class CountingSink final : public TerminalSink {
 public:
  // Runs against the bench thread's waits, so the totals change under the mutex. The handle is
  // copied out there and the acknowledgement made after the lock is gone, so whatever ack_output
  // sets off may enter this sink again without a deadlock.
  void send_output(std::string bytes) override {
    zeros.add(bytes);
    std::shared_ptr<TerminalHandle> handle;
    {
      std::lock_guard lock(mutex_);
      // An empty chunk does not start the clock, and the test has to come before received_ grows.
      if (received_ == 0 && !bytes.empty()) first_output_ = Clock::now();
      received_ += bytes.size();
      tail_ += bytes;
      // Keeps the last 4096 bytes: with a full tail, a chunk of 100 makes 4196 and the oldest 100
      // go. Joining chunks here lets wait_text find a text that was split between two of them.
      if (tail_.size() > 4096) tail_.erase(0, tail_.size() - 4096);
      handle = handle_;
    }
    changed_.notify_all();
    if (handle) ack_output(*handle, bytes.size());
  }
  void send_status(const TerminalStatus& status) override {
    {
      std::lock_guard lock(mutex_);
      // Once set it stays set, so a status that follows Connected cannot make wait_connected miss
      // it.
      connected_ = connected_ || std::holds_alternative<terminal_status::Connected>(status);
    }
    changed_.notify_all();
  }
  // Comes after the terminal is opened, because the handle does not exist before that.
  void ack_with(std::shared_ptr<TerminalHandle> handle) {
    std::lock_guard lock(mutex_);
    handle_ = std::move(handle);
  }
  bool wait_connected(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return connected_; });
  }
  // Counts from the sink's creation, not from this call: to wait for one more byte, a caller
  // passes received() + 1, with received() read before the byte can come.
  bool wait_bytes(std::size_t count, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return received_ >= count; });
  }
  // Searches the last 4096 bytes, so it suits a short marker awaited before bulk output starts.
  bool wait_text(const std::string& text, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return tail_.find(text) != std::string::npos; });
  }
  std::size_t received() {
    std::lock_guard lock(mutex_);
    return received_;
  }
  // Now when nothing came yet.
  Clock::time_point first_output() {
    std::lock_guard lock(mutex_);
    return first_output_.value_or(Clock::now());
  }

  // Has its own mutex, and send_output feeds it before taking the sink's, so the two are never
  // held together.
  ZeroWatch zeros;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t received_ = 0;
  std::optional<Clock::time_point> first_output_;
  std::string tail_;
  bool connected_ = false;
  // Null until ack_with is called, hence the check in send_output.
  std::shared_ptr<TerminalHandle> handle_;
};

// OpenSSH's client with its standard input and output on pipes, or on a
// pseudo-terminal as from a terminal emulator (it then puts it in raw mode).
class OpenSshClient {
 public:
  enum class Io { Pipes, Pty };
  OpenSshClient(const test::KeyPairFiles& key, std::uint16_t port, const std::string& command, Io io = Io::Pipes) {
    // In both pairs index 0 is the reading end and 1 the writing end: the child keeps in[0] and
    // out[1], we keep in[1] and out[0].
    int in[2], out[2];
    if (io == Io::Pty) {
      int pty = -1, tty = -1;
      if (::openpty(&pty, &tty, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
      ::fcntl(pty, F_SETFD, FD_CLOEXEC);
      ::fcntl(tty, F_SETFD, FD_CLOEXEC);
      // A pseudo-terminal has one descriptor per side for both directions. Each is duplicated, so
      // that the code below can close four separate descriptors whichever way they were made.
      in[0] = tty;
      out[1] = ::fcntl(tty, F_DUPFD_CLOEXEC, 0);
      in[1] = pty;
      out[0] = ::fcntl(pty, F_DUPFD_CLOEXEC, 0);
    } else if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe");
    }
    // -tt asks for a remote pseudo-terminal even though standard input may be a pipe, and
    // BatchMode makes ssh fail instead of asking for a password. The empty configuration and
    // known-hosts files keep the user's own settings out of the figures.
    const std::vector<std::string> argv = {"ssh",
                                           "-tt",
                                           "-F",
                                           "/dev/null",
                                           "-o",
                                           "BatchMode=yes",
                                           "-o",
                                           "StrictHostKeyChecking=no",
                                           "-o",
                                           "UserKnownHostsFile=/dev/null",
                                           "-o",
                                           "IdentitiesOnly=yes",
                                           "-o",
                                           "LogLevel=ERROR",
                                           "-i",
                                           key.private_path.string(),
                                           "-p",
                                           std::to_string(port),
                                           test::test_user().name + "@127.0.0.1",
                                           command};
    // Built before the fork: the child of a process with threads must not allocate.
    std::vector<char*> args;
    // execvp takes pointers to non-const char but does not write through them. They point into
    // argv's strings, which therefore have to live until the exec.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The descriptors made above are close-on-exec, while the copies dup2 puts on 0 and 1 are not,
    // so ssh starts without our ends of the pipes. The parent then closes the child's ends; if it
    // kept out[1], a read would not see the end of the output when ssh exits.
    pid_ = ::fork();
    if (pid_ == 0) {
      // A process can take a controlling terminal only as the leader of a session that has none,
      // so setsid has to come before TIOCSCTTY.
      if (io == Io::Pty) {
        ::setsid();
        ::ioctl(in[0], TIOCSCTTY, 0);
      }
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 2);
      ::execvp("ssh", args.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    // We write to in_ and read from out_. With a pseudo-terminal both lead to its master side.
    in_ = in[1];
    out_ = out[0];
  }
  // The commands end in a sleep or a cat, so ssh would not leave by itself soon. It is told to
  // stop and then waited for, which leaves no zombie and no load on the next round.
  ~OpenSshClient() {
    ::close(in_);
    ::close(out_);
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }
  // A short write counts as a failure too; the callers send one byte at a time.
  void write(const std::string& bytes) {
    if (::write(in_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      throw std::runtime_error("ssh's input closed");
    }
  }
  // Reads until `done` says enough; false at the end of the output.
  template <class Done>
  bool read_until(Done done) {
    // `done` sees each chunk by itself, so a caller that needs a total keeps it in its lambda.
    // What follows the match in the same chunk is dropped. A read error ends the loop like an end
    // of output, which is also how a pseudo-terminal reports that its other side is gone.
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(out_, buffer, sizeof buffer);
      if (n <= 0) return false;
      if (done(std::string_view(buffer, static_cast<std::size_t>(n)))) return true;
    }
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
};

// One sshd that takes many sessions at once, and a host of it that signs in
// with a stored key.
struct Lab {
  // Relies on the order of the members: the server takes its options from ssh, and the stored host
  // needs the server's port. The raised limits leave room for bench_idle's hundred terminals.
  Lab()
      : server(ssh.server_options({"MaxStartups 200", "MaxSessions 200"})),
        host_id(ssh.store_host(ssh.key_host_input("bench", server.port(), ssh.store_key(ssh.user_key, "bench key")))) {}

  struct Terminal {
    std::shared_ptr<CountingSink> sink;
    std::shared_ptr<TerminalHandle> handle;
  };
  // Does not wait for the connection; callers wait on the sink for a status or for output. Without
  // a command the terminal runs a shell. The size matches the one the bare channel asks for.
  Terminal open(const std::string& id, std::optional<std::string> command) {
    auto sink = std::make_shared<CountingSink>();
    manager.open_terminal(id, StoredTarget{host_id}, TerminalSize{80, 24}, std::move(command), sink,
                          std::make_shared<test::ScriptedPrompter>());
    auto handle = manager.find_terminal(id);
    if (!handle.ok()) throw std::runtime_error("terminal not registered");
    sink->ack_with(*handle);
    return {sink, *handle};
  }

  // Destruction runs in reverse, so the manager goes before the run time it works on, and both
  // before the server.
  test::SshLab ssh;
  test::SshdServer server;
  std::string host_id;
  RunTime run_time{4, 2};
  SshManager manager{ssh.core, run_time, run_session};
};

// Takes the nearest rank on a sorted copy. For 1000 values and 0.99 it computes 989.01 + 0.5 and
// cuts to index 989, which leaves ten values above it. The empty case returns early because size()
// - 1 would wrap around.
double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(at, values.size() - 1)];
}

// `head -c` of zeros: the same bytes as a cat of a 64 MiB file of zeros,
// timed from the first byte of it to the last. The two clients take turns,
// three rounds each, so that the machine's load falls on both alike.
double terminal_output_once(Lab& lab, const std::string& command) {
  auto term = lab.open("output", command);
  if (!term.sink->zeros.wait(kOutputBytes, 120s)) throw std::runtime_error("the output did not all come");
  // 67.1 MB in 500 ms gives 134.2 MB/s. Connecting and starting the command are left out, since
  // the clock starts at the first zero.
  const double rate = kOutputBytes / kMB / (elapsed_ms(term.sink->zeros.first()) / 1000);
  // The next round opens the same id again.
  lab.manager.close_terminal("output");
  return rate;
}

double openssh_output_once(Lab& lab, const std::string& command) {
  OpenSshClient ssh(lab.ssh.user_key, lab.server.port(), command);
  ZeroWatch zeros;
  // The total is kept in `zeros` across chunks; anything ssh prints before the zeros is not
  // counted.
  const bool all = ssh.read_until([&](std::string_view bytes) {
    zeros.add(bytes);
    return zeros.count() >= kOutputBytes;
  });
  if (!all) throw std::runtime_error("ssh -tt gave less output");
  return kOutputBytes / kMB / (elapsed_ms(zeros.first()) / 1000);
}

void bench_output(Report& report, Lab& lab) {
  // The sleep holds the session open after the last byte, so the closing of the channel does not
  // fall into the measured time.
  const std::string command = fmt::format("stty -echo; head -c {} /dev/zero; sleep 30", kOutputBytes);
  std::vector<double> ours, theirs;
  for (int round = 0; round < 3; ++round) {
    ours.push_back(terminal_output_once(lab, command));
    theirs.push_back(openssh_output_once(lab, command));
  }
  report.figure("terminal.output_64MiB", median(ours), "MB/s");
  report.figure("terminal.output_64MiB_openssh", median(theirs), "MB/s");
  report.figure("terminal.output_ratio", median(ours) / median(theirs), "x");
}

// `seq` on the pseudo-terminal writes a line at a time, and the server sends
// what it read of them since its last read: packets of a few KiB rather than
// full ones, so the cost per packet shows. Each client's CPU counts from its
// start to the last line, its connection's set-up included.
constexpr unsigned kLines = 4'000'000;
// Digits plus one newline for each number: up to 10 that is 9 × 2 + 3 = 21 bytes, and for kLines
// 30,888,896. It holds only while the pseudo-terminal leaves the newlines as they are.
std::size_t seq_bytes(unsigned lines) {
  std::size_t total = 0;
  for (unsigned i = 1; i <= lines; ++i) total += std::to_string(i).size() + 1;
  return total;
}

// The rate is in decimal MB and the CPU per binary MiB, as the units of the figures say.
struct LinesFigures {
  double mb_per_s;
  double cpu_ms_per_mib;
};

LinesFigures terminal_lines_once(Lab& lab, const std::string& command, std::size_t bytes) {
  const double cpu_before = own_cpu_ms();
  auto term = lab.open("lines", command);
  if (!term.sink->wait_bytes(bytes, 120s)) throw std::runtime_error("the lines did not all come");
  // Read before close_terminal, so the tear-down is not charged to the output.
  const double cpu = own_cpu_ms() - cpu_before;
  const double ms = elapsed_ms(term.sink->first_output());
  lab.manager.close_terminal("lines");
  return {bytes / kMB / (ms / 1000), cpu / (static_cast<double>(bytes) / (1 << 20))};
}

LinesFigures openssh_lines_once(Lab& lab, const std::string& command, std::size_t bytes) {
  OpenSshClient ssh(lab.ssh.user_key, lab.server.port(), command);
  std::size_t got = 0;
  // Set by the first chunk, so it holds a value whenever read_until returns true: reaching `bytes`
  // takes at least one chunk.
  std::optional<Clock::time_point> first;
  const bool all = ssh.read_until([&](std::string_view chunk) {
    if (!first) first = Clock::now();
    got += chunk.size();
    return got >= bytes;
  });
  if (!all) throw std::runtime_error("ssh -tt gave fewer lines");
  const double ms = elapsed_ms(*first);
  // Read while ssh still runs, as the destructor ends and reaps it. The process was started for
  // this round, so there is no earlier reading to subtract.
  const double cpu = process_cpu_ms(ssh.pid());
  return {bytes / kMB / (ms / 1000), cpu / (static_cast<double>(bytes) / (1 << 20))};
}

void bench_output_lines(Report& report, Lab& lab) {
  const std::size_t bytes = seq_bytes(kLines);
  // With onlcr on, each newline would arrive as two bytes, and the byte count would be reached
  // long before the last line.
  const std::string command = fmt::format("stty -echo -onlcr; seq 1 {}; sleep 30", kLines);
  std::vector<double> rates, cpu, rates_ssh, cpu_ssh, rate_ratios, cpu_ratios;
  for (int round = 0; round < 3; ++round) {
    const auto ours = terminal_lines_once(lab, command, bytes);
    const auto theirs = openssh_lines_once(lab, command, bytes);
    rates.push_back(ours.mb_per_s);
    cpu.push_back(ours.cpu_ms_per_mib);
    rates_ssh.push_back(theirs.mb_per_s);
    cpu_ssh.push_back(theirs.cpu_ms_per_mib);
    // Each ratio pairs two runs made back to back, and the median is taken of the ratios. With
    // 100, 200, 150 against 50, 100, 150 the ratios are 2, 2 and 1, giving 2, where the ratio of
    // the medians would be 1.5.
    rate_ratios.push_back(ours.mb_per_s / theirs.mb_per_s);
    cpu_ratios.push_back(ours.cpu_ms_per_mib / theirs.cpu_ms_per_mib);
  }
  report.figure("terminal.output_lines", median(rates), "MB/s");
  report.figure("terminal.output_lines_openssh", median(rates_ssh), "MB/s");
  report.figure("terminal.output_lines_ratio", median(rate_ratios), "x");
  report.figure("terminal.output_lines_cpu", median(cpu), "ms/MiB");
  report.figure("terminal.output_lines_cpu_openssh", median(cpu_ssh), "ms/MiB");
  report.figure("terminal.output_lines_cpu_ratio", median(cpu_ratios), "x");
}

// The same output on a bare pseudo-terminal channel, without the terminal's
// layers: how much of the gap to OpenSSH the connection itself accounts for.
class ZeroCounter final : public ChannelEvents {
 public:
  void on_data(std::string_view bytes, bool) override { zeros.add(bytes); }
  ZeroWatch zeros;
};

void bench_bare_channel(Report& report, Lab& lab) {
  auto connection = must(lab.ssh.connect(must(resolve_route(*lab.ssh.core, StoredTarget{lab.host_id}))));
  auto counter = std::make_shared<ZeroCounter>();
  // A Handover turns each callback into a wait: the callback puts the answer in and take blocks
  // for it up to its limit. The steps have to run in this order, since the pseudo-terminal must
  // exist before the command starts or stty would have no terminal to set.
  Handover<Result<std::shared_ptr<RemoteChannel>>> opened;
  RemoteChannel::open_session(connection, counter,
                              [&](Result<std::shared_ptr<RemoteChannel>> r) { opened.put(std::move(r)); });
  const std::shared_ptr<RemoteChannel> channel = must(opened.take(20s, "session channel"));
  Handover<Status> pty;
  channel->request_pty("xterm-256color", {80, 24}, [&](Status s) { pty.put(std::move(s)); });
  must(pty.take(20s, "pty request"));
  Handover<Status> exec;
  channel->request_exec(fmt::format("stty -echo; head -c {} /dev/zero; sleep 30", kOutputBytes),
                        [&](Status s) { exec.put(std::move(s)); });
  must(exec.take(20s, "exec request"));
  // The figure is worked out as in terminal_output_once, so the two can be compared directly.
  if (!counter->zeros.wait(kOutputBytes, 120s)) throw std::runtime_error("the output did not all come");
  report.figure("terminal.output_64MiB_bare_channel", kOutputBytes / kMB / (elapsed_ms(counter->zeros.first()) / 1000),
                "MB/s");
}

// One key typed into `cat` on the pseudo-terminal: its echo is one byte
// back. Both clients stay open and take turns, 100 keys at a time.
void bench_echo(Report& report, Lab& lab) {
  // The typed command's echo holds rea""dy, never ready.
  auto term = lab.open("echo", "stty -onlcr; echo rea\"\"dy; exec cat");
  // Waits for the newline as well: had it come later, it would pass for the first key's echo,
  // because the loop below counts bytes. It is a bare newline thanks to -onlcr.
  if (!term.sink->wait_text("ready\n", 20s)) throw std::runtime_error("cat did not start");
  OpenSshClient ssh(lab.ssh.user_key, lab.server.port(), "stty -onlcr; echo ready; exec cat");
  // A newline left over here does no harm, as the loops for ssh look for an x.
  if (!ssh.read_until([](std::string_view bytes) { return bytes.find("ready") != std::string_view::npos; })) {
    throw std::runtime_error("ssh -tt did not start cat");
  }
  OpenSshClient on_pty(lab.ssh.user_key, lab.server.port(), "stty -onlcr; echo ready; exec cat",
                       OpenSshClient::Io::Pty);
  if (!on_pty.read_until([](std::string_view bytes) { return bytes.find("ready") != std::string_view::npos; })) {
    throw std::runtime_error("ssh -tt on a pty did not start cat");
  }
  std::vector<double> ours, theirs, theirs_pty;
  // Ten blocks of three times 100 keys give each client 1000 samples spread over the same stretch
  // of time.
  for (int block = 0; block < kEchoes / 100; ++block) {
    for (int i = 0; i < 100; ++i) {
      // Read before the key is written. Afterwards the echo might already be counted, and the wait
      // for one more byte would run out.
      const std::size_t before = term.sink->received();
      const auto start = Clock::now();
      write_input(*term.handle, InputBytes(reinterpret_cast<const std::uint8_t*>("x"), 1));
      if (!term.sink->wait_bytes(before + 1, 2s)) throw std::runtime_error("an echo did not come");
      ours.push_back(elapsed_ms(start) * 1000);
    }
    for (int i = 0; i < 100; ++i) {
      const auto start = Clock::now();
      ssh.write("x");
      // One key is under way at a time, so an x that arrives is the echo of this one.
      if (!ssh.read_until([](std::string_view bytes) { return bytes.find('x') != std::string_view::npos; })) {
        throw std::runtime_error("ssh -tt stopped echoing");
      }
      theirs.push_back(elapsed_ms(start) * 1000);
    }
    for (int i = 0; i < 100; ++i) {
      const auto start = Clock::now();
      // With the local pseudo-terminal in raw mode it does not echo by itself, so the x has been
      // to the server and back.
      on_pty.write("x");
      if (!on_pty.read_until([](std::string_view bytes) { return bytes.find('x') != std::string_view::npos; })) {
        throw std::runtime_error("ssh -tt on a pty stopped echoing");
      }
      theirs_pty.push_back(elapsed_ms(start) * 1000);
    }
  }
  lab.manager.close_terminal("echo");
  report.figure("terminal.echo_median", median(ours), "µs");
  report.figure("terminal.echo_p99", percentile(ours, 0.99), "µs");
  report.figure("terminal.echo_median_openssh", median(theirs), "µs");
  report.figure("terminal.echo_p99_openssh", percentile(theirs, 0.99), "µs");
  report.figure("terminal.echo_median_openssh_pty", median(theirs_pty), "µs");
  report.figure("terminal.echo_p99_openssh_pty", percentile(theirs_pty, 0.99), "µs");
  report.figure("terminal.echo_median_ratio_pty", median(ours) / median(theirs_pty), "x");
  report.figure("terminal.echo_p99_ratio_pty", percentile(ours, 0.99) / percentile(theirs_pty, 0.99), "x");
}

struct ProcessFigures {
  double rss_bytes = 0;
  double threads = 0;
};
// Lines read like "VmRSS: 2048 kB": stod skips the blanks and stops at the unit, and 2048 × 1024
// gives 2,097,152 bytes. A line that is not found leaves its figure at 0.
ProcessFigures process_figures() {
  std::ifstream status("/proc/self/status");
  std::string line;
  ProcessFigures figures;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) figures.rss_bytes = std::stod(line.substr(6)) * 1024;
    if (line.rfind("Threads:", 0) == 0) figures.threads = std::stod(line.substr(8));
  }
  return figures;
}

void bench_idle(Report& report, Lab& lab) {
  // One terminal is connected before the first reading, so what is set up once for the first
  // connection is not shared out among the hundred. It stays open through the second reading.
  auto first = lab.open("idle-0", std::nullopt);
  if (!first.sink->wait_connected(20s)) throw std::runtime_error("not connected");
  const ProcessFigures before = process_figures();
  std::vector<Lab::Terminal> terminals;
  for (int i = 1; i <= kIdleTerminals; ++i) {
    terminals.push_back(lab.open(fmt::format("idle-{}", i), std::nullopt));
    // A few at a time, so sshd's limit on unauthenticated connections holds.
    if (i % 10 == 0) {
      // Goes over the earlier terminals again, but their sinks remember the connection and return
      // at once, so the wait is for the latest ten.
      for (auto& term : terminals) {
        if (!term.sink->wait_connected(30s)) throw std::runtime_error("an idle terminal did not connect");
      }
    }
  }
  const ProcessFigures after = process_figures();
  // A growth of 50 MiB over the 100 terminals would read as 512 KiB each.
  report.figure("terminal.idle_rss_each", (after.rss_bytes - before.rss_bytes) / kIdleTerminals / 1024, "KiB");
  report.figure("terminal.idle_threads_each", (after.threads - before.threads) / kIdleTerminals, "threads");
  lab.manager.close_all_terminals();
}

// The live heap over cycles of a shell opened, connected and closed, until
// its terminal and connection are gone, as the page opens and closes tabs.
void bench_heap(Report& report, Lab& lab) {
  const auto slot = lab.manager.connections()->connection_slot(lab.host_id);
  heap_cycles(report, "terminal.heap_per_open_close", 300, [&] {
    {
      // The inner block drops our references to the sink and the handle before the wait below;
      // held longer, they would keep that memory alive past the close.
      auto term = lab.open("heap", std::nullopt);
      if (!term.sink->wait_connected(20s)) throw std::runtime_error("not connected");
      lab.manager.close_terminal("heap");
    }
    const auto until = Clock::now() + 20s;
    // Both have to be gone before the cycle ends, or memory still being given back would show up
    // as growth and the next cycle would not start from the same state.
    while (lab.manager.find_terminal("heap").ok() || live_connection(*slot)) {
      if (Clock::now() > until) throw std::runtime_error("a closed terminal stayed");
      std::this_thread::sleep_for(1ms);
    }
  });
}

}  // namespace

void bench_terminal(Report& report) {
  // Built outside the sections, so setting up the server is in none of their figures. bench_heap
  // waits until the host has no live connection, so the terminals of the sections before it have
  // to be closed by then.
  Lab lab;
  report.section("terminal.output", [&] { bench_output(report, lab); });
  report.section("terminal.output_lines", [&] { bench_output_lines(report, lab); });
  report.section("terminal.output_bare", [&] { bench_bare_channel(report, lab); });
  report.section("terminal.echo", [&] { bench_echo(report, lab); });
  report.section("terminal.idle", [&] { bench_idle(report, lab); });
  report.section("terminal.heap_per_open_close", [&] { bench_heap(report, lab); });
}

}  // namespace zevrol::bench
