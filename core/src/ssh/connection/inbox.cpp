/*
 * Hands jobs to the polling thread: the mutex guards the queue and the closed flag, while the
 * eventfd only signals, so a wake-up may come without a job.
 */
#include "ssh/connection/inbox.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <utility>

namespace zevrol::detail {

Inbox::Inbox() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

Inbox::~Inbox() {
  if (fd_ >= 0) ::close(fd_);
}

bool Inbox::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    jobs_.push_back(std::move(job));
  }
  wake();
  return true;
}

void Inbox::wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(fd_, &one, sizeof one);
}

std::deque<std::function<void()>> Inbox::take() {
  std::uint64_t count = 0;
  // One read resets the counter, so three wake-ups before it count as one.
  [[maybe_unused]] auto n = ::read(fd_, &count, sizeof count);
  std::lock_guard lock(mutex_);
  return std::exchange(jobs_, {});
}

std::deque<std::function<void()>> Inbox::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  return std::exchange(jobs_, {});
}

}  // namespace zevrol::detail
