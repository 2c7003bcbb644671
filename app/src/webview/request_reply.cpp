/*
 * Turns a status, headers and a body into WebKit's response, at once or later from another thread.
 * The finishing functions all end in finish_with. reply_later wraps the request in a shared
 * PendingRequest, whose first answer, or whose destruction without one, queues finish_json on the
 * main loop. Both ways set a mark on the request object itself, so code that holds only the
 * request can ask request_answered before finishing it.
 */
#include "webview/request_reply.hpp"

#include <memory>
#include <mutex>

#include "webview/toolkit_entry.hpp"

namespace zevrol::webview {

namespace {
constexpr const char* kAnswered = "zevrol-answered";
void mark_answered(WebKitURISchemeRequest* request) {
  g_object_set_data(G_OBJECT(request), kAnswered, GINT_TO_POINTER(1));
}
}  // namespace

bool request_answered(WebKitURISchemeRequest* request) {
  return g_object_get_data(G_OBJECT(request), kAnswered) != nullptr;
}

namespace {
const char* reason_for(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 413: return "Payload Too Large";
    default: return "Internal Server Error";
  }
}

void finish_with(WebKitURISchemeRequest* request, GInputStream* body, gint64 length, int status,
                 std::string_view content_type, const HeaderList& extra) {
  // Marked before the work below: if a later step throws, request_answered is already true and the
  // caller's error path does not finish the request again.
  mark_answered(request);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(body, length);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason_for(status));
  // set_http_headers replaces the content type: it goes in the same headers.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  const std::string type(content_type);
  soup_message_headers_replace(headers, "Content-Type", type.c_str());
  soup_message_headers_replace(headers, "X-Content-Type-Options", "nosniff");
  for (const auto& [name, value] : extra) {
    soup_message_headers_replace(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}
}  // namespace

void finish_request(WebKitURISchemeRequest* request, int status, std::string_view content_type, std::string body,
                    const HeaderList& extra) {
  // The text moves to the heap and belongs to the GBytes, whose free function deletes it, so the
  // stream reads it without another copy after this function has returned.
  auto* owned = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  const auto length = static_cast<gint64>(g_bytes_get_size(bytes));
  // The stream keeps its own reference to the bytes, so this one can go once the length has been
  // read.
  g_bytes_unref(bytes);
  finish_with(request, stream, length, status, content_type, extra);
  g_object_unref(stream);
}

void finish_stream(WebKitURISchemeRequest* request, GInputStream* body) {
  // A length of -1 tells WebKit the size is unknown: the body lasts until the stream ends.
  finish_with(request, body, -1, 200, "application/octet-stream", {{"Cache-Control", "no-store"}});
  // Takes over the caller's reference to body, so the caller must not use or release it
  // afterwards.
  g_object_unref(body);
}

void finish_json(WebKitURISchemeRequest* request, const app::CommandReply& reply) {
  finish_request(request, reply.ok ? 200 : 400, "application/json", reply.json, {{"Cache-Control", "no-store"}});
}

namespace {
// Owns a reference to the request until it is answered.
class PendingRequest {
 public:
  // The reference taken here is released by the function that answer() posts, after the request is
  // finished on the main thread.
  explicit PendingRequest(WebKitURISchemeRequest* request)
      : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {
    mark_answered(request);  // from now on, this answers it
  }
  ~PendingRequest() {
    // Each path of answer() lets go of the request's reference.
    if (!answered_.exchange(true)) {
      answer(app::CommandReply{false, R"("The command ended without an answer.")"});
    }
  }
  void answer_once(app::CommandReply reply) {
    // The exchange returns false to exactly one caller, even when two threads race; later replies
    // are dropped.
    if (answered_.exchange(true)) return;
    answer(std::move(reply));
  }

 private:
  void answer(app::CommandReply reply) {
    // Captures the request and not this, since the PendingRequest may be destroyed before the main
    // loop gets to it.
    post([request = request_, reply = std::move(reply)] {
      finish_json(request, reply);
      g_object_unref(request);
    });
  }
  // Moves fn to the heap as the data of a GLib idle source on the default main context. It runs
  // once, because the callback returns G_SOURCE_REMOVE, and the destroy function then deletes it.
  template <typename F>
  static void post(F&& fn) {
    using Fn = std::decay_t<F>;
    // Ahead of drawing and input: the page is waiting on this answer.
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer p) -> gboolean {
          guard_entry("a command's answer", *static_cast<Fn*>(p));
          return G_SOURCE_REMOVE;
        },
        new Fn(std::forward<F>(fn)), [](gpointer p) { delete static_cast<Fn*>(p); });
  }

  WebKitURISchemeRequest* request_;
  std::atomic<bool> answered_{false};
};
}  // namespace

std::function<void(app::CommandReply)> reply_later(WebKitURISchemeRequest* request) {
  // Copies of the returned function share this object and its flag, so the error for a dropped
  // call is sent only after the last copy is destroyed.
  auto pending = std::make_shared<PendingRequest>(request);
  return [pending](app::CommandReply reply) { pending->answer_once(std::move(reply)); };
}

}  // namespace zevrol::webview
