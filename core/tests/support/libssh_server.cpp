/*
 * A background thread accepts loopback connections and takes each through libssh's server side:
 * key exchange, then public-key sign-in, then polling until the session ends. The constructor
 * makes the host key and the listening socket before it starts that thread, so the port is known
 * once it returns. The destructor wakes the thread through a pipe and by shutting down the current
 * socket, then joins it. The mutex guards what both threads touch: the current descriptor and the
 * list of agreed key exchanges.
 */
#include "support/libssh_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <libssh/server.h>

#include <memory>
#include <stdexcept>

#include "support/sshd_server.hpp"

namespace zevrol::test {

namespace {

struct BindDeleter {
  void operator()(ssh_bind bind) const { ssh_bind_free(bind); }
};
struct SessionDeleter {
  void operator()(ssh_session session) const { ssh_free(session); }
};
struct EventDeleter {
  void operator()(ssh_event event) const { ssh_event_free(event); }
};

// A key offer (no signature yet) is answered "acceptable", a signed request
// is let in once libssh has checked the signature.
int accept_key(ssh_session, const char*, ssh_key_struct*, char signature_state, void*) {
  return signature_state == SSH_PUBLICKEY_STATE_NONE || signature_state == SSH_PUBLICKEY_STATE_VALID ? SSH_AUTH_SUCCESS
                                                                                                     : SSH_AUTH_DENIED;
}

// Either sign is enough: the session is no longer connected, or its status carries a closed flag,
// with or without an error.
bool ended(ssh_session session) {
  return ssh_is_connected(session) == 0 || (ssh_get_status(session) & (SSH_CLOSED | SSH_CLOSED_ERROR)) != 0;
}

}  // namespace

LibsshServer::LibsshServer(std::string key_exchanges) : key_exchanges_(std::move(key_exchanges)) {
  host_key_ = make_key_pair(dir_.path(), "host_key").private_path;
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // sin_port stays 0, so bind takes a free port picked by the kernel; getsockname writes it back
  // into addr, where port_ gets it.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener_, 4) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &length) != 0 ||
      ::pipe2(stop_, O_CLOEXEC) != 0) {
    throw std::runtime_error("the libssh test server could not listen");
  }
  port_ = ntohs(addr.sin_port);
  // Started last, because serve() reads the listener, the pipe and the host key path without a
  // lock.
  thread_ = std::thread([this] { serve(); });
}

LibsshServer::~LibsshServer() {
  {
    std::lock_guard lock(mutex_);
    // Shutdown acts on the connection itself, so libssh's duplicate descriptor sees it too and a
    // poll without timeout wakes up. The lock keeps serve() from closing the descriptor between
    // the check and the call.
    if (current_ >= 0) ::shutdown(current_, SHUT_RDWR);
  }
  (void)::write(stop_[1], "x", 1);
  // The descriptors are closed only after the join, since serve() polls them until it returns.
  thread_.join();
  ::close(listener_);
  ::close(stop_[0]);
  ::close(stop_[1]);
}

std::vector<std::string> LibsshServer::agreed() const {
  std::lock_guard lock(mutex_);
  return agreed_;
}

void LibsshServer::serve() {
  for (;;) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    // Checked before the listener, so a connection that is still queued is not accepted once
    // stopping has begun.
    if (fds[1].revents != 0) return;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    {
      std::lock_guard lock(mutex_);
      current_ = fd;
    }
    // libssh closes its copy with the session; this one stays for the
    // destructor's shutdown until it is no longer served.
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy >= 0) serve_one(copy);
    // Held to the end of the loop body, so that clearing current_ and closing fd are one step for
    // the destructor; it can't shut down a number that has since been reused.
    std::lock_guard lock(mutex_);
    current_ = -1;
    ::close(fd);
  }
}

void LibsshServer::serve_one(int fd) {
  std::unique_ptr<ssh_bind_struct, BindDeleter> bind(ssh_bind_new());
  std::unique_ptr<ssh_session_struct, SessionDeleter> session(ssh_new());
  // Both options must be on the bind before ssh_bind_accept_fd, because the session takes them
  // over from it there.
  if (!bind || !session || ssh_bind_options_set(bind.get(), SSH_BIND_OPTIONS_HOSTKEY, host_key_.c_str()) != SSH_OK ||
      ssh_bind_options_set(bind.get(), SSH_BIND_OPTIONS_KEY_EXCHANGE, key_exchanges_.c_str()) != SSH_OK ||
      ssh_bind_accept_fd(bind.get(), session.get(), fd) != SSH_OK) {
    ::close(fd);
    return;
  }
  ssh_server_callbacks_struct callbacks{};
  callbacks.auth_pubkey_function = &accept_key;
  ssh_callbacks_init(&callbacks);
  ssh_set_server_callbacks(session.get(), &callbacks);
  ssh_set_auth_methods(session.get(), SSH_AUTH_METHOD_PUBLICKEY);
  // A client that shares none of the offered methods fails here and leaves no entry in agreed_.
  if (ssh_handle_key_exchange(session.get()) != SSH_OK) return;
  {
    std::lock_guard lock(mutex_);
    agreed_.emplace_back(ssh_get_kex_algo(session.get()));
  }
  // Sign-in and whatever follows (channels are refused) until the client
  // hangs up or the destructor shuts the socket down.
  std::unique_ptr<ssh_event_struct, EventDeleter> event(ssh_event_new());
  if (!event || ssh_event_add_session(event.get(), session.get()) != SSH_OK) return;
  while (!ended(session.get())) {
    if (ssh_event_dopoll(event.get(), -1) == SSH_ERROR) break;
  }
  // The session is detached while both handles are still alive; the event is then freed first, the
  // session after it.
  ssh_event_remove_session(event.get(), session.get());
}

}  // namespace zevrol::test
