#pragma once
// Real terminals for the tests: a database with an unlocked vault, a key
// the sshd instances accept, the session manager on a run time with the
// real session attempt, and a sink that records what the page would see.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "runtime/run_time.hpp"
#include "ssh/manager/ssh_manager.hpp"
#include "ssh/prompter.hpp"
#include "ssh/terminal/terminal_sink.hpp"
#include "store/host_input.hpp"
#include "support/sshd_server.hpp"
#include "support/local_data.hpp"
#include "support/scripted_prompter.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "core/core.hpp"

namespace zevrol::test {

// What one terminal sent to the page.
class SessionSink final : public TerminalSink {
 public:
  void send_output(std::string bytes) override;
  void send_status(const TerminalStatus& status) override;

  // Waits until the output holds `text` after byte `from`; gives the
  // position just past it, or none when the deadline passed.
  std::optional<std::size_t> wait_output(const std::string& text, std::size_t from = 0,
                                         std::chrono::milliseconds limit = kWaitLimit);
  // Waits until `count` statuses have come; gives them all.
  std::vector<TerminalStatus> wait_statuses(std::size_t count,
                                            std::chrono::milliseconds limit = kWaitLimit);
  // Waits for a status of this state after the first `from` ones.
  std::optional<TerminalStatus> wait_state(const std::string& state, std::size_t from = 0,
                                           std::chrono::milliseconds limit = kWaitLimit);
  // Blocks until `done` holds for the output (checked on every chunk).
  bool wait_until(const std::function<bool(const std::string& output)>& done,
                  std::chrono::milliseconds limit = kWaitLimit);

  std::string output() const;
  std::size_t output_size() const;
  std::vector<std::string> states() const;
  // Acknowledges every chunk as it arrives (the page keeps up).
  void ack_with(std::shared_ptr<TerminalHandle> handle);

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string output_;
  std::vector<TerminalStatus> statuses_;
  std::shared_ptr<TerminalHandle> acking_;
};

class SessionRig {
 public:
  SessionRig();
  ~SessionRig();

  SshdOptions server_options(std::vector<std::string> extra_lines = {}) const;
  // A host of 127.0.0.1 on `port` that signs in with the rig's key.
  HostInput host_input(const std::string& label, std::uint16_t port) const;
  std::string store_host(HostInput input);
  // Seals these variables into the host's row as they are, without the
  // checks a save makes.
  void store_raw_env(const std::string& host_id, const std::vector<EnvVar>& vars);

  struct Opened {
    std::shared_ptr<SessionSink> sink;
    std::shared_ptr<TerminalHandle> handle;
  };
  Opened open(const std::string& id, const std::string& host_id,
              std::optional<std::string> first_command = std::nullopt,
              TerminalSize size = {80, 24});
  // Types the bytes into the terminal; false when no shell takes them.
  bool type(const Opened& terminal, const std::string& text);

  TestCore local;
  TempDir dir;
  KeyPairFiles key;
  std::shared_ptr<Core> core;
  std::string key_id;
  RunTime run_time{2, 1};
  std::unique_ptr<SshManager> manager;
};

// "connected", "ended" ... of a status.
std::string state_of(const TerminalStatus& status);

}  // namespace zevrol::test
