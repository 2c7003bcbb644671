#pragma once
// Real peers for the agent tests: key files made by ssh-keygen, an ssh-agent
// on a socket of its own, and an OpenSSH sshd on 127.0.0.1 with its own
// folder, host key and port. Each test starts its own and stops it by pid.

#include <libssh/libssh.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zevrol::test {

// Runs a program (no shell) with extra environment entries "NAME=value";
// gives its exit status, or -1 when it could not run.
int run_program(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});

// A key pair made by ssh-keygen without passphrase: `path` and `path`.pub.
std::filesystem::path make_key(const std::filesystem::path& path, const std::string& type,
                               const std::string& comment);
// "SHA256:..." of a public key file, as sshd logs it.
std::string fingerprint_of(const std::filesystem::path& public_key);

// Sets or unsets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// `ssh-agent -D -a SOCKET`, started with extra environment entries.
class AgentProcess {
 public:
  AgentProcess(const std::filesystem::path& folder, const std::vector<std::string>& env = {});
  ~AgentProcess();
  AgentProcess(const AgentProcess&) = delete;
  AgentProcess& operator=(const AgentProcess&) = delete;

  const std::string& socket() const { return socket_; }
  // ssh-add (with -c when `confirm`); true when it succeeded.
  bool add(const std::filesystem::path& key, bool confirm = false) const;

 private:
  std::string socket_;
  pid_t pid_ = -1;
};

// The user the sshd tests sign in as; made with useradd when missing.
const std::string& agent_test_user();

// `sshd -D -f CONFIG -E LOG` on 127.0.0.1 and a free high port. The extra
// configuration lines come first (sshd keeps a keyword's first value).
class SshdProcess {
 public:
  SshdProcess(const std::filesystem::path& folder, const std::vector<std::string>& extra_config = {});
  ~SshdProcess();
  SshdProcess(const SshdProcess&) = delete;
  SshdProcess& operator=(const SshdProcess&) = delete;

  bool running() const { return pid_ > 0; }
  int port() const { return port_; }
  void authorize(const std::filesystem::path& public_key) const;
  std::string log() const;

 private:
  std::filesystem::path folder_;
  int port_ = 0;
  pid_t pid_ = -1;
};

// A libssh session to the sshd, handshake done (host key not checked: test
// only), the "none" request refused, then switched to non-blocking mode.
class TestSession {
 public:
  explicit TestSession(int port);
  ~TestSession();
  TestSession(const TestSession&) = delete;
  TestSession& operator=(const TestSession&) = delete;

  ssh_session get() const { return session_; }
  bool ok() const { return ok_; }

 private:
  ssh_session session_ = nullptr;
  bool ok_ = false;
};

}  // namespace zevrol::test
