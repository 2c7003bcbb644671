#pragma once
// The SSH lab that the SSH, terminal, command-layer and benchmark programs
// share: the confirmed host keys, fake peers that are not SSH servers, routes,
// and SshLab (a store, a vault, a key sshd accepts, stored keys and hosts).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ssh/auth/password_cache.hpp"
#include "ssh/connection/connection.hpp"
#include "ssh/connection/known_hosts_access.hpp"
#include "ssh/prompter.hpp"
#include "ssh/route/route.hpp"
#include "store/host_input.hpp"
#include "support/local_data.hpp"
#include "support/messages.hpp"
#include "support/scripted_prompter.hpp"
#include "support/sshd_server.hpp"
#include "support/temp_dir.hpp"

namespace zevrol::test {

// A route over the given hops, jump hosts first.
inline Route route_of(std::vector<Hop> hops) {
  Route route;
  route.hops = std::move(hops);
  return route;
}

// A TCP peer on 127.0.0.1 that is not an SSH server.
class FakePeer {
 public:
  // HttpHeldOpen answers like a web server that keeps the connection open;
  // BannerThenGarbage sends an identification and then bytes that are no
  // SSH packet; TextOnly greets with a line of text and then waits.
  enum class Kind { Silent, Http, HttpHeldOpen, BannerThenReset, BannerThenGarbage, TextOnly, ClosesAtOnce };
  explicit FakePeer(Kind kind);
  ~FakePeer();
  std::uint16_t port() const { return port_; }

 private:
  Kind kind_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A relay on 127.0.0.1 in front of an SSH server that first sends lines of
// text of its own, then holds the server's identification back for `delay`.
class LateIdentificationRelay {
 public:
  LateIdentificationRelay(std::string lines, std::chrono::milliseconds delay, std::uint16_t target);
  ~LateIdentificationRelay();
  std::uint16_t port() const { return port_; }

 private:
  void relay(int client);

  std::string lines_;
  std::chrono::milliseconds delay_;
  std::uint16_t target_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A port on 127.0.0.1 that refuses every connection while the object lives:
// bound but never listening, so no test running beside this one can take it.
class ClosedPort {
 public:
  ClosedPort();
  ~ClosedPort();
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// One hop to 127.0.0.1 that signs in with the key file (keep-alive as a new host has it).
Hop key_hop(const std::string& label, std::uint16_t port, const KeyPairFiles& key, std::uint32_t keepalive_secs = 30,
            std::optional<std::string> host_id = std::nullopt);

// What every connection of a test shares.
struct SshLab {
  SshLab();
  TestCore local;
  std::filesystem::path dir = local.dir();
  KeyPairFiles user_key;
  std::shared_ptr<Core> core = local.shared();
  std::shared_ptr<ScriptedPrompter> prompter = std::make_shared<ScriptedPrompter>();
  std::shared_ptr<PasswordCache> passwords = std::make_shared<PasswordCache>();

  SshdOptions server_options(std::vector<std::string> extra_lines = {}) const;
  Result<std::shared_ptr<Connection>> connect(Route route, CancelToken cancel = {}, ConnectLimits limits = {});
  // The confirmed host keys in the store.
  std::vector<KnownHost> known();
  // Stores the key file's private key under `name`; gives its id.
  std::string store_key(const KeyPairFiles& key, const std::string& name);
  // Stores a host; gives its id.
  std::string store_host(HostInput input);
  // A host of 127.0.0.1 that signs in with a stored key as the test user.
  HostInput key_host_input(const std::string& label, std::uint16_t port, const std::string& key_id,
                           std::optional<std::string> jump_host_id = std::nullopt) const;
};

}  // namespace zevrol::test
