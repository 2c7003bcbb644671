#pragma once
// One long-lived streamed response: a pipe whose read end is the response body
// and whose write end takes frames (kind byte, 4-byte big-endian length,
// payload) from any thread. Writes never block: what the pipe does not take is
// queued and written from the GTK main loop when the pipe drains.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

typedef struct _GInputStream GInputStream;

namespace zevrol::webview {

// Opening: the empty frame every stream starts with. WebKit hands the page a
// response only once its body has bytes, so without it a page that waits for
// a stream to open would wait for its first message.
enum class FrameKind : std::uint8_t { Opening = 0, Binary = 1, Json = 2 };

// The frame's header and payload, as sent.
std::string encode_frame(FrameKind kind, std::span<const std::uint8_t> payload);

class FrameStream : public std::enable_shared_from_this<FrameStream> {
 public:
  // Called once, on the main thread, when the reader went away (the page
  // aborted the fetch or the view was closed).
  using OnClosed = std::function<void()>;

  // Null when no pipe could be made.
  static std::shared_ptr<FrameStream> create(OnClosed on_closed = {});
  ~FrameStream();
  FrameStream(const FrameStream&) = delete;
  FrameStream& operator=(const FrameStream&) = delete;

  // Any thread. Dropped once the reader is gone or the stream was finished.
  void send(FrameKind kind, std::span<const std::uint8_t> payload);
  void send_json(std::string_view json);

  // The response body; transfers the read end. Call at most once.
  GInputStream* take_body();

  // Any thread: closes the write end once everything queued is written, which
  // ends the response body.
  void finish();

  bool reader_gone() const;

  // Queued bytes beyond this end the stream: a reader that stopped reading
  // must not hold the back end's memory.
  static constexpr std::size_t kMaxQueued = 64u << 20;

 private:
  FrameStream(int read_fd, int write_fd, OnClosed on_closed);
  void write_locked(std::string_view bytes);
  void flush_locked();
  void watch_locked();
  void close_write_locked();
  void reader_closed_locked();
  friend struct FrameStreamWatches;
  bool drain_on_main();  // true: keep watching
  void hangup_on_main();

  mutable std::mutex mutex_;
  int read_fd_ = -1;
  int write_fd_ = -1;
  // Frames the pipe did not take yet; the first one written up to front_done_.
  std::deque<std::string> queue_;
  std::size_t front_done_ = 0;
  std::size_t queued_bytes_ = 0;
  unsigned watch_id_ = 0;  // a GLib source waiting for the pipe to drain
  bool finishing_ = false;
  bool reader_gone_ = false;
  OnClosed on_closed_;
  unsigned hangup_watch_id_ = 0;
};

}  // namespace zevrol::webview
