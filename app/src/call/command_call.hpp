#pragma once
// What the window hands to the command layer and what it gets back. The window
// only carries requests in and events and channel messages out; everything a
// command does lives behind `CommandHost`, so commands are tested without a
// display.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "text/header_list.hpp"

namespace zevrol::app {

// A per-call channel (one per terminal). Messages reach the page in the order
// sent; both calls may come from any thread and never block for long.
class CallChannel {
 public:
  virtual ~CallChannel() = default;
  virtual void send_bytes(std::span<const std::uint8_t> bytes) = 0;
  virtual void send_json(std::string json_text) = 0;
};

// Finds (or creates) the channel that the page opened under `id`; null when
// the window refuses the id.
using ChannelLookup = std::function<std::shared_ptr<CallChannel>(std::string_view id)>;

struct JsonBody {
  std::string text;  // the JSON text of the arguments object
};
struct RawBody {
  std::vector<std::uint8_t> bytes;  // wiped by whoever releases it
};

struct CommandReply {
  bool ok = false;   // true: `json` is the result; false: the rejection
  std::string json;  // a JSON text, always
};

struct CommandCall {
  std::string name;
  std::variant<JsonBody, RawBody> body;
  // Request headers as received; look up with find_header.
  HeaderList headers;
  ChannelLookup channels;
  // Called exactly once, from any thread.
  std::function<void(CommandReply)> respond;
};

// Sends an event with a JSON payload to the page (every view). Any thread.
class EventEmitter {
 public:
  virtual ~EventEmitter() = default;
  virtual void emit(std::string_view event, std::string payload_json) = 0;
};

// The command layer as the window sees it.
class CommandHost {
 public:
  virtual ~CommandHost() = default;
  // Returns at once; the command runs on the command pool and answers
  // through `call.respond`.
  virtual void dispatch(CommandCall call) = 0;
};

}  // namespace zevrol::app
