#pragma once
// Real OpenSSH servers for the tests: each instance has its own folder, host
// keys and high port on 127.0.0.1 only, and runs /usr/sbin/sshd in the
// foreground as a child of the test. Tests run as root.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace zevrol::test {

// The one local account that every sshd instance lets in. Created once per
// machine (useradd -m, chpasswd); safe when several test processes start at once.
struct TestUser {
  std::string name;
  std::string password;
  std::filesystem::path home;
};
const TestUser& test_user();

// A key pair made by ssh-keygen without a passphrase.
struct KeyPairFiles {
  std::filesystem::path private_path;
  std::string public_line;  // "ssh-ed25519 AAAA... comment"
  std::filesystem::path public_path() const { return private_path.string() + ".pub"; }
};
// type: "ed25519", "rsa", "ecdsa". The files go into `dir` as `name` and `name`.pub.
// The comment is `name`@zevrol-test unless one is given.
KeyPairFiles make_key_pair(const std::filesystem::path& dir, const std::string& name,
                           const std::string& type = "ed25519", const std::string& comment = {});

// ssh-keygen's SHA256 fingerprint of a public key file ("SHA256:..."), as sshd logs it.
std::string key_fingerprint(const std::filesystem::path& public_key);

struct SshdOptions {
  // Lines placed before the defaults (sshd keeps the first value of a keyword).
  std::vector<std::string> extra_lines;
  // The public lines that AuthorizedKeysFile holds for the test user.
  std::vector<std::string> authorized_keys;
  std::string host_key_type = "ed25519";
};

class SshdServer {
 public:
  explicit SshdServer(SshdOptions options = {});
  ~SshdServer();
  SshdServer(const SshdServer&) = delete;
  SshdServer& operator=(const SshdServer&) = delete;

  std::uint16_t port() const { return port_; }
  // ssh-keygen's SHA256 fingerprint of the current host key.
  std::string host_key_fingerprint() const;
  std::string log() const;
  const std::filesystem::path& folder() const { return dir_.path(); }

  // Stops the server and starts it again on the same port with a new host key.
  void restart_with_new_host_key();
  // Freezes or thaws every per-connection process (the listener keeps running).
  void pause_connections();
  void resume_connections();
  // Ends every per-connection process at once (SIGKILL).
  void kill_connections();

 private:
  void write_config();
  void make_host_key();
  void start();
  void stop();

  SshdOptions options_;
  TempDir dir_;
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
  std::vector<pid_t> paused_;
};

}  // namespace zevrol::test
