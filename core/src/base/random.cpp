/*
 * Calls getrandom until the buffer is full, since one call may give fewer bytes than asked or be
 * interrupted by a signal. An empty buffer succeeds without a call.
 */
#include "base/random.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "base/secret.hpp"

namespace zevrol {

Status fill_random(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved before the wipe, which might change errno.
      int err = errno;
      secure_zero(out.data(), out.size());
      return invalid(fmt::format("This computer gave no random numbers ({}).", std::strerror(err)));
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace zevrol
