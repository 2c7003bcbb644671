/*
 * Puts tables of cases through three decisions about a request: whether a URI belongs to the
 * page's own origin, which kind of handler a method and path lead to, and whether a call is
 * refused. The decisions are tested apart, each from plain values, so no web view is needed.
 */
#include "webview/request_policy.hpp"

#include <gtest/gtest.h>

namespace zevrol::webview {
namespace {

TEST(RequestPolicy, OnlyThePagesOwnOriginCounts) {
  // Scheme and host match in either case, and the host must end right after app, at the end of the
  // text or at a slash, question mark or hash. That is why app.evil.example, app@evil and app:8080
  // fail although they begin the same way.
  struct Case {
    const char* uri;
    bool ours;
  } cases[] = {
      {"zevrol://app/index.html", true},
      {"zevrol://app", true},
      {"ZEVROL://APP/assets/x.js", true},
      {"zevrol://app?x", true},
      {"zevrol://app#top", true},
      {"zevrol://app.evil.example/", false},
      {"zevrol://app@evil/", false},
      {"zevrol://app:8080/", false},
      {"zevrol://other/", false},
      {"http://app/", false},
      {"file:///etc/passwd", false},
      {"about:blank", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(same_origin(c.uri), c.ours) << c.uri;
}

TEST(RequestPolicy, RoutesByMethodAndPath) {
  // name is what the handler needs from the path: the part after /ipc/, after /ipc/plugin: or
  // after /channel/, but the whole path with its slash for an asset. It is empty for the other
  // kinds.
  struct Case {
    const char* method;
    const char* path;
    RequestRouteKind kind;
    const char* name;
  } cases[] = {
      {"POST", "/ipc/app_info", RequestRouteKind::Command, "app_info"},
      {"POST", "/ipc/plugin:clipboard_read", RequestRouteKind::Plugin, "clipboard_read"},
      {"GET", "/ipc/app_info", RequestRouteKind::MethodNotAllowed, ""},
      {"GET", "/events", RequestRouteKind::Events, ""},
      {"POST", "/events", RequestRouteKind::MethodNotAllowed, ""},
      {"GET", "/channel/abc", RequestRouteKind::Channel, "abc"},
      {"GET", "/index.html", RequestRouteKind::Asset, "/index.html"},
      {"GET", "/", RequestRouteKind::Asset, "/"},
      {"HEAD", "/app-icon.svg", RequestRouteKind::Asset, "/app-icon.svg"},
      {"PUT", "/index.html", RequestRouteKind::MethodNotAllowed, ""},
      {"GET", "index.html", RequestRouteKind::NotFound, ""},
  };
  for (const auto& c : cases) {
    const RequestRoute r = route_request(c.method, c.path);
    EXPECT_EQ(r.kind, c.kind) << c.method << ' ' << c.path;
    EXPECT_EQ(r.name, c.name) << c.method << ' ' << c.path;
  }
}

TEST(RequestPolicy, ACallMustComeFromTheMainViewShowingOurPage) {
  const std::string_view ours = "zevrol://app/index.html";
  // An origin of nullopt means the request named none, and then view and URI decide. A given
  // origin must match as well; the text "null" counts as given.
  struct Case {
    bool main_view;
    std::string_view uri;
    std::optional<std::string_view> origin;
    bool allowed;
  } cases[] = {
      {true, ours, std::nullopt, true},
      {true, ours, "zevrol://app", true},
      {false, ours, "zevrol://app", false},              // a second view
      {true, "http://127.0.0.1/", std::nullopt, false},  // the main view elsewhere
      {true, ours, "http://127.0.0.1", false},           // a foreign page's request
      {true, ours, "null", false},                       // an opaque origin
      {true, "", std::nullopt, false},
  };
  for (const auto& c : cases) {
    const auto refusal = refuse_call({c.main_view, c.uri, c.origin}, "app_info");
    EXPECT_EQ(!refusal.has_value(), c.allowed) << c.main_view << ' ' << c.uri << ' ' << c.origin.value_or("-");
    if (refusal) {
      EXPECT_EQ(*refusal, "Command app_info is not allowed from this page.");
    }
  }
}

}  // namespace
}  // namespace zevrol::webview
