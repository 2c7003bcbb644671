/*
 * Parses and checks the arguments of a platform helper and builds its replies. The readers return
 * either the value or a finished refusal in one variant, so a caller looks for the CommandReply
 * first and passes it on unchanged. A refusal is quoted into a JSON string here, while helper_ok
 * takes text that is already JSON and does no quoting.
 */
#include "webview/platform_args.hpp"

#include <fmt/format.h>

#include "base/json_writer.hpp"
#include "text/unicode.hpp"

namespace zevrol::webview {

app::CommandReply helper_ok(std::string json_text) { return {true, std::move(json_text)}; }
app::CommandReply helper_refused(std::string_view text) { return {false, json_string(text)}; }

std::variant<HelperArgs, app::CommandReply> read_helper_args(std::string_view name, std::string_view text) {
  const std::string_view body = text.empty() ? std::string_view("{}") : text;
  // The same reader as the commands': no tree deeper than theirs is built.
  std::optional<HelperArgs> args = app::parse_json_arguments(body);
  if (!args || !args->is_object()) {
    // Valid JSON of another type, such as [1], was built as a tree and is wiped before the
    // refusal; text that did not parse left no tree.
    if (args) app::wipe_json(*args);
    return helper_refused(fmt::format("The arguments of plugin:{} must be a JSON object.", name));
  }
  return std::move(*args);
}

std::variant<std::optional<std::string>, app::CommandReply> text_member(const HelperArgs& args, const char* key) {
  auto it = args.find(key);
  // Absence is a success holding an empty optional, which callers can tell apart from the refusal
  // alternative.
  if (it == args.end()) return std::optional<std::string>();
  auto text = app::to_text(*it);
  if (!text.ok()) return helper_refused(fmt::format(R"(The "{}" argument must be a text.)", key));
  return std::optional<std::string>(text.take());
}

std::variant<bool, app::CommandReply> flag_member(const HelperArgs& args, const char* key, bool fallback) {
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return fallback;
  auto flag = app::to_bool(*it);
  if (!flag.ok()) return helper_refused(fmt::format(R"(The "{}" argument must be true or false.)", key));
  return flag.take();
}

app::CommandReply chosen_path_reply(const char* path) {
  if (path == nullptr) return helper_ok("null");
  const std::string_view name(path);
  if (!is_valid_utf8(name)) {
    return helper_refused("The chosen name can't be used: it is not valid UTF-8 text. Rename it and choose again.");
  }
  return helper_ok(json_string(name));
}

}  // namespace zevrol::webview
