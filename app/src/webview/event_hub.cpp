#include "webview/event_hub.hpp"

#include <algorithm>

#include "base/json_writer.hpp"

namespace zevrol::webview {

std::string event_frame_json(std::string_view event, std::string_view payload_json) {
  std::string out = R"({"event":)";
  append_json_string(out, event);
  out += R"(,"payload":)";
  out += payload_json.empty() ? std::string_view("null") : payload_json;
  out += '}';
  return out;
}

void EventHub::emit(std::string_view event, std::string payload_json) {
  const std::string frame = event_frame_json(event, payload_json);
  std::lock_guard lock(mutex_);
  std::erase_if(streams_, [](const auto& s) { return s->reader_gone(); });
  if (!opened_once_) {
    if (waiting_.size() == kMaxWaiting) waiting_.pop_front();
    waiting_.push_back(frame);
    return;
  }
  for (const auto& stream : streams_) stream->send_json(frame);
}

GInputStream* EventHub::open_stream() {
  auto stream = FrameStream::create();
  if (!stream) return nullptr;
  std::lock_guard lock(mutex_);
  std::erase_if(streams_, [](const auto& s) { return s->reader_gone(); });
  opened_once_ = true;
  for (const auto& frame : waiting_) stream->send_json(frame);
  waiting_.clear();
  streams_.push_back(stream);
  return stream->take_body();
}

}  // namespace zevrol::webview
