#include "ssh/connection/hop_session.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ssh/connection/worker.hpp"

namespace zevrol::detail {

namespace {

// Whether both descriptors are open on the same file.
bool same_open_file(int a, int b) {
  struct stat sa {};
  struct stat sb {};
  return a >= 0 && b >= 0 && ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

}  // namespace

HopSession::~HopSession() {
  if (event != nullptr) {
    if (ssh != nullptr) ssh_event_remove_session(event, ssh);
    ssh_event_free(event);
  }
  if (ssh != nullptr) {
    // libssh closes the descriptor it was given when a send fails, also the
    // goodbye that ssh_disconnect sends on a dead transport, and leaves it
    // open otherwise. Only the socket behind the number tells which: poll_fd
    // keeps that socket alive, so a number that another thread has opened
    // meanwhile names another file and is left alone.
    ssh_disconnect(ssh);
    ssh_free(ssh);
    if (lib_fd >= 0 && same_open_file(lib_fd, poll_fd)) ::close(lib_fd);
  } else if (lib_fd >= 0) {
    ::close(lib_fd);
  }
  if (poll_fd >= 0) ::close(poll_fd);
  // The carrier's session still exists: hops end from the last one back.
  pump.reset();
  // The handler goes last: its release publishes "the server closed it."
  // when nothing else was published.
  handler.reset();
}

Status HopSession::drive(const std::function<bool()>& step) {
  switch (worker_.run(step, limit, cancel)) {
    case RunEnd::Done: return {};
    case RunEnd::Expired:
      return errors::Timeout{label, static_cast<std::uint64_t>((limit->period + std::chrono::milliseconds(999)) /
                                                               std::chrono::seconds(1))};
    case RunEnd::Cancelled:
    case RunEnd::Stopped: break;
  }
  return errors::Cancelled{};
}

void HopSession::wait_once() {
  bool waited = false;
  const RunEnd end = worker_.run(
      [&] {
        if (waited) return true;
        waited = true;
        return false;
      },
      nullptr, cancel);
  if ((end == RunEnd::Cancelled || end == RunEnd::Stopped) && poll_fd >= 0) {
    ::shutdown(poll_fd, SHUT_RDWR);
  }
}

Result<bool> HopSession::ask_host_key(HostKeyQuestion question, const CancelToken& cancel) {
  auto prompter_ref = prompter;
  return worker_.wait_for_reply<bool>(
      [&](std::function<void(Result<bool>)> reply) {
        return prompter_ref->ask_host_key(std::move(question), std::move(reply));
      },
      cancel, limit);
}

Result<std::optional<SecretAnswer>> HopSession::ask_secrets(SecretsRequest request, const CancelToken& cancel) {
  auto prompter_ref = prompter;
  return worker_.wait_for_reply<std::optional<SecretAnswer>>(
      [&](std::function<void(Result<std::optional<SecretAnswer>>)> reply) {
        return prompter_ref->ask_secrets(std::move(request), std::move(reply));
      },
      cancel, nullptr);
}

}  // namespace zevrol::detail
