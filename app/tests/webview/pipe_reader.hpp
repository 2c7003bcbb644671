#pragma once
// Reads a stream's body the way the web view would, while running the GTK
// main loop that drains what the pipe could not take at once.

#include <gio/gunixinputstream.h>
#include <glib.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace zevrol::testing {

struct PipeRead {
  std::string bytes;
  bool eof = false;
};

// Until `want` bytes arrived, the end of the body, or the deadline.
inline PipeRead read_body(GInputStream* body, std::size_t want = SIZE_MAX,
                          std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const int fd = g_unix_input_stream_get_fd(G_UNIX_INPUT_STREAM(body));
  const auto deadline = std::chrono::steady_clock::now() + limit;
  PipeRead out;
  char buf[65536];
  while (out.bytes.size() < want && std::chrono::steady_clock::now() < deadline) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 5) <= 0) continue;
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n == 0) {
      out.eof = true;
      break;
    }
    if (n > 0) out.bytes.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

// Runs the main loop until `done()` or the deadline.
template <typename F>
bool iterate_until(F done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  return true;
}

}  // namespace zevrol::testing
