/*
 * Builds what an SSH test connects to and connects with. The peers and the relay each listen on
 * loopback and serve clients from one thread, which looks at a stop flag between short polls;
 * their destructors set the flag, join the thread and then close the listener. The lab part turns
 * key files and hosts into store rows or route hops, and opens connections that share one core,
 * prompter and password cache. Failures in the lab's helpers become exceptions, so a test stops at
 * the step that broke, while connect() hands its Result back to the test.
 */
#include "support/ssh_lab.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include <fstream>
#include <sstream>

#include "keys/codec.hpp"
#include "ssh/libssh/sign_in_key.hpp"
#include "store/hosts.hpp"
#include "store/known_hosts.hpp"
#include "store/ssh_keys.hpp"
#include "support/files.hpp"

namespace zevrol::test {

// ----- FakePeer -----

namespace {

// A TCP socket bound to a free port on 127.0.0.1, not yet listening.
int bind_on_loopback(std::uint16_t* port) {
  // The address keeps port 0 from its zero initialisation, which lets the kernel choose a free
  // port; getsockname then reads back the number chosen.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    throw std::runtime_error("cannot bind on 127.0.0.1");
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  *port = ntohs(addr.sin_port);
  return fd;
}

int listen_on_loopback(std::uint16_t* port) {
  const int fd = bind_on_loopback(port);
  // The descriptor is closed here because a throw from a constructor skips that object's
  // destructor.
  if (::listen(fd, 8) != 0) {
    ::close(fd);
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  return fd;
}

void send_text(int fd, const char* text) {
  // MSG_NOSIGNAL turns a write to a closed connection into an error result instead of a SIGPIPE
  // that would end the test program. The result is dropped, as the client may hang up at any time.
  [[maybe_unused]] auto n = ::send(fd, text, std::strlen(text), MSG_NOSIGNAL);
}

}  // namespace

FakePeer::FakePeer(Kind kind) : kind_(kind) {
  // Listening starts before the thread does, so a client may connect as soon as the constructor
  // returns; the backlog holds it until the loop accepts.
  listener_ = listen_on_loopback(&port_);
  thread_ = std::thread([this] {
    std::vector<int> held;
    while (!stop_.load()) {
      pollfd p{listener_, POLLIN, 0};
      // The 50 ms limit bounds how long the destructor waits for an idle thread. Timeouts and poll
      // errors both go back to the stop check.
      if (::poll(&p, 1, 50) <= 0) continue;
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      switch (kind_) {
        case Kind::Silent:
          held.push_back(client);  // accepts and never says a word
          break;
        case Kind::Http:
          send_text(client, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
          ::close(client);
          break;
        case Kind::HttpHeldOpen:
          // Unlike the Http case there is no "Connection: close" header, and the socket stays open
          // after the response.
          send_text(client, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
          held.push_back(client);
          break;
        case Kind::BannerThenGarbage: {
          send_text(client, "SSH-2.0-FakePeer_1.0\r\n");
          // An SSH packet starts with a four-byte length, so these bytes announce 0xffffffff =
          // 4294967295 bytes, far more than a client can accept.
          const std::string garbage(64, '\xff');
          [[maybe_unused]] auto n = ::send(client, garbage.data(), garbage.size(), MSG_NOSIGNAL);
          held.push_back(client);
          break;
        }
        case Kind::TextOnly:
          send_text(client, "220 mail.example ESMTP\r\n");
          held.push_back(client);
          break;
        case Kind::ClosesAtOnce:
          ::close(client);  // accepts, then ends the connection without a word
          break;
        case Kind::BannerThenReset: {
          send_text(client, "SSH-2.0-FakePeer_1.0\r\n");
          ::usleep(50000);
          // The pause above gives the client time to read the banner, since a reset can discard
          // data it has not read yet.
          linger hard{1, 0};  // closing now sends a reset
          ::setsockopt(client, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
          ::close(client);
          break;
        }
      }
    }
    // Held clients stay connected until the peer is destroyed; closing them earlier would look
    // like a hang-up instead of silence.
    for (int fd : held) ::close(fd);
  });
}

FakePeer::~FakePeer() {
  stop_.store(true);
  // The thread still polls the listener until it is joined, so the descriptor is closed after
  // that.
  thread_.join();
  ::close(listener_);
}

LateIdentificationRelay::LateIdentificationRelay(std::string lines, std::chrono::milliseconds delay,
                                                 std::uint16_t target)
    : lines_(std::move(lines)), delay_(delay), target_(target) {
  listener_ = listen_on_loopback(&port_);
  thread_ = std::thread([this] {
    while (!stop_.load()) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      // Runs on the accepting thread, so a second client waits in the backlog until the first
      // connection ends.
      if (client >= 0) relay(client);
    }
  });
}

LateIdentificationRelay::~LateIdentificationRelay() {
  stop_.store(true);
  thread_.join();
  ::close(listener_);
}

// One connection at a time: the lines, the wait, then both ways until either side ends.
void LateIdentificationRelay::relay(int client) {
  send_text(client, lines_.c_str());
  // The server is not contacted until the delay is over, so its identification cannot arrive
  // early. The wait goes in 10 ms steps to notice a stop; what the client sends meanwhile stays in
  // the socket buffer.
  const auto until = std::chrono::steady_clock::now() + delay_;
  while (!stop_.load() && std::chrono::steady_clock::now() < until) ::usleep(10000);
  const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(target_);
  if (::connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    // The two slots are the two directions: data read from slot i goes to slot 1 - i.
    pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    char buffer[16384];
    bool open = true;
    while (open && !stop_.load()) {
      if (::poll(ends, 2, 50) <= 0) continue;
      for (int i = 0; i < 2 && open; ++i) {
        // Hang-ups and errors also set revents; the recv below then reports the end or the error,
        // and both sides are closed.
        if (ends[i].revents == 0) continue;
        const ssize_t n = ::recv(ends[i].fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
          open = false;
          break;
        }
        // send may take part of the data: if 10000 of 16384 bytes go out, the next round sends the
        // remaining 6384 from that offset.
        for (ssize_t sent = 0; sent < n && open;) {
          const ssize_t w = ::send(ends[1 - i].fd, buffer + sent, static_cast<std::size_t>(n - sent), MSG_NOSIGNAL);
          if (w <= 0)
            open = false;
          else
            sent += w;
        }
      }
    }
  }
  ::close(server);
  ::close(client);
}

// Without a listen call, the kernel refuses connections to the bound port.
ClosedPort::ClosedPort() { fd_ = bind_on_loopback(&port_); }

ClosedPort::~ClosedPort() { ::close(fd_); }

// ----- routes and the lab -----

Hop key_hop(const std::string& label, std::uint16_t port, const KeyPairFiles& key, std::uint32_t keepalive_secs,
            std::optional<std::string> host_id) {
  Hop hop;
  hop.label = label;
  hop.address = "127.0.0.1";
  hop.port = port;
  hop.username = test_user().name;
  hop.host_id = std::move(host_id);
  hop.keepalive_secs = keepalive_secs;
  // The key is read now, so the hop no longer depends on the file when the route is used. A bad
  // file fails here and not during sign-in.
  auto loaded = SignInKey::from_file(key.private_path);
  if (!loaded.ok()) throw std::runtime_error("the test key does not load");
  hop.credentials = credentials::Key{key.private_path.filename().string(), *loaded};
  return hop;
}

// Members are initialised in the order they are declared, so `local` and `dir` are ready when the
// key pair is written. Moving `user_key` above them would break this.
SshLab::SshLab() : user_key(make_key_pair(dir, "user-key")) {}

std::vector<KnownHost> SshLab::known() {
  StoreGuard guard = core->lock_store();
  auto rows = list_known_hosts(guard);
  if (!rows.ok()) throw std::runtime_error(error_message(rows.error()));
  return *rows;
}

std::string SshLab::store_key(const KeyPairFiles& key, const std::string& name) {
  // Decoding comes before the lock, so the store is held just for the insert.
  auto decoded = decode_private_key(SecretString(read_file(key.private_path)), nullptr);
  if (!decoded.ok()) throw std::runtime_error(error_message(decoded.error()));
  StoreGuard guard = core->lock_store();
  auto stored = add_ssh_key(guard, core->vault(), name, std::move(decoded).value());
  if (!stored.ok()) throw std::runtime_error(error_message(stored.error()));
  return stored->id;
}

std::string SshLab::store_host(HostInput input) {
  StoreGuard guard = core->lock_store();
  auto host = create_host(guard, core->vault(), std::move(input));
  if (!host.ok()) throw std::runtime_error(error_message(host.error()));
  return host->id;
}

HostInput SshLab::key_host_input(const std::string& label, std::uint16_t port, const std::string& key_id,
                                 std::optional<std::string> jump_host_id) const {
  // Fills in the input without storing it. The ids must come from rows already stored, so a test
  // stores the key first, then the jump host, then this host through store_host().
  HostInput input;
  input.label = label;
  input.address = "127.0.0.1";
  input.port = port;
  input.username = test_user().name;
  input.auth_method = AuthMethod::Key;
  input.key_id = key_id;
  input.jump_host_id = std::move(jump_host_id);
  return input;
}

SshdOptions SshLab::server_options(std::vector<std::string> extra_lines) const {
  SshdOptions options;
  options.extra_lines = std::move(extra_lines);
  // The lab's own key is the one the server accepts; a test that signs in with another key must
  // add its public line to the options.
  options.authorized_keys = {user_key.public_line};
  return options;
}

Result<std::shared_ptr<Connection>> SshLab::connect(Route route, CancelToken cancel, ConnectLimits limits) {
  return connect_route(core, std::move(route), prompter, passwords, std::move(cancel), limits);
}

}  // namespace zevrol::test
