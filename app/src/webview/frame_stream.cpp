#include "webview/frame_stream.hpp"

#include <fcntl.h>
#include <gio/gunixinputstream.h>
#include <glib-unix.h>
#include <unistd.h>

#include <cerrno>

#include "webview/toolkit_entry.hpp"

namespace zevrol::webview {

std::string encode_frame(FrameKind kind, std::span<const std::uint8_t> payload) {
  const auto n = static_cast<std::uint32_t>(payload.size());
  std::string out;
  out.reserve(5 + payload.size());
  out.push_back(static_cast<char>(kind));
  out.push_back(static_cast<char>(n >> 24));
  out.push_back(static_cast<char>(n >> 16));
  out.push_back(static_cast<char>(n >> 8));
  out.push_back(static_cast<char>(n));
  out.append(reinterpret_cast<const char*>(payload.data()), payload.size());
  return out;
}

struct FrameStreamWatches {
  static gboolean writable(gint, GIOCondition, gpointer data) {
    auto& self = *static_cast<std::shared_ptr<FrameStream>*>(data);
    return guard_entry_or<gboolean>("a stream's write", G_SOURCE_REMOVE,
                                    [&] { return self->drain_on_main() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE; });
  }
  static void release_strong(gpointer data) { delete static_cast<std::shared_ptr<FrameStream>*>(data); }

  static gboolean hangup(gint, GIOCondition, gpointer data) {
    guard_entry("a stream's end", [data] {
      if (auto self = static_cast<std::weak_ptr<FrameStream>*>(data)->lock()) self->hangup_on_main();
    });
    return G_SOURCE_REMOVE;
  }
  static void release_weak(gpointer data) { delete static_cast<std::weak_ptr<FrameStream>*>(data); }
};

std::shared_ptr<FrameStream> FrameStream::create(OnClosed on_closed) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return nullptr;
  fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
  std::shared_ptr<FrameStream> stream(new FrameStream(fds[0], fds[1], std::move(on_closed)));
  stream->send(FrameKind::Opening, {});
  // A pipe's write end reports an error once its reader is gone: that is how
  // an aborted fetch shows up even when nothing is being sent.
  std::lock_guard lock(stream->mutex_);
  stream->hangup_watch_id_ = g_unix_fd_add_full(
      G_PRIORITY_DEFAULT, fds[1], static_cast<GIOCondition>(G_IO_ERR | G_IO_HUP), FrameStreamWatches::hangup,
      new std::weak_ptr<FrameStream>(stream), FrameStreamWatches::release_weak);
  return stream;
}

FrameStream::FrameStream(int read_fd, int write_fd, OnClosed on_closed)
    : read_fd_(read_fd), write_fd_(write_fd), on_closed_(std::move(on_closed)) {}

FrameStream::~FrameStream() {
  if (hangup_watch_id_ != 0) g_source_remove(hangup_watch_id_);
  if (write_fd_ >= 0) close(write_fd_);
  if (read_fd_ >= 0) close(read_fd_);
}

void FrameStream::send(FrameKind kind, std::span<const std::uint8_t> payload) {
  const std::string frame = encode_frame(kind, payload);
  std::lock_guard lock(mutex_);
  write_locked(frame);
}

void FrameStream::send_json(std::string_view json) {
  send(FrameKind::Json, {reinterpret_cast<const std::uint8_t*>(json.data()), json.size()});
}

GInputStream* FrameStream::take_body() {
  std::lock_guard lock(mutex_);
  if (read_fd_ < 0) return nullptr;
  GInputStream* body = g_unix_input_stream_new(read_fd_, TRUE);
  read_fd_ = -1;
  return body;
}

void FrameStream::finish() {
  std::lock_guard lock(mutex_);
  finishing_ = true;
  if (queue_.empty()) close_write_locked();
}

bool FrameStream::reader_gone() const {
  std::lock_guard lock(mutex_);
  return reader_gone_;
}

void FrameStream::write_locked(std::string_view bytes) {
  if (reader_gone_ || write_fd_ < 0 || finishing_) return;
  if (queue_.empty()) {
    while (!bytes.empty()) {
      const ssize_t n = write(write_fd_, bytes.data(), bytes.size());
      if (n > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && errno == EAGAIN) {
        break;
      } else {
        reader_closed_locked();
        return;
      }
    }
    if (bytes.empty()) return;
  }
  if (queued_bytes_ + bytes.size() > kMaxQueued) {
    // The reader stopped reading: end its body rather than grow without bound.
    reader_closed_locked();
    close_write_locked();
    return;
  }
  queue_.emplace_back(bytes);
  queued_bytes_ += bytes.size();
  watch_locked();
}

void FrameStream::watch_locked() {
  if (watch_id_ != 0) return;
  watch_id_ =
      g_unix_fd_add_full(G_PRIORITY_DEFAULT, write_fd_, G_IO_OUT, FrameStreamWatches::writable,
                         new std::shared_ptr<FrameStream>(shared_from_this()), FrameStreamWatches::release_strong);
}

bool FrameStream::drain_on_main() {
  std::lock_guard lock(mutex_);
  flush_locked();
  if (!queue_.empty() && write_fd_ >= 0 && !reader_gone_) return true;
  watch_id_ = 0;
  if (finishing_ || reader_gone_) close_write_locked();
  return false;
}

void FrameStream::flush_locked() {
  while (!queue_.empty() && write_fd_ >= 0) {
    const std::string& front = queue_.front();
    const ssize_t n = write(write_fd_, front.data() + front_done_, front.size() - front_done_);
    if (n > 0) {
      front_done_ += static_cast<std::size_t>(n);
      queued_bytes_ -= static_cast<std::size_t>(n);
      if (front_done_ == front.size()) {
        queue_.pop_front();
        front_done_ = 0;
      }
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      break;
    } else {
      reader_closed_locked();
      return;
    }
  }
}

void FrameStream::reader_closed_locked() {
  reader_gone_ = true;
  queue_.clear();
  front_done_ = 0;
  queued_bytes_ = 0;
}

void FrameStream::close_write_locked() {
  if (hangup_watch_id_ != 0) {
    g_source_remove(hangup_watch_id_);
    hangup_watch_id_ = 0;
  }
  if (write_fd_ >= 0) {
    close(write_fd_);
    write_fd_ = -1;
  }
}

void FrameStream::hangup_on_main() {
  OnClosed notify;
  {
    std::lock_guard lock(mutex_);
    hangup_watch_id_ = 0;  // this watch ends with this call
    reader_closed_locked();
    close_write_locked();
    notify = std::move(on_closed_);
  }
  if (notify) notify();
}

}  // namespace zevrol::webview
