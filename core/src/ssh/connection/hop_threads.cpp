// The connection thread's helpers while it serves a route through jump
// hosts: each hop before the target, with the pump of the hop riding on it,
// served by a thread of its own. One thread decrypting every layer of a
// route was the limit through jump hosts; OpenSSH's client runs a process
// per hop.

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <system_error>

#include "ssh/connection/worker.hpp"
#include "ssh/libssh/log_route.hpp"

namespace zevrol::detail {

void Worker::start_hop_threads() {
  if (hops_.size() < 2) return;
  hop_threads_stop_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (hop_threads_stop_ < 0) return;  // everything stays on this thread
  first_served_ = hops_.size() - 1;
  try {
    for (std::size_t i = 0; i < first_served_; ++i) {
      hop_threads_.emplace_back([this, i, stop = hop_threads_stop_] { serve_hop_alone(i, stop); });
    }
  } catch (const std::system_error&) {
    stop_hop_threads();  // the system has no thread to spare: one thread serves all
  }
}

void Worker::stop_hop_threads() {
  if (hop_threads_stop_ < 0) return;
  const std::uint64_t one = 1;
  (void)!::write(hop_threads_stop_, &one, sizeof one);
  for (auto& thread : hop_threads_) thread.join();
  hop_threads_.clear();
  ::close(hop_threads_stop_);
  hop_threads_stop_ = -1;
  first_served_ = 0;
}

// The loop of one hop's thread: the hop's session and the pump of the hop
// riding on it, until `stop_fd` is readable. A hop that ends here cuts the
// pump as on the connection thread; its rider sees its transport end.
void Worker::serve_hop_alone(std::size_t index, int stop_fd) {
  apply_libssh_log_route();
  HopSession& hop = *hops_[index];
  JumpPump* rider = hops_[index + 1]->pump.get();
  pollfd fds[3];
  for (;;) {
    nfds_t count = 0;
    fds[count++] = {stop_fd, POLLIN, 0};
    int transport = -1;
    int pump = -1;
    std::optional<LoopClock::time_point> until;
    if (hop.ssh != nullptr && !hop.ended && hop.poll_fd >= 0) {
      transport = static_cast<int>(count);
      fds[count++] = {hop.poll_fd, transport_events(hop), 0};
      if (hop.signed_in && hop.keepalive) until = hop.next_keepalive;
    }
    if (rider != nullptr && !rider->closed()) {
      if (const short events = rider->wanted_events(); events != 0) {
        pump = static_cast<int>(count);
        fds[count++] = {rider->fd(), events, 0};
      }
    }
    if (index == 0) rearm_quickack(hop);
    if (::poll(fds, count, poll_timeout(until)) < 0 && errno != EINTR) return;
    if (fds[0].revents != 0) return;
    const bool transport_ready = transport >= 0 && fds[transport].revents != 0;
    const bool pump_ready = pump >= 0 && fds[pump].revents != 0;
    bool carrier_read = false;
    if (transport_ready && hop.signed_in && !hop.ended) {
      read_hop(index);
      carrier_read = true;
    }
    if (rider != nullptr && (pump_ready || carrier_read)) rider->run(pump_ready);
    keep_alive(hop, LoopClock::now());
  }
}

}  // namespace zevrol::detail
