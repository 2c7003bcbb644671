#pragma once
// The three back-end events reach the page through `GET /events`: one framed
// stream per page load, each event a JSON frame {"event", "payload"}. Events
// sent before the page's first stream opened wait for it (a prompt raised
// during start-up must not be lost).

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "call/command_call.hpp"
#include "webview/frame_stream.hpp"

namespace zevrol::webview {

std::string event_frame_json(std::string_view event, std::string_view payload_json);

class EventHub final : public app::EventEmitter {
 public:
  void emit(std::string_view event, std::string payload_json) override;

  // Main thread: a new events stream for the page.
  GInputStream* open_stream();

  static constexpr std::size_t kMaxWaiting = 256;

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<FrameStream>> streams_;
  std::deque<std::string> waiting_;  // until the first stream opens
  bool opened_once_ = false;
};

}  // namespace zevrol::webview
