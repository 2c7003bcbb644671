#pragma once
// Real terminals for the tests: the SSH lab (a database with an unlocked
// vault, a key the sshd instances accept), the session manager on a run time
// with the real session attempt, and a sink that records what the page would
// see.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/core.hpp"
#include "runtime/run_time.hpp"
#include "ssh/manager/ssh_manager.hpp"
#include "ssh/prompter.hpp"
#include "store/host_input.hpp"
#include "support/recording_sink.hpp"
#include "support/ssh_lab.hpp"

namespace zevrol::test {

class SessionRig : public SshLab {
 public:
  SessionRig();
  ~SessionRig();

  // A host of 127.0.0.1 on `port` that signs in with the rig's key.
  HostInput host_input(const std::string& label, std::uint16_t port) const;
  // Seals these variables into the host's row as they are, without the
  // checks a save makes.
  void store_raw_env(const std::string& host_id, const std::vector<EnvVar>& vars);

  struct Opened {
    std::shared_ptr<SinkRecord> sink;
    std::shared_ptr<TerminalHandle> handle;
  };
  Opened open(const std::string& id, const std::string& host_id,
              std::optional<std::string> first_command = std::nullopt, TerminalSize size = {80, 24});
  // Types the bytes into the terminal; false when no shell takes them.
  bool type(const Opened& terminal, const std::string& text);

  std::string key_id;  // the lab's user key, stored
  RunTime run_time{2, 1};
  std::unique_ptr<SshManager> manager;
};

}  // namespace zevrol::test
