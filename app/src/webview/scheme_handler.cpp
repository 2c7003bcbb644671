/*
 * Serves the requests WebKit passes on for the app's scheme. handle() routes each one to the
 * method for its kind, which finishes it at once or passes it to reply_later for an answer from
 * elsewhere. Commands and helpers check the caller before they read the body and start the work;
 * events and channels answer with a stream that stays open. Assets come from the embedded table
 * with no check of the caller. The Handler shares SchemeServices with the code that registered it,
 * and belongs to the web context.
 */
#include "webview/scheme_handler.hpp"

#include <cstring>

#include "app/config/app_config.hpp"
#include "app/config/asset_table.hpp"
#include "base/json_writer.hpp"
#include "webview/platform_helpers.hpp"
#include "webview/request_policy.hpp"
#include "webview/request_reply.hpp"
#include "webview/toolkit_entry.hpp"

namespace zevrol::webview {

namespace {

void refuse(WebKitURISchemeRequest* request, int status, std::string_view text) {
  finish_request(request, status, "application/json", json_string(text));
}

HeaderList request_headers(WebKitURISchemeRequest* request) {
  HeaderList headers;
  if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request)) {
    soup_message_headers_foreach(
        h,
        [](const char* name, const char* value, gpointer data) {
          // Name and value are copied, because the header strings belong to the request.
          static_cast<HeaderList*>(data)->emplace_back(name, value);
        },
        &headers);
  }
  return headers;
}

