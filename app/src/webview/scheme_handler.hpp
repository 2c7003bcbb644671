#pragma once
// Serves the zevrol:// scheme: the embedded page, the commands (POST
// /ipc/<name>), the platform helpers (POST /ipc/plugin:<name>) and the framed
// streams (GET /events, GET /channel/<id>). Runs on the GTK main thread.

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "call/command_call.hpp"
#include "webview/channel_registry.hpp"
#include "webview/event_hub.hpp"

namespace zevrol::webview {

struct SchemeServices {
  std::shared_ptr<app::CommandHost> host;
  std::shared_ptr<ChannelRegistry> channels;
  std::shared_ptr<EventHub> events;
  std::string content_security_policy;  // for /index.html
  // The one view whose page may call the back end.
  std::function<WebKitWebView*()> main_view;
  // The window the platform helpers (file chooser, links) belong to.
  std::function<GtkWindow*()> main_window;
};

// Registers the scheme on `context` (secure and CORS-enabled); the services
// live as long as the context.
void register_scheme(WebKitWebContext* context, std::shared_ptr<SchemeServices> services);

// Bodies larger than this are refused: no command takes so much.
inline constexpr std::size_t kMaxRequestBody = 32u << 20;

}  // namespace zevrol::webview
