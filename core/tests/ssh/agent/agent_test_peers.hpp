#pragma once
// A real ssh-agent for the agent tests, on a socket of its own in the test's
// folder; each test starts its own and stops it by pid.

#include <sys/types.h>

#include <filesystem>
#include <string>

#include "support/sshd_server.hpp"

namespace zevrol::test {

// `ssh-agent -D -a SOCKET`.
class AgentProcess {
 public:
  // How the agent's askpass answers when it asks to confirm the use of a key
  // added with `confirm`: yes at once, no at once, or yes once the user has
  // touched the key (`touch()`), the way a hardware key waits.
  enum class Confirm { Allow, Deny, WhenTouched };
  explicit AgentProcess(const std::filesystem::path& folder, bool deny_confirmations = false);
  AgentProcess(const std::filesystem::path& folder, Confirm confirm);
  ~AgentProcess();
  AgentProcess(const AgentProcess&) = delete;
  AgentProcess& operator=(const AgentProcess&) = delete;

  const std::string& socket() const { return socket_; }
  // ssh-add (with -c when `confirm`); true when it succeeded.
  bool add(const KeyPairFiles& key, bool confirm = false) const;

  // Confirm::WhenTouched: waits until the agent asks its user; true once it has.
  bool wait_asked() const;
  void touch() const;

 private:
  std::filesystem::path folder_;
  std::string socket_;
  pid_t pid_ = -1;
};

}  // namespace zevrol::test
