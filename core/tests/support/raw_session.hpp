#pragma once
// A bare libssh session to a test sshd, for the tests that drive sign-in
// steps themselves: handshake done (host key not checked: test only), the
// "none" request refused for the test user, then switched to non-blocking mode.

#include <libssh/libssh.h>

#include <cstdint>

namespace zevrol::test {

class RawSession {
 public:
  explicit RawSession(std::uint16_t port);
  ~RawSession();
  RawSession(const RawSession&) = delete;
  RawSession& operator=(const RawSession&) = delete;

  ssh_session get() const { return session_; }
  bool ok() const { return ok_; }

 private:
  ssh_session session_ = nullptr;
  bool ok_ = false;
};

}  // namespace zevrol::test
