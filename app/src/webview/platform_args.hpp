#pragma once
// What the platform helpers read from the page and hand back to it, apart
// from the toolkit: every value from outside is checked here, so a helper
// refuses a wrong argument instead of throwing inside a toolkit callback.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "call/command_call.hpp"
#include "call/json_value.hpp"

namespace zevrol::webview {

using HelperArgs = app::Json;

// The helper's result: a JSON text written by the one JSON writer.
app::CommandReply helper_ok(std::string json_text);
app::CommandReply helper_refused(std::string_view text);

// The arguments of plugin:<name>: a JSON object (an empty body reads as {}),
// or the refusal that answers the call.
std::variant<HelperArgs, app::CommandReply> read_helper_args(std::string_view name, std::string_view text);

// A member that is a text when given. Nothing when absent; the refusal
// (`The "title" argument must be a text.`) when it has another type.
std::variant<std::optional<std::string>, app::CommandReply> text_member(const HelperArgs& args, const char* key);
// A member that is true or false when given; `fallback` when absent or null.
std::variant<bool, app::CommandReply> flag_member(const HelperArgs& args, const char* key, bool fallback);

// The answer for the path a file chooser gave (null: nothing was chosen).
// A name that is not UTF-8 can't travel as JSON text: it is refused.
app::CommandReply chosen_path_reply(const char* path);

}  // namespace zevrol::webview
