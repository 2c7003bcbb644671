#pragma once
// Finishing a scheme request with a status, headers and a body, and a handle
// that lets another thread answer a request later on the main thread.

#include <webkit2/webkit2.h>

#include <atomic>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "call/command_call.hpp"

namespace zevrol::webview {

void finish_request(WebKitURISchemeRequest* request, int status, std::string_view content_type, std::string body,
                    const HeaderList& extra = {});
void finish_stream(WebKitURISchemeRequest* request, GInputStream* body);
void finish_json(WebKitURISchemeRequest* request, const app::CommandReply& reply);
// Whether the request was finished or handed to a later answer.
bool request_answered(WebKitURISchemeRequest* request);

// The `respond` callback of a command call: answers once, from any thread, on
// the main thread. A call dropped without an answer is answered with an
// error, so the page's fetch never hangs.
std::function<void(app::CommandReply)> reply_later(WebKitURISchemeRequest* request);

}  // namespace zevrol::webview