// Reads the whole body; nothing when it is larger than the limit.
std::optional<std::vector<std::uint8_t>> read_body(WebKitURISchemeRequest* request) {
  std::vector<std::uint8_t> bytes;
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  // A request without a body gives an empty vector, which is different from the empty optional for
  // one that is too large.
  if (body == nullptr) return bytes;
  std::uint8_t chunk[16384];
  bool too_large = false;
  for (;;) {
    const gssize n = g_input_stream_read(body, chunk, sizeof chunk, nullptr, nullptr);
    if (n <= 0) break;
    // Checked before the chunk is added, so bytes never grows past the limit; a body of exactly
    // kMaxRequestBody is accepted.
    if (bytes.size() + static_cast<std::size_t>(n) > kMaxRequestBody) {
      too_large = true;
      break;
    }
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  explicit_bzero(chunk, sizeof chunk);  // terminal input passes through here
  g_object_unref(body);
  if (too_large) {
    // What was read before the limit was hit may be terminal input too, so it is wiped before the
    // vector is freed.
    explicit_bzero(bytes.data(), bytes.size());
    return std::nullopt;
  }
  return bytes;
}

class Handler {
 public:
  explicit Handler(std::shared_ptr<SchemeServices> services) : s_(std::move(services)) {}

  // The entry from WebKit: whatever fails inside answers the page.
  void handle(WebKitURISchemeRequest* request) noexcept {
    if (guard_entry("a zevrol:// request", [&] { serve(request); })) return;
    guard_entry("a zevrol:// request", [&] {
      // A request that was finished, or handed to reply_later, before the failure is left alone:
      // finishing it here as well would answer it twice.
      if (!request_answered(request)) refuse(request, 500, "Zevrol could not handle this request.");
    });
  }

 private:
  void serve(WebKitURISchemeRequest* request) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    // A missing method counts as GET and a missing path as "/", so route_request does not build a
    // view from null.
    const RequestRoute route = route_request(method ? method : "GET", path ? path : "/");
    switch (route.kind) {
      case RequestRouteKind::Asset: return serve_asset(request, route.name);
      case RequestRouteKind::Command: return command(request, route.name);
      case RequestRouteKind::Plugin: return plugin(request, route.name);
      case RequestRouteKind::Events: return events(request);
      case RequestRouteKind::Channel: return channel(request, route.name);
      case RequestRouteKind::MethodNotAllowed: return refuse(request, 405, "This method is not served here.");
      case RequestRouteKind::NotFound: return refuse(request, 404, "Not found.");
    }
  }

  std::optional<std::string> refusal(WebKitURISchemeRequest* request, const HeaderList& headers,
                                     std::string_view command) {
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
    // source holds views into this value and into the view's address, so both have to live until
    // refuse_call has returned its own string.
    const auto origin = find_header(headers, "Origin");
    CallSource source{view != nullptr && view == s_->main_view(), uri ? uri : "",
                      origin ? std::optional<std::string_view>(*origin) : std::nullopt};
    return refuse_call(source, command);
  }

  void serve_asset(WebKitURISchemeRequest* request, const std::string& path) {
    const config::Asset* asset = config::find_asset(config::embedded_assets(), path);
    // An asset that fails to decompress is answered like one that is not in the table, with 404.
    auto bytes = asset ? config::decompress(*asset) : std::nullopt;
    if (!bytes) return refuse(request, 404, "Not found.");
    HeaderList extra;
    // Tests the path of the entry that was found, not the one requested. Only the page's document
    // carries the policy and no-store; other assets are sent without either.
    if (asset->path == "/index.html") {
      extra.emplace_back("Content-Security-Policy", s_->content_security_policy);
      extra.emplace_back("Cache-Control", "no-store");
    }
    finish_request(request, 200, asset->mime_type, std::move(*bytes), extra);
  }

  void command(WebKitURISchemeRequest* request, const std::string& name) {
    // Without a host nothing could run the command, so this is settled before headers and body are
    // read.
    if (!s_->host) return refuse(request, 503, "Zevrol is closing.");
    HeaderList headers = request_headers(request);
    // The caller is judged before the body is read, so a refused page can't make the process
    // buffer its data.
    if (auto why = refusal(request, headers, name)) return refuse(request, 400, *why);
    auto body = read_body(request);
    if (!body) return refuse(request, 413, "The request is too large.");
    const auto type = find_header(headers, "Content-Type").value_or("");
    app::CommandCall call;
    call.name = name;
    // Matching the start lets parameters follow the type. Any other type, or none, is taken as
    // JSON.
    if (type.starts_with("application/octet-stream")) {
      call.body = app::RawBody{std::move(*body)};
    } else {
      std::string text(body->begin(), body->end());
      // The text now holds its own copy of the input, so the first one is wiped and does not
      // linger in freed memory.
      explicit_bzero(body->data(), body->size());
      call.body = app::JsonBody{text.empty() ? "{}" : std::move(text)};
    }
    call.headers = std::move(headers);
    // Captures channels and not this, so the call can claim a channel without referring to the
    // handler.
    call.channels = [channels = s_->channels](std::string_view id) { return channels->claim(id); };
    // Made only after the last refusal above: it marks the request answered, and dropping it sends
    // an error, so a refuse() after this would answer twice. If dispatch throws or drops the call,
    // that error reaches the page.
    call.respond = reply_later(request);
    s_->host->dispatch(std::move(call));
  }

  void plugin(WebKitURISchemeRequest* request, const std::string& name) {
    const std::string full = "plugin:" + name;
    // A name that is not granted gets the same status and wording as one run_helper does not know.
    if (!config::plugin_granted(name)) return refuse(request, 400, "Command " + full + " not found");
    const HeaderList headers = request_headers(request);
    if (auto why = refusal(request, headers, full)) return refuse(request, 400, *why);
    auto body = read_body(request);
    if (!body) return refuse(request, 413, "The request is too large.");
    const std::string args(body->begin(), body->end());
    // The helper may answer long after this returns, but name and args are read only during the
    // call.
    run_platform_helper(name, args, s_->main_window(), reply_later(request));
  }

  void events(WebKitURISchemeRequest* request) {
    // The temporary header list lives to the end of this expression, and the refusal is a string
    // of its own, so no view into the headers is left behind.
    if (auto why = refusal(request, request_headers(request), "events")) return refuse(request, 403, *why);
    GInputStream* body = s_->events->open_stream();
    if (body == nullptr) return refuse(request, 500, "The events stream could not be opened.");
    // finish_stream takes over the reference to body and sends it without a length, so the
    // response lasts as long as the stream.
    finish_stream(request, body);
  }

  void channel(WebKitURISchemeRequest* request, const std::string& id) {
    if (auto why = refusal(request, request_headers(request), "channel")) return refuse(request, 403, *why);
    // The id comes straight from the path, so its form is checked before attach sees it.
    if (!valid_channel_id(id)) return refuse(request, 404, "No such channel.");
    GInputStream* body = s_->channels->attach(id);
    // A null body here is reported as a conflict, apart from the 404 for a malformed id.
    if (body == nullptr) return refuse(request, 409, "This channel is already open.");
    finish_stream(request, body);
  }

  std::shared_ptr<SchemeServices> s_;
};

}  // namespace

void register_scheme(WebKitWebContext* context, std::shared_ptr<SchemeServices> services) {
  const std::string scheme(config::kScheme);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  // The context owns the Handler from here on and deletes it through the last argument, so the
  // pointer stays valid for each request it delivers.
  webkit_web_context_register_uri_scheme(
      context, scheme.c_str(),
      [](WebKitURISchemeRequest* request, gpointer data) { static_cast<Handler*>(data)->handle(request); },
      new Handler(std::move(services)), [](gpointer data) { delete static_cast<Handler*>(data); });
}

}  // namespace zevrol::webview
