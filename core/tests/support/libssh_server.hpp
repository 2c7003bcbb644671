#pragma once
// An SSH server built on libssh's own server part, for what Debian's sshd
// can't offer (a key exchange newer than OpenSSH 9.2). It listens on
// 127.0.0.1, serves one connection at a time with a host key made by
// ssh-keygen, lets in any user whose key signature checks, refuses every
// channel, and records which key exchange each connection agreed on.

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"

namespace zevrol::test {

class LibsshServer {
 public:
  // `key_exchanges`: the comma-separated methods the server offers, only those.
  explicit LibsshServer(std::string key_exchanges);
  ~LibsshServer();
  LibsshServer(const LibsshServer&) = delete;
  LibsshServer& operator=(const LibsshServer&) = delete;

  std::uint16_t port() const { return port_; }
  // The key exchanges agreed on so far, one per connection that got that far.
  std::vector<std::string> agreed() const;

 private:
  void serve();
  void serve_one(int fd);

  std::string key_exchanges_;
  TempDir dir_;
  std::filesystem::path host_key_;
  int listener_ = -1;
  int stop_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::vector<std::string> agreed_;
  int current_ = -1;  // the connection being served, shut down to stop
  std::thread thread_;
};

}  // namespace zevrol::test
