#pragma once
// The terminal channels by id. The page opens `GET /channel/<id>` and sends the
// same id in `terminal_open`; whichever comes first makes the channel, and
// what is sent before the page attaches waits in the stream. The command layer
// holds the channel for as long as the terminal lives; releasing it ends the
// page's stream.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "call/command_call.hpp"
#include "webview/frame_stream.hpp"

namespace zevrol::webview {

// Ids the page makes: UUID text. Anything else is refused before it is stored.
bool valid_channel_id(std::string_view id);

class ChannelRegistry : public std::enable_shared_from_this<ChannelRegistry> {
 public:
  static std::shared_ptr<ChannelRegistry> create();

  // For the command layer (any thread): the channel under `id`, made when the
  // page has not opened it yet. Null for an invalid id or one already handed
  // out: a channel has one owner.
  std::shared_ptr<app::CallChannel> claim(std::string_view id);

  // For the page's stream request (main thread): the response body of the
  // channel, made when the command has not claimed it yet. Null for an invalid
  // id or one whose stream is already open.
  GInputStream* attach(std::string_view id);

  std::size_t size() const;

 private:
  ChannelRegistry() = default;
  struct Entry {
    std::shared_ptr<FrameStream> stream;
    bool claimed = false;
    bool attached = false;
  };
  Entry* make_locked(const std::string& id);
  void drop(const std::string& id, const FrameStream* stream, bool only_unclaimed);

  mutable std::mutex mutex_;
  std::map<std::string, Entry, std::less<>> entries_;
};

}  // namespace zevrol::webview
