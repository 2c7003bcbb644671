/*
 * Connects to the given port and brings the session to where a test can begin to sign in. A step
 * that fails leaves ok() false, and the destructor still frees the session.
 */
#include "support/raw_session.hpp"

#include "support/sshd_server.hpp"

namespace zevrol::test {

RawSession::RawSession(std::uint16_t port) {
  session_ = ssh_new();
  if (!session_) return;
  int off = 0;
  unsigned int port_option = port;
  // Keeps libssh from reading ssh configuration files, which could change the options set here.
  ssh_options_set(session_, SSH_OPTIONS_PROCESS_CONFIG, &off);
  ssh_options_set(session_, SSH_OPTIONS_HOST, "127.0.0.1");
  ssh_options_set(session_, SSH_OPTIONS_PORT, &port_option);
  ssh_options_set(session_, SSH_OPTIONS_KNOWNHOSTS, "/dev/null");
  ssh_options_set(session_, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null");
  if (ssh_connect(session_) != SSH_OK) return;
  if (ssh_userauth_none(session_, test_user().name.c_str()) != SSH_AUTH_DENIED) return;
  // Switched only now, so that the connect and the "none" request each finish in a single call.
  ssh_set_blocking(session_, 0);
  ok_ = true;
}

RawSession::~RawSession() {
  if (!session_) return;
  ssh_disconnect(session_);
  ssh_free(session_);
}

}  // namespace zevrol::test
