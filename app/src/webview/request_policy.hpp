#pragma once
// Which requests the window serves and which navigations it allows. Pure
// functions over texts, so the rules are tested without a window.

#include <optional>
#include <string>
#include <string_view>

namespace zevrol::webview {

// True when `uri` belongs to the page's own origin (zevrol://app).
bool same_origin(std::string_view uri);

enum class RequestRouteKind { Asset, Command, Plugin, Events, Channel, NotFound, MethodNotAllowed };

struct RequestRoute {
  RequestRouteKind kind = RequestRouteKind::NotFound;
  std::string name;  // the command or plugin name, the channel id, the asset path
};

// `path` is the request's path (no query); `method` as received.
RequestRoute route_request(std::string_view method, std::string_view path);

// Where a call came from, as the scheme handler sees it.
struct CallSource {
  bool main_view = false;
  std::string_view view_uri;                      // the page the view shows
  std::optional<std::string_view> origin_header;  // "Origin", when sent
};

// The refusal text for a call the window does not take, or nothing.
std::optional<std::string> refuse_call(const CallSource& source, std::string_view command);

}  // namespace zevrol::webview
