/*
 * Sorts a request by its path first and its method second, and separately judges whether a call
 * may run. route_request gives a kind and, for most kinds, a name cut from the path. refuse_call
 * looks only at where the call came from, using same_origin; the command's name serves just for
 * the message.
 */
#include "webview/request_policy.hpp"

#include "app/config/app_config.hpp"
#include "text/ascii.hpp"

namespace zevrol::webview {

bool same_origin(std::string_view uri) {
  const std::string_view origin = config::kOrigin;
  if (!ascii_starts_with_ignoring_case(uri, origin)) return false;
  if (uri.size() == origin.size()) return true;
  const char next = uri[origin.size()];
  // Anything else (":port", "@host", "app.evil") is another origin.
  return next == '/' || next == '?' || next == '#';
}

RequestRoute route_request(std::string_view method, std::string_view path) {
  auto under = [&](std::string_view prefix) { return path.starts_with(prefix); };
  if (under("/ipc/")) {
    if (method != "POST") return {RequestRouteKind::MethodNotAllowed, {}};
    // The 5 is the length of "/ipc/". "/ipc/plugin:open_url" gives Plugin with the name
    // "open_url", and "/ipc/" alone gives Command with an empty name.
    std::string_view name = path.substr(5);
    if (name.starts_with("plugin:")) return {RequestRouteKind::Plugin, std::string(name.substr(7))};
    return {RequestRouteKind::Command, std::string(name)};
  }
  if (path == "/events") {
    if (method != "GET") return {RequestRouteKind::MethodNotAllowed, {}};
    return {RequestRouteKind::Events, {}};
  }
  if (under("/channel/")) {
    if (method != "GET") return {RequestRouteKind::MethodNotAllowed, {}};
    return {RequestRouteKind::Channel, std::string(path.substr(9))};
  }
  if (method != "GET" && method != "HEAD") return {RequestRouteKind::MethodNotAllowed, {}};
  if (!path.starts_with('/')) return {RequestRouteKind::NotFound, {}};
  return {RequestRouteKind::Asset, std::string(path)};
}

std::optional<std::string> refuse_call(const CallSource& source, std::string_view command) {
  // Without an Origin header the view's address decides alone; a header that was sent must equal
  // kOrigin exactly, including case.
  const bool from_our_page =
      same_origin(source.view_uri) && (!source.origin_header || *source.origin_header == config::kOrigin);
  if (source.main_view && from_our_page) return std::nullopt;
  return "Command " + std::string(command) + " is not allowed from this page.";
}

}  // namespace zevrol::webview
